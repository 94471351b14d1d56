// Every JSON output carries any path the system can have: bytes that are not UTF-8 come out
// as "\udcXX" escapes, from which the exact bytes are read back.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "CliHarness.h"
#include "DiskImage.h"
#include "TempDir.h"
#include "app/JsonText.h"
#include "platform/DeviceTable.h"

namespace vantrel::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Reads a JSON string literal back into bytes, as a reader following the documented rule
// would: "\udcXX" is the byte 0xXX, every other escape its character in UTF-8.
std::string bytesOfLiteral(const std::string& literal) {
    std::string bytes;
    for (std::size_t i = 1; i + 1 < literal.size(); ++i) {
        if (literal[i] != '\\') {
            bytes += literal[i];
            continue;
        }
        const char kind = literal[++i];
        if (kind == 'u') {
            const unsigned value = std::stoul(literal.substr(i + 1, 4), nullptr, 16);
            i += 4;
            if (value >= 0xDC80 && value <= 0xDCFF)
                bytes += static_cast<char>(value - 0xDC00);
            else
                bytes += static_cast<char>(value);  // only control characters are escaped so
            continue;
        }
        const std::string shortForms = "\"\\bfnrt";
        const std::string meanings = "\"\\\b\f\n\r\t";
        bytes += meanings[shortForms.find(kind)];
    }
    return bytes;
}

struct TextCase {
    const char* name;
    std::string bytes;
    std::string literal;  // empty: as the JSON library writes it (valid UTF-8)
};

class JsonStringCases : public ::testing::TestWithParam<TextCase> {};

TEST_P(JsonStringCases, WritesTheBytesSoThatTheyComeBack) {
    const TextCase& c = GetParam();
    const std::string literal = app::jsonString(c.bytes);
    if (c.literal.empty())
        EXPECT_EQ(literal, nlohmann::ordered_json(c.bytes).dump(-1, ' ', false));
    else
        EXPECT_EQ(literal, c.literal);
    EXPECT_EQ(bytesOfLiteral(literal), c.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, JsonStringCases,
    ::testing::Values(TextCase{"ascii", "/tmp/card.img", ""},
                      TextCase{"escapes", "a\"b\\c\n\t\x01\x7f", ""},
                      TextCase{"chinese", "/mnt/\xe5\x8d\xa1/\xe8\xa7\x86\xe9\xa2\x91.img", ""},
                      TextCase{"four_byte", "\xf0\x9f\x8e\xa5.img", ""},
                      TextCase{"latin1_byte", "card\xff.img", "\"card\\udcff.img\""},
                      TextCase{"cut_sequence", "clip\xe5\x8d", "\"clip\\udce5\\udc8d\""},
                      TextCase{"stray_continuation", "\x80x", "\"\\udc80x\""},
                      TextCase{"overlong_slash", "\xc0\xaf", "\"\\udcc0\\udcaf\""},
                      TextCase{"encoded_surrogate", "\xed\xa0\x80", "\"\\udced\\udca0\\udc80\""},
                      TextCase{"past_unicode", "\xf4\x90\x80\x80", "\"\\udcf4\\udc90\\udc80\\udc80\""},
                      // The escape's own text in a valid name stays text: it cannot be taken
                      // for an escaped byte, its backslash being escaped.
                      TextCase{"escape_text", "\\udcff", "\"\\\\udcff\""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JsonText, LaysOutADocumentAsTheLibraryDoes) {
    const nlohmann::ordered_json document = nlohmann::ordered_json::array(
        {{{"letter", "C"}, {"drive", 0}, {"empty", nlohmann::ordered_json::object()}, {"none", nullptr}},
         {{"list", {1, 2.5, true}}, {"nothing", nlohmann::ordered_json::array()}}});
    EXPECT_EQ(app::jsonText(document, 2), document.dump(2));
    EXPECT_EQ(app::jsonText(nlohmann::ordered_json::array(), 2), "[]");
}

// The image's path is not UTF-8 (a name from a Latin-1 system): drives --json aborted on it.
TEST(JsonText, DrivesCarriesAPathThatIsNotUtf8) {
    platform::DeviceTable::instance().clear();
    TempDir dir;
    const fs::path image = dir.path() / fs::path(std::string("carte-\xe9t\xe9.img"));
    createImage(image, 1u << 20);
    const CliResult result = runCli({"drives", "--no-system", "--json", image.string()});
    platform::DeviceTable::instance().clear();
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr("carte-\\udce9t\\udce9.img\""));
    const std::size_t key = result.out.find("\"path\": ");
    ASSERT_NE(key, std::string::npos);
    const std::size_t start = key + 8;
    const std::size_t end = result.out.find('"', result.out.find("\\udce9t", start));
    EXPECT_EQ(bytesOfLiteral(result.out.substr(start, end - start + 1)), image.string());
}

}  // namespace
}  // namespace vantrel::testing
