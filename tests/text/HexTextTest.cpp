#include "text/HexText.h"

#include <gtest/gtest.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace vantrel::text {
namespace {

std::string upper(std::string s) {
    for (char& c : s) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return s;
}

// Reference digits of a 64-bit value in any base, from the standard library.
std::string referenceDigits(std::uint64_t value, int base) {
    std::array<char, 80> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, base);
    return upper(std::string(buffer.data(), result.ptr));
}

// ---- bytesToHex ----

struct BytesCase {
    std::vector<std::uint8_t> bytes;
    std::string hex;
};

TEST(BytesToHex, WritesTwoUpperCaseDigitsPerByteInOrder) {
    const std::vector<BytesCase> cases = {
        {{0x00, 0x0F, 0xAB}, "000FAB"},
        {{}, ""},
        {{0x52, 0x49, 0x46, 0x46}, "52494646"},  // "RIFF"
        {{0xFF}, "FF"},
        {{0x01, 0x10}, "0110"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bytesToHex(c.bytes), c.hex);
    }
}

TEST(BytesToHex, EveryByteValueMatchesItsTwoDigitForm) {
    std::vector<std::uint8_t> all(256);
    for (int i = 0; i < 256; ++i) all[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    const std::string hex = bytesToHex(all);
    ASSERT_EQ(hex.size(), 512u);
    for (int i = 0; i < 256; ++i) {
        std::string expected = i < 16 ? "0" : "";
        expected += referenceDigits(static_cast<std::uint64_t>(i), 16);
        EXPECT_EQ(hex.substr(static_cast<std::size_t>(i) * 2, 2), expected) << "byte " << i;
    }
}

// ---- hexLeToInt ----

struct HexLeCase {
    std::string text;
    std::int64_t value;
};

TEST(HexLeToInt, DecodesLittleEndianFieldsAndTurnsInvalidTextIntoZero) {
    const std::vector<HexLeCase> cases = {
        {"00100000", 4096},
        {"80A15600", 5677440},
        {"AB", 171},
        {"ab", 171},
        {"", 0},
        {"FFFFFF7F", 2147483647},
        {"7FFFFFFF", 4294967167},          // bytes 7F FF FF FF: the 7F is the low byte
        {"FFFFFFFF", 4294967295},          // unsigned reading
        {"00000080", 2147483648},          // top bit set: stays positive
        {"1G", 0},
        {"G", 0},
        {"-1", 0},
        {"0x10", 0},
        {"00100000FF", 4096},              // characters after the eighth are ignored
        {"00100000ZZ", 4096},              // even when they are not hex digits
        {"0010000G", 0},                   // the eighth is not
        {"ABCD", 0xCDAB},
        {"123456", 0x563412},
        {"1", 1},
        {"123", 0x312},                    // odd length: the lone digit is its own group
        {"8000", 128},
        {"\xEF\xBC\x90\xEF\xBC\x90\xEF\xBC\x91\xEF\xBC\x90", 4096},  // "００１０" full-width
        {"\xEF\xBC\xA1\xEF\xBC\xA2", 171},                              // "ＡＢ"
        {"\xEF\xBD\x81\xEF\xBD\x82", 171},                              // "ａｂ"
        {"0\xEF\xBC\x90" "100000", 4096},  // mixed widths count characters, not bytes
        {"\xEF\xBC\xA7" "1", 0},           // "Ｇ1": full-width but not hex
        {"AB CD", 0},                      // a blank is not a hex digit
        {"AB  ", 0},
        {" AB", 0},
        {"\xC3\xA9" "1", 0},               // "é1"
        {"\xFF\xFE", 0},                   // malformed UTF-8
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hexLeToInt(c.text), c.value) << "text \"" << c.text << "\"";
    }
}

