/*
 * Checks the parsing of a rescue copy's map and what the device table makes of it. Text goes
 * through parseRescueMap, which yields either a map or an error carrying a line number and a
 * message; checkRescueMapCovers then holds a map against an image's length. The attach tests take
 * the same path from files on disk and read single sectors back through the kernel calls. They
 * share the one DeviceTable instance, so it has to be cleared around each test for the image to be
 * found at C:.
 */
#include "platform/RescueMap.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "DiskImage.h"
#include "TempDir.h"
#include "platform/DeviceTable.h"
#include "platform/KernelServices.h"

namespace vantrel::platform {
namespace {

using ::testing::HasSubstr;

// A refused text is reported as a failure, but an empty map is still returned because ADD_FAILURE
// does not stop the test. Callers therefore assert the number of blocks or holes before they index
// into them.
RescueMap parsed(const std::string& text) {
    auto result = parseRescueMap(text);
    if (auto* error = std::get_if<RescueMapError>(&result)) ADD_FAILURE() << error->message;
    return std::holds_alternative<RescueMap>(result) ? std::get<RescueMap>(result) : RescueMap{};
}

// A map as a rescue copy writes it, with every block status, both number forms, blank lines
// and comments where the format allows them.
TEST(RescueMapParse, ReadsEveryStatusInBothNumberForms) {
    const RescueMap map = parsed(
        "# Mapfile. Created by a rescue copy\n"
        "# current_pos  current_status  current_pass\n"
        "0x00020000     /               3\n"
        "#      pos        size  status\n"
        "\n"
        "0x00000000  0x00010000  +\n"
        "65536 512 -   # a bad sector\n"
        "0x10200\t0x1E00\t/\n"
        "0x00012000  8192  *\n"
        "0x14000 0X2C000 ?\n"
        "\t0x40000   0x0  +\n"
        "262144 0x40000 +\r\n");
    EXPECT_EQ(map.currentPosition, 0x20000u);
    EXPECT_EQ(map.currentStatus, '/');
    // The block of size 0 at 0x40000 is kept as an entry of its own, which makes seven; the next
    // block starts at the same position (262144) and still counts as adjoining.
    ASSERT_EQ(map.blocks.size(), 7u);
    const RescueStatus statuses[] = {RescueStatus::finished,   RescueStatus::badSector, RescueStatus::nonScraped,
                                     RescueStatus::nonTrimmed, RescueStatus::nonTried,  RescueStatus::finished,
                                     RescueStatus::finished};
    for (std::size_t i = 0; i < map.blocks.size(); ++i) EXPECT_EQ(map.blocks[i].status, statuses[i]) << "block " << i;
    EXPECT_EQ(map.blocks[1].firstByte, 65536u);
    // Line numbers count comments and blank lines too: this block is the second one, but stands on
    // the seventh line of the text.
    EXPECT_EQ(map.blocks[1].lineNumber, 7);
    EXPECT_EQ(map.blocks[4].lengthBytes, 0x2C000u);
    // The last block starts at 262144 (0x40000) and is 0x40000 long, so the map ends at 0x80000.
    EXPECT_EQ(map.endByte(), 0x80000u);
    // The four statuses that are not finished make one hole: they follow each other.
    ASSERT_EQ(map.holes().size(), 1u);
    // The hole runs from the bad sector at 65536 (0x10000) to the end of the untried block,
    // 0x14000 + 0x2C000 = 0x40000, which gives a length of 0x30000.
    EXPECT_EQ(map.holes()[0].firstByte, 0x10000u);
    EXPECT_EQ(map.holes()[0].lengthBytes, 0x30000u);
}

TEST(RescueMapParse, TakesAStatusLineWithoutAPassAndKeepsHolesApart) {
    // The finished block from 1024 to 2047 parts the two holes, 0 to 1023 and 2048 to 2559. The
    // position 100 in the status line matches no block's start and is accepted.
    const RescueMap map = parsed("100 -\n0 1024 -\n1024 1024 +\n2048 512 ?\n2560 512 +\n");
    EXPECT_EQ(map.currentStatus, '-');
    ASSERT_EQ(map.holes().size(), 2u);
    EXPECT_EQ(map.holes()[1].firstByte, 2048u);
    EXPECT_EQ(map.holes()[1].lengthBytes, 512u);
}

struct BrokenMap {
    const char* what;
    const char* text;
    // Counted from 1; 0 where the text as a whole is at fault and no line can be named.
    int lineNumber;
    // A part of the message, enough to tell which rule refused the map.
    const char* said;
};

class RescueMapBroken : public ::testing::TestWithParam<BrokenMap> {};

TEST_P(RescueMapBroken, IsRefusedNamingTheLine) {
    const BrokenMap& broken = GetParam();
    auto result = parseRescueMap(broken.text);
    ASSERT_TRUE(std::holds_alternative<RescueMapError>(result)) << broken.what;
    const RescueMapError& error = std::get<RescueMapError>(result);
    EXPECT_EQ(error.lineNumber, broken.lineNumber) << error.message;
    if (broken.lineNumber > 0) {
        EXPECT_THAT(error.message, HasSubstr("line " + std::to_string(broken.lineNumber) + ":"));
    }
    EXPECT_THAT(error.message, HasSubstr(broken.said));
}

// Each text breaks one rule, so that the expected message can come from that rule alone. In the
// case of an end past 64 bits, the first block ends exactly at the largest position and passes;
// the second would end at that plus 2, which wraps round to 1 if the sum is not checked.
INSTANTIATE_TEST_SUITE_P(
    Cases, RescueMapBroken,
    ::testing::Values(
        BrokenMap{"empty", "", 0, "no status line"},
        BrokenMap{"comments only", "# nothing\n  # more\n", 0, "no status line"},
        BrokenMap{"status only", "# c\n0 + 1\n", 2, "followed by no block"},
        BrokenMap{"status line with a block status it lacks", "0 x 1\n0 512 +\n", 1, "not the status line"},
        BrokenMap{"status line that is a block", "0 512 +\n512 512 +\n", 1, "not the status line"},
        BrokenMap{"a word for a size", "0 + 1\n0 0x200 +\n0x200 lots -\n", 3, "\"0x200 lots -\" is not a block"},
        BrokenMap{"a status the blocks do not have", "0 + 1\n0 512 F\n", 2, "not a block"},
        BrokenMap{"a negative size", "0 + 1\n0 -512 +\n", 2, "not a block"},
        BrokenMap{"a fourth word", "0 + 1\n0 512 + 7\n", 2, "not a block"},
        BrokenMap{"hex digits without 0x", "0 + 1\n0 1F +\n", 2, "not a block"},
        BrokenMap{"a comment glued to a number", "0 + 1\n0 512#x +\n", 2, "not a block"},
        BrokenMap{"a number past 64 bits", "0 + 1\n0 0x10000000000000000 +\n", 2, "not a block"},
        BrokenMap{"an end past 64 bits", "0 + 1\n0 0xFFFFFFFFFFFFFFFF +\n0xFFFFFFFFFFFFFFFF 2 -\n", 3, "largest position"},
        BrokenMap{"the first block not at 0", "0 + 1\n512 512 +\n", 2, "not at 0"},
        BrokenMap{"a gap", "0 + 1\n0 512 +\n1024 512 -\n", 3, "bytes 512 to 1023 are not covered"},
        BrokenMap{"overlapping blocks", "0 + 1\n0 0x400 +\n0x200 0x400 -\n", 3, "must not overlap"}),
    [](const ::testing::TestParamInfo<BrokenMap>& info) {
        // GoogleTest takes only letters, digits and underscores in these names and needs them to
        // be unique, so two descriptions must not differ in punctuation alone: "a gap" becomes
        // "a_gap".
        std::string name;
        for (const char* c = info.param.what; *c != '\0'; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return name;
    });

TEST(RescueMapCover, MustCoverTheImageAndMayRunPastItOnlyWhereNothingWasRead) {
    const RescueMap map = parsed("0 + 1\n0 1024 +\n1024 1024 -\n");
    EXPECT_FALSE(checkRescueMapCovers(map, 2048).has_value());
    // A copy whose last sectors failed ends where the reading did.
    EXPECT_FALSE(checkRescueMapCovers(map, 1024).has_value());

    // The map ends at 2048, so the bytes missing from an image of 4096 are 2048 to 4095. The error
    // names the line of the last block, after which the cover stops.
    const auto shortMap = checkRescueMapCovers(map, 4096);
    ASSERT_TRUE(shortMap.has_value());
    EXPECT_EQ(shortMap->lineNumber, 3);
    EXPECT_THAT(shortMap->message, HasSubstr("bytes 2048 to 4095 are not covered"));

    const auto past = checkRescueMapCovers(map, 512);
    ASSERT_TRUE(past.has_value());
    EXPECT_EQ(past->lineNumber, 2);
    EXPECT_THAT(past->message, HasSubstr("reaches past the image's end (512 bytes)"));
}

class RescueMapAttach : public ::testing::Test {
protected:
    void SetUp() override {
        DeviceTable::instance().clear();
        image = dir.file("copy.img");
        testing::createImage(image, 64 * 512);
        testing::writeBytesAt(image, 0, testing::offsetPattern(0, 64 * 512));
    }
    void TearDown() override { DeviceTable::instance().clear(); }
    // Writes to the same name each time, so a second call within a test replaces the first map.
    std::filesystem::path mapfile(const std::string& text) {
        const auto path = dir.file("copy.map");
        testing::writeWholeFile(path, std::vector<std::uint8_t>(text.begin(), text.end()));
        return path;
    }
    // Whether the sector of the whole image (volume C:) reads.
    bool sectorReads(std::uint32_t sector) {
        namespace k = kernel;
        const k::Handle handle = k::CreateFileA("\\\\.\\C:", k::GENERIC_READ, k::FILE_SHARE_READ, nullptr,
                                                k::OPEN_EXISTING, 0, 0);
        EXPECT_NE(handle, k::INVALID_HANDLE_VALUE);
        std::int32_t high = 0;
        k::SetFilePointer(handle, static_cast<std::int32_t>(sector * 512), &high, k::FILE_BEGIN);
        std::vector<std::uint8_t> bytes(512);
        std::uint32_t got = 0;
        const bool ok = k::ReadFile(handle, bytes.data(), 512, &got, nullptr);
        k::CloseHandle(handle);
        // A read at the end of a device can succeed with no bytes, so the count has to be checked
        // as well as the result.
        return ok && got == 512;
    }

    testing::TempDir dir;
    std::filesystem::path image;
};

TEST_F(RescueMapAttach, BytesNotFinishedCannotBeRead) {
    // Attaching returns an error or nothing, hence ASSERT_FALSE for success. Sector 16 covers
    // 0x2000 to 0x21FF, of which the map marks the first 0x100 bytes as bad.
    ASSERT_FALSE(DeviceTable::instance().attachWholeImage(image.string(), mapfile("0 + 1\n0 0x2000 +\n0x2000 0x100 -\n"
                                                                                  "0x2100 0x5F00 +\n").string()));
    const Drive& drive = DeviceTable::instance().drives().back();
    // Counts the bytes as the map gives them, not rounded up to the whole sector that fails to
    // read.
    EXPECT_EQ(drive.neverReadBytes, 0x100u);
    EXPECT_TRUE(sectorReads(15));
    EXPECT_FALSE(sectorReads(16));  // half of it was never read: the whole sector counts
    EXPECT_TRUE(sectorReads(17));
}

TEST_F(RescueMapAttach, AShortCopyIsTheDevicesSizeWithItsTailUnreadable) {
    // The image holds 64 sectors (0x8000 bytes) and the map describes 128, so sector 63 is the
    // last one in the file and 64 the first that exists only in the map.
    ASSERT_FALSE(DeviceTable::instance().attachWholeImage(image.string(), mapfile("0 + 1\n0 0x8000 +\n"
                                                                                  "0x8000 0x8000 -\n").string()));
    EXPECT_EQ(DeviceTable::instance().volumes().back().lengthBytes, 0x10000u);
    EXPECT_TRUE(sectorReads(63));
    EXPECT_FALSE(sectorReads(64));
    EXPECT_FALSE(sectorReads(127));
}

TEST_F(RescueMapAttach, AMapThatDoesNotFitLeavesTheTableUnchanged) {
    // The map stops at 0x4000, half of the image's 0x8000 bytes. The message must name both the
    // map's line and the image.
    const auto error = DeviceTable::instance().attachImage(image.string(), mapfile("0 + 1\n0 0x4000 +\n").string());
    ASSERT_TRUE(error.has_value());
    EXPECT_THAT(*error, HasSubstr("line 2"));
    EXPECT_THAT(*error, HasSubstr(image.string()));
    EXPECT_TRUE(DeviceTable::instance().drives().empty());
    // A map that was asked for but is not there refuses the attach, rather than the image being
    // attached as if fully read.
    const auto missing = DeviceTable::instance().attachImage(image.string(), dir.file("none.map").string());
    ASSERT_TRUE(missing.has_value());
    EXPECT_THAT(*missing, HasSubstr("does not exist"));
    EXPECT_TRUE(DeviceTable::instance().drives().empty());
}

}  // namespace
}  // namespace vantrel::platform
