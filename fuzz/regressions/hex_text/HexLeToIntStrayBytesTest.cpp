// Found by fuzz_hex_text: bytes that are no hex digit, taken from two different characters
// of the text, must not be joined into one full-width digit when the pairs are reordered.
// Belongs with the hexLeToInt cases of tests/text/HexTextTest.cpp.
#include "text/HexText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantrel::text {
namespace {

struct StrayCase {
    std::string text;
    std::int64_t value;
};

TEST(HexLeToInt, StrayBytesOfDifferentCharactersNeverFormADigit) {
    const std::vector<StrayCase> cases = {
        // EF ends the second pair, BC 90 (the tail of a full-width "0") begins the first: in
        // pair order 2, 1 they spell EF BC 90.
        {"\xBC\x90" "1\xEF", 0},
        {"\xBC\x95" "\xEF", 0},
        {"\xBC\xA6" "7\xEF", 0},
        {"\xBD\x81" "0\xEF", 0},
        // Whole full-width digits stay digits.
        {"1\xEF\xBC\x90", 0x10},
        {"\xEF\xBC\xA6\xEF\xBD\x86", 0xFF},
    };
    for (const StrayCase& c : cases) EXPECT_EQ(hexLeToInt(c.text), c.value) << testing::PrintToString(c.text);
}

}  // namespace
}  // namespace vantrel::text