TEST(HexLeToInt, AgreesWithByteArithmeticOnRandomFields) {
    std::mt19937_64 random(20240611);
    for (int i = 0; i < 2000; ++i) {
        std::array<std::uint8_t, 4> bytes{};
        for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
        const std::uint32_t expected = static_cast<std::uint32_t>(bytes[0]) |
                                       static_cast<std::uint32_t>(bytes[1]) << 8 |
                                       static_cast<std::uint32_t>(bytes[2]) << 16 |
                                       static_cast<std::uint32_t>(bytes[3]) << 24;
        EXPECT_EQ(hexLeToInt(bytesToHex(bytes)), static_cast<std::int64_t>(expected));
    }
}

// ---- convertBase ----

struct BaseCase {
    std::string text;
    int from;
    int to;
    std::string result;
};

TEST(ConvertBase, ConvertsExactlyAndNormalisesItsInput) {
    const std::vector<BaseCase> cases = {
        {"FF", 16, 10, "255"},
        {"00FF", 16, 2, "11111111"},
        {"ff", 16, 16, "FF"},
        {"00ff", 16, 16, "00FF"},  // same base: the normalised text, leading zeros kept
        {"", 16, 16, ""},
        {"0", 16, 10, "0"},
        {"", 16, 10, "0"},
        {"0000", 2, 36, "0"},
        {"FFFFFFFFFFFFFFFFFFFF", 16, 10, "1208925819614629174706175"},
        {"340282366920938463463374607431768211456", 10, 16, "100000000000000000000000000000000"},
        {"zz", 36, 10, "1295"},
        {"1295", 10, 36, "ZZ"},
        {"255", 10, 16, "FF"},
        {"11111111", 2, 8, "377"},
        {"\xEF\xBC\x92\xEF\xBC\x95\xEF\xBC\x95", 10, 16, "FF"},  // "２５５"
        {"\xEF\xBD\x86\xEF\xBD\x86", 16, 16, "FF"},              // "ｆｆ"
        {"\xEF\xBC\xBA", 36, 10, "35"},                          // "Ｚ", last of U+FF21..FF3A
    };
    for (const auto& c : cases) {
        EXPECT_EQ(convertBase(c.text, c.from, c.to), c.result)
            << "\"" << c.text << "\" from " << c.from << " to " << c.to;
    }
}

TEST(ConvertBase, ReportsTheFirstInvalidDigitBeforeAnyShortcut) {
    const std::vector<BaseCase> cases = {
        {"1G", 16, 10, "参数错误-1G不是一个有效的壹拾陆进制数！"},
        {"1G", 16, 16, "参数错误-1G不是一个有效的壹拾陆进制数！"},
        {"1g", 16, 16, "参数错误-1G不是一个有效的壹拾陆进制数！"},  // shows the normalised text
        {"12", 2, 10, "参数错误-12不是一个有效的贰进制数！"},
        {"9", 8, 8, "参数错误-9不是一个有效的捌进制数！"},
        {"A", 10, 16, "参数错误-A不是一个有效的壹拾进制数！"},
        {"-1", 16, 10, "参数错误--1不是一个有效的壹拾陆进制数！"},
        {"\xEF\xBC\x8D" "1", 16, 10, "参数错误--1不是一个有效的壹拾陆进制数！"},  // "－1"
        {"1 2", 10, 2, "参数错误-1 2不是一个有效的壹拾进制数！"},
        {"Z!", 36, 10, "参数错误-Z!不是一个有效的叁拾陆进制数！"},
        {"\xEF\xBC\x81", 10, 10, "参数错误-!不是一个有效的壹拾进制数！"},  // U+FF01, first full-width form
        {"\xEF\xBD\x9E", 10, 10, "参数错误-~不是一个有效的壹拾进制数！"},  // U+FF5E, last full-width form
        {"\xEF\xBD\x9F", 10, 10, "参数错误-\xEF\xBD\x9F不是一个有效的壹拾进制数！"},  // U+FF5F stays
        {"\xE3\x80\x80", 10, 10, "参数错误-\xE3\x80\x80不是一个有效的壹拾进制数！"},  // U+3000 stays
    };
    for (const auto& c : cases) {
        EXPECT_EQ(convertBase(c.text, c.from, c.to), c.result)
            << "\"" << c.text << "\" from " << c.from << " to " << c.to;
    }
}

