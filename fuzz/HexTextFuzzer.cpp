// The number-text conversions: convertBase and hexLeToInt, with bytesToHex, splitOffset and
// the numeral of the error message along the way.
//
// Input: byte 0 gives the from-base and byte 1 the to-base, each (byte % 40) - 1, so -1 to
// 38 with 2 to 36 valid; the next 8 bytes are a signed 64-bit number (little-endian); the
// rest is the digit text.
//
// Checked, against an independent reading of the contracts:
// - convertBase throws std::invalid_argument exactly when a base lies outside 2 to 36;
// - a text is valid exactly when, after full-width forms become ASCII and lower case upper
//   case, every character is a digit of the from-base; an invalid one gives the message
//   "参数错误-<normalised>不是一个有效的<numeral>进制数！";
// - a valid text converts to digits of the to-base without leading zeros, and back to the
//   from-base gives the normalised text without its leading zeros ("0" for none left); with
//   equal bases the result is the normalised text itself;
// - hexLeToInt lies in 0 to 4,294,967,295, equals a model of its contract (the first eight
//   characters, pairs taken last first, 0 for any non-hex character among them), and reads
//   the hex text of any four bytes as their little-endian value;
// - splitOffset gives offset div 2^32 and offset mod 2^32, and refuses a negative offset.

#include <stdexcept>
#include <string>

#include "FuzzSupport.h"
#include "text/HexText.h"

namespace {

namespace text = vantrel::text;

int baseFrom(std::uint8_t choice) { return choice % 40 - 1; }
bool validBase(int base) { return base >= 2 && base <= 36; }

int digitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return -1;
}

// Full-width U+FF01..U+FF5E (EF BC 81..BF, EF BD 80..9E in UTF-8) become U+0021..U+007E,
// then a-z become A-Z.
std::string normalised(const std::string& digits) {
    std::string out;
    for (std::size_t i = 0; i < digits.size();) {
        const auto b0 = static_cast<unsigned char>(digits[i]);
        if (b0 == 0xEF && i + 2 < digits.size()) {
            const auto b1 = static_cast<unsigned char>(digits[i + 1]);
            const auto b2 = static_cast<unsigned char>(digits[i + 2]);
            unsigned codePoint = 0;
            if (b1 == 0xBC && b2 >= 0x81 && b2 <= 0xBF) codePoint = 0xFF00 + (b2 - 0x80);
            if (b1 == 0xBD && b2 >= 0x80 && b2 <= 0x9E) codePoint = 0xFF40 + (b2 - 0x80);
            if (codePoint != 0) {
                out.push_back(static_cast<char>(codePoint - 0xFEE0));
                i += 3;
                continue;
            }
        }
        out.push_back(digits[i]);
        ++i;
    }
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::string withoutLeadingZeros(const std::string& digits) {
    const std::size_t first = digits.find_first_not_of('0');
    return first == std::string::npos ? "0" : digits.substr(first);
}

void checkConvertBase(const std::string& digits, int from, int to) {
    std::string result;
    bool threw = false;
    try {
        result = text::convertBase(digits, from, to);
    } catch (const std::invalid_argument&) {
        threw = true;
    }
    FUZZ_CHECK(threw == !(validBase(from) && validBase(to)));
    if (threw) return;

    const std::string norm = normalised(digits);
    bool valid = true;
    for (const char c : norm) valid = valid && digitValue(c) >= 0 && digitValue(c) < from;
    if (!valid) {
        FUZZ_CHECK(result == "参数错误-" + norm + "不是一个有效的" + text::financialNumeral(from) + "进制数！");
        return;
    }
    if (from == to) {
        FUZZ_CHECK(result == norm);
        return;
    }
    FUZZ_CHECK(!result.empty());
    FUZZ_CHECK(result == "0" || result[0] != '0');
    for (const char c : result) FUZZ_CHECK(digitValue(c) >= 0 && digitValue(c) < to);
    FUZZ_CHECK(text::convertBase(result, to, from) == withoutLeadingZeros(norm));
}

// The index after the hex digit that begins at i (ASCII, or a full-width 0-9, A-F, a-f), or
// i when none begins there.
std::size_t afterHexDigit(const std::string& t, std::size_t i, char& digit) {
    const auto c = static_cast<unsigned char>(t[i]);
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')) {
        digit = static_cast<char>(c);
        return i + 1;
    }
    if (c == 0xEF && i + 2 < t.size()) {
        const auto b1 = static_cast<unsigned char>(t[i + 1]);
        const auto b2 = static_cast<unsigned char>(t[i + 2]);
        if (b1 == 0xBC && b2 >= 0x90 && b2 <= 0x99) digit = static_cast<char>('0' + (b2 - 0x90));
        else if (b1 == 0xBC && b2 >= 0xA1 && b2 <= 0xA6) digit = static_cast<char>('A' + (b2 - 0xA1));
        else if (b1 == 0xBD && b2 >= 0x81 && b2 <= 0x86) digit = static_cast<char>('A' + (b2 - 0x81));
        else return i;
        return i + 3;
    }
    return i;
}

std::int64_t modelHexLeToInt(const std::string& t) {
    std::string groups[4];
    std::size_t i = 0;
    for (int charIndex = 0; charIndex < 8 && i < t.size(); ++charIndex) {
        char digit = 0;
        const std::size_t next = afterHexDigit(t, i, digit);
        if (next == i) return 0;  // a character that is no hex digit
        groups[charIndex / 2] += digit;
        i = next;
    }
    const std::string reversed = groups[3] + groups[2] + groups[1] + groups[0];
    std::int64_t value = 0;
    for (const char c : reversed) value = value * 16 + digitValue(c >= 'a' ? static_cast<char>(c - 32) : c);
    return value;
}

void checkHexLeToInt(const std::string& digits, std::span<const std::uint8_t> bytes) {
    const std::int64_t value = text::hexLeToInt(digits);
    FUZZ_CHECK(value >= 0 && value <= 4'294'967'295);
    const std::int64_t expected = modelHexLeToInt(digits);
    FUZZ_CHECK(value == expected);

    if (bytes.size() >= 4) {
        const std::uint32_t expected = std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 |
                                       std::uint32_t{bytes[2]} << 16 | std::uint32_t{bytes[3]} << 24;
        const std::string hex = text::bytesToHex(bytes.first(4));
        FUZZ_CHECK(hex.size() == 8);
        FUZZ_CHECK(text::hexLeToInt(hex) == static_cast<std::int64_t>(expected));
    }
}

void checkSplitOffset(std::int64_t offset) {
    if (offset < 0) {
        bool threw = false;
        try {
            (void)text::splitOffset(offset);
        } catch (const std::invalid_argument&) {
            threw = true;
        }
        FUZZ_CHECK(threw);
        return;
    }
    const text::OffsetHalves halves = text::splitOffset(offset);
    FUZZ_CHECK(halves.high == static_cast<std::uint64_t>(offset) >> 32);
    FUZZ_CHECK(halves.low == (static_cast<std::uint64_t>(offset) & 0xFFFFFFFFu));
    (void)text::financialNumeral(offset);
    (void)text::financialNumeral(-offset - 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vantrel::fuzz::InputCursor input(data, size);
    const int from = baseFrom(input.takeByte());
    const int to = baseFrom(input.takeByte());
    const auto number = static_cast<std::int64_t>(input.takeLittleEndian(8));
    const std::string digits = input.restAsText();

    checkConvertBase(digits, from, to);
    checkHexLeToInt(digits, input.rest());
    checkSplitOffset(number);
    return 0;
}