TEST(ConvertBase, MatchesTheStandardLibraryForSixtyFourBitValuesInEveryBasePair) {
    std::mt19937_64 random(7);
    for (int i = 0; i < 300; ++i) {
        const std::uint64_t value = random() >> (random() % 64);
        for (int from = 2; from <= 36; from += 1 + static_cast<int>(random() % 5)) {
            for (int to = 2; to <= 36; to += 1 + static_cast<int>(random() % 5)) {
                const std::string text = referenceDigits(value, from);
                const std::string expected = from == to ? text : referenceDigits(value, to);
                ASSERT_EQ(convertBase(text, from, to), expected)
                    << value << " from " << from << " to " << to;
            }
        }
    }
}

TEST(ConvertBase, LongValuesSurviveARoundTripAndExpandNibbleByNibble) {
    static constexpr std::string_view kNibbleBits[16] = {
        "0000", "0001", "0010", "0011", "0100", "0101", "0110", "0111",
        "1000", "1001", "1010", "1011", "1100", "1101", "1110", "1111"};
    std::mt19937 random(99);
    for (int i = 0; i < 50; ++i) {
        std::string hex = "1";  // no leading zero, so the round trip gives the text back
        const int length = 1 + static_cast<int>(random() % 300);
        std::string bits = "1";
        for (int k = 0; k < length; ++k) {
            const int nibble = static_cast<int>(random() % 16);
            hex.push_back("0123456789ABCDEF"[nibble]);
            bits += kNibbleBits[nibble];
        }
        const std::string decimal = convertBase(hex, 16, 10);
        EXPECT_EQ(convertBase(decimal, 10, 16), hex);
        EXPECT_EQ(convertBase(hex, 16, 2), bits);
        EXPECT_EQ(convertBase(bits, 2, 16), hex);
    }
}

TEST(ConvertBase, RejectsBasesOutsideTwoToThirtySix) {
    EXPECT_THROW(convertBase("1", 1, 10), std::invalid_argument);
    EXPECT_THROW(convertBase("1", 10, 1), std::invalid_argument);
    EXPECT_THROW(convertBase("1", 37, 10), std::invalid_argument);
    EXPECT_THROW(convertBase("1", 10, 0), std::invalid_argument);
    EXPECT_THROW(convertBase("1", -16, 10), std::invalid_argument);
    EXPECT_EQ(convertBase("1", 2, 36), "1");
    EXPECT_EQ(convertBase("Z", 36, 2), "100011");
}

// ---- toBinaryText, binaryHalfToInt ----

TEST(ToBinaryText, WritesBinaryDigitsWithoutLeadingZeros) {
    const std::vector<std::pair<std::int64_t, std::string>> cases = {
        {0, "0"},
        {1, "1"},
        {2, "10"},
        {5, "101"},
        {512, "1000000000"},
        {std::numeric_limits<std::int64_t>::max(), std::string(63, '1')},
        {std::int64_t{1} << 62, "1" + std::string(62, '0')},
    };
    for (const auto& [n, text] : cases) {
        EXPECT_EQ(toBinaryText(n), text) << n;
    }
    EXPECT_THROW(toBinaryText(-1), std::invalid_argument);
}

TEST(BinaryHalfToInt, SumsThePowersAtThePositionsHoldingOne) {
    const std::vector<std::pair<std::string, std::uint32_t>> cases = {
        {std::string(32, '0'), 0},
        {std::string(32, '1'), 4294967295u},
        {"1" + std::string(31, '0'), 2147483648u},
        {std::string(31, '0') + "1", 1},
        {std::string(22, '0') + "1000000000", 512},
        {std::string(30, '2') + "1x", 2},  // other characters add nothing
        // Nor do those one bit away from "1", nor a "1" next to them.
        {"\xB1\x11\x71\x30\x21\x33\x35\x39" + std::string(23, '0') + "1", 1},
        {std::string{'1', '\xB1', '\xFF', '\0', '1'} + std::string(27, '1'), 0x80000000u | 0x08000000u | 0x07FFFFFFu},
    };
    for (const auto& [text, value] : cases) {
        EXPECT_EQ(binaryHalfToInt(text), value) << text;
    }
    EXPECT_THROW(binaryHalfToInt(std::string(31, '1')), std::invalid_argument);
    EXPECT_THROW(binaryHalfToInt(std::string(33, '0')), std::invalid_argument);
    EXPECT_THROW(binaryHalfToInt(""), std::invalid_argument);
}

// ---- splitOffset ----

TEST(SplitOffset, GivesTheHighAndLowHalves) {
    struct Case {
        std::int64_t offset;
        std::uint32_t high;
        std::uint32_t low;
    };
    const std::vector<Case> cases = {
        {4294967296, 1, 0},
        {4294966784, 0, 4294966784u},
        {0, 0, 0},
        {4294967295, 0, 4294967295u},
        {std::numeric_limits<std::int64_t>::max(), 0x7FFFFFFFu, 0xFFFFFFFFu},
        {(std::int64_t{1} << 53) - 512, 0x1FFFFFu, 0xFFFFFE00u},  // last sector's offset
    };
    for (const auto& c : cases) {
        const OffsetHalves halves = splitOffset(c.offset);
        EXPECT_EQ(halves.high, c.high) << c.offset;
        EXPECT_EQ(halves.low, c.low) << c.offset;
    }
    EXPECT_THROW(splitOffset(-512), std::invalid_argument);
}

TEST(SplitOffset, AgreesWithDivisionAndRemainderAcrossTheWholeRange) {
    std::vector<std::int64_t> offsets;
    for (int bit = 0; bit < 63; ++bit) {
        const std::int64_t power = std::int64_t{1} << bit;
        offsets.push_back(power - 1);
        offsets.push_back(power);
        offsets.push_back(power + 1);
    }
    std::mt19937_64 random(3);
    for (int i = 0; i < 3000; ++i) {
        const auto offset = static_cast<std::int64_t>(random() >> (1 + random() % 63));
        offsets.push_back(offset);
        offsets.push_back((offset / 512) * 512);
    }
    offsets.push_back(std::numeric_limits<std::int64_t>::max());
    constexpr std::int64_t kHalf = std::int64_t{1} << 32;
    for (const std::int64_t offset : offsets) {
        const OffsetHalves halves = splitOffset(offset);
        ASSERT_EQ(halves.high, static_cast<std::uint64_t>(offset / kHalf)) << offset;
        ASSERT_EQ(halves.low, static_cast<std::uint64_t>(offset % kHalf)) << offset;
    }
}

// ---- financialNumeral ----

TEST(FinancialNumeral, WritesAmountsInWords) {
    const std::vector<std::pair<std::int64_t, std::string>> cases = {
        {0, "零"},
        {1, "壹"},
        {2, "贰"},
        {8, "捌"},
        {9, "玖"},
        {10, "壹拾"},
        {11, "壹拾壹"},
        {16, "壹拾陆"},
        {20, "贰拾"},
        {36, "叁拾陆"},
        {100, "壹佰"},
        {101, "壹佰零壹"},
        {105, "壹佰零伍"},
        {110, "壹佰壹拾"},
        {1000, "壹仟"},
        {1001, "壹仟零壹"},
        {1010, "壹仟零壹拾"},
        {1100, "壹仟壹佰"},
        {2305, "贰仟叁佰零伍"},
        {9999, "玖仟玖佰玖拾玖"},
        {10000, "壹万"},
        {10005, "壹万零伍"},
        {10010, "壹万零壹拾"},
        {11000, "壹万壹仟"},
        {100000, "壹拾万"},
        {12345678, "壹仟贰佰叁拾肆万伍仟陆佰柒拾捌"},
        {100000000, "壹亿"},
        {100100000, "壹亿零壹拾万"},
        {1000050000, "壹拾亿零伍万"},
        {1000000000000, "壹万亿"},
        {1000000010000, "壹万亿零壹万"},
        {-5, "负伍"},
    };
    for (const auto& [n, text] : cases) {
        EXPECT_EQ(financialNumeral(n), text) << n;
    }
}

// Reads a numeral back: 零 marks a gap only, 亿 and 万 scale what stands before them.
std::uint64_t readNumeral(const std::string& text) {
    static const std::vector<std::string> kDigits = {"零", "壹", "贰", "叁", "肆",
                                                     "伍", "陆", "柒", "捌", "玖"};
    for (const auto& [unit, scale] : {std::pair<std::string, std::uint64_t>{"亿", 100000000},
                                      std::pair<std::string, std::uint64_t>{"万", 10000}}) {
        const auto at = text.rfind(unit);
        if (at != std::string::npos) {
            const std::string before = text.substr(0, at);
            const std::string after = text.substr(at + unit.size());
            return readNumeral(before) * scale + (after.empty() ? 0 : readNumeral(after));
        }
    }
    std::uint64_t total = 0;
    std::uint64_t pendingDigit = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        bool matched = false;
        for (std::uint64_t d = 0; d < kDigits.size(); ++d) {
            if (text.compare(i, kDigits[d].size(), kDigits[d]) == 0) {
                pendingDigit = d;
                i += kDigits[d].size();
                matched = true;
                break;
            }
        }
        if (matched) continue;
        const std::pair<std::string, std::uint64_t> units[] = {{"仟", 1000}, {"佰", 100}, {"拾", 10}};
        for (const auto& [unit, scale] : units) {
            if (text.compare(i, unit.size(), unit) == 0) {
                total += pendingDigit * scale;
                pendingDigit = 0;
                i += unit.size();
                matched = true;
                break;
            }
        }
        if (!matched) {
            ADD_FAILURE() << "unexpected character in " << text;
            return 0;
        }
    }
    return total + pendingDigit;
}

TEST(FinancialNumeral, ReadsBackToItsValueWithoutStrayZeros) {
    std::vector<std::int64_t> values;
    for (std::int64_t n = 1; n <= 9999; ++n) values.push_back(n);
    std::mt19937_64 random(11);
    for (int i = 0; i < 3000; ++i) {
        values.push_back(static_cast<std::int64_t>(random() >> (1 + random() % 63)) + 1);
    }
    values.push_back(std::numeric_limits<std::int64_t>::max());
    for (const std::int64_t n : values) {
        const std::string text = financialNumeral(n);
        ASSERT_EQ(readNumeral(text), static_cast<std::uint64_t>(n)) << n << " " << text;
        EXPECT_EQ(text.find("零零"), std::string::npos) << n << " " << text;
        EXPECT_NE(text.rfind("零", 0), 0u) << n << " " << text;
        EXPECT_FALSE(text.size() >= 3 && text.compare(text.size() - 3, 3, "零") == 0) << n << " " << text;
    }
    const std::string lowest = financialNumeral(std::numeric_limits<std::int64_t>::min());
    ASSERT_EQ(lowest.rfind("负", 0), 0u) << lowest;
    EXPECT_EQ(readNumeral(lowest.substr(std::string("负").size())), std::uint64_t{1} << 63) << lowest;
}

// Found by fuzzing: bytes that are no hex digit, taken from two different characters of the
// text, must not be joined into one full-width digit when the pairs are reordered.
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
