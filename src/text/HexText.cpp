#include "text/HexText.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <stdexcept>

#include <boost/multiprecision/cpp_int.hpp>

namespace vantrel::text {

namespace {

constexpr std::string_view kDigitAlphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr int kMinBase = 2;
constexpr int kMaxBase = 36;

// Position of c in the digit alphabet, or -1. Expects normalised (upper-case) text.
// A character's digit value is its place in the alphabet; -1 for anything else.
int digitValue(char c) {
    const std::size_t place = kDigitAlphabet.find(c);
    return place == std::string_view::npos ? -1 : static_cast<int>(place);
}

// Byte length of the UTF-8 character that starts at `first`; a stray byte counts as one
// character so that malformed text still advances.
std::size_t utf8CharLength(std::string_view text, std::size_t first) {
    const auto lead = static_cast<unsigned char>(text[first]);
    std::size_t length = 1;
    if (lead >= 0xF0 && lead <= 0xF4) length = 4;
    else if (lead >= 0xE0) length = (lead <= 0xEF) ? 3 : 1;
    else if (lead >= 0xC2) length = 2;
    if (first + length > text.size()) return 1;
    for (std::size_t i = 1; i < length; ++i) {
        if ((static_cast<unsigned char>(text[first + i]) & 0xC0) != 0x80) return 1;
    }
    return length;
}

// U+FF01..U+FF5E, the full-width forms of the printable ASCII characters, are encoded as
// EF BC 81..BF and EF BD 80..9E; each maps to U+0021..U+007E.
std::string normaliseDigits(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b0 = static_cast<unsigned char>(text[i]);
        if (b0 == 0xEF && i + 2 < text.size()) {
            const auto b1 = static_cast<unsigned char>(text[i + 1]);
            const auto b2 = static_cast<unsigned char>(text[i + 2]);
            int codePoint = -1;
            if (b1 == 0xBC && b2 >= 0x81 && b2 <= 0xBF) codePoint = 0xFF00 + (b2 - 0x80);
            if (b1 == 0xBD && b2 >= 0x80 && b2 <= 0x9E) codePoint = 0xFF40 + (b2 - 0x80);
            if (codePoint >= 0) {
                out.push_back(static_cast<char>(codePoint - 0xFEE0));
                i += 3;
                continue;
            }
        }
        out.push_back(text[i]);
        ++i;
    }
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

void requireBase(int base, const char* which) {
    if (base < kMinBase || base > kMaxBase) {
        throw std::invalid_argument(std::string("convertBase: ") + which + " base " +
                                    std::to_string(base) + " is outside 2 to 36");
    }
}

// One 4-digit section (1..9999): a run of zeros between written digits becomes one 零,
// trailing zeros are dropped.
std::string sectionNumeral(std::uint64_t section) {
    static constexpr std::array<std::string_view, 10> kDigits = {
        "零", "壹", "贰", "叁", "肆", "伍", "陆", "柒", "捌", "玖"};
    static constexpr std::array<std::string_view, 4> kUnits = {"仟", "佰", "拾", ""};
    static constexpr std::array<std::uint64_t, 4> kPlaces = {1000, 100, 10, 1};
    std::string out;
    bool started = false;
    bool zeroPending = false;
    for (std::size_t k = 0; k < kPlaces.size(); ++k) {
        const auto digit = (section / kPlaces[k]) % 10;
        if (digit == 0) {
            zeroPending = started;
            continue;
        }
        if (zeroPending) out += kDigits[0];
        zeroPending = false;
        started = true;
        out += kDigits[digit];
        out += kUnits[k];
    }
    return out;
}

// n >= 1. Above 9999 the number splits at 亿 (10^8) or 万 (10^4); the lower part gets a 零
// when it does not fill its places (壹万零伍, 壹亿零壹拾万).
std::string positiveNumeral(std::uint64_t n) {
    if (n < 10000) return sectionNumeral(n);
    const bool byYi = n >= 100000000;
    const std::uint64_t unit = byYi ? 100000000 : 10000;
    std::string out = positiveNumeral(n / unit);
    out += byYi ? "亿" : "万";
    const std::uint64_t rest = n % unit;
    if (rest == 0) return out;
    if (rest < unit / 10) out += "零";
    out += positiveNumeral(rest);
    return out;
}

}  // namespace

std::string bytesToHex(std::span<const std::uint8_t> bytes) {
    static constexpr std::string_view kHexDigits = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const std::uint8_t byte : bytes) {
        out.push_back(kHexDigits[byte >> 4]);
        out.push_back(kHexDigits[byte & 0x0F]);
    }
    return out;
}

std::int64_t hexLeToInt(std::string_view hexText) {
    // The first eight characters in groups of two, the last group first. A short text gives
    // short or empty groups, which is where the padding blanks of the textual method would
    // have been; blanks inside the text stay and make it invalid like any other non-digit.
    std::array<std::string, 4> groups;
    std::size_t position = 0;
    for (std::size_t charIndex = 0; charIndex < 8 && position < hexText.size(); ++charIndex) {
        const std::size_t length = utf8CharLength(hexText, position);
        // Each character is judged on its own: reordered, stray bytes of two characters
        // could otherwise join into one full-width digit.
        const std::string digit = normaliseDigits(hexText.substr(position, length));
        if (digit.size() != 1 || digitValue(digit[0]) < 0 || digitValue(digit[0]) >= 16) return 0;
        groups[charIndex / 2] += digit;
        position += length;
    }
    std::string reversed;
    for (auto group = groups.rbegin(); group != groups.rend(); ++group) reversed += *group;

    const std::string decimal = convertBase(reversed, 16, 10);
    if (decimal.empty() || decimal.front() < '0' || decimal.front() > '9') return 0;
    // At most eight hex digits, so the value fits an unsigned 32-bit field.
    std::uint64_t value = 0;
    std::from_chars(decimal.data(), decimal.data() + decimal.size(), value);
    return static_cast<std::int64_t>(value);
}

std::string convertBase(std::string_view digits, int from, int to) {
    requireBase(from, "from");
    requireBase(to, "to");
    const std::string normalised = normaliseDigits(digits);
    for (const char c : normalised) {
        const int value = digitValue(c);
        if (value < 0 || value >= from) {
            return "参数错误-" + normalised + "不是一个有效的" + financialNumeral(from) + "进制数！";
        }
    }
    if (from == to) return normalised;
    if (normalised.empty()) return "0";

    // Exact integers of any length, so that a field of any width converts without loss.
    using Integer = boost::multiprecision::cpp_int;
    Integer value = 0;
    for (const char c : normalised) value = value * from + digitValue(c);
    std::string out;
    while (value >= to) {
        out.push_back(kDigitAlphabet[static_cast<std::size_t>(value % to)]);
        value /= to;
    }
    out.push_back(kDigitAlphabet[static_cast<std::size_t>(value)]);
    std::reverse(out.begin(), out.end());
    return out;
}

namespace {

// The binary digits of n (more than 0), made by halving and written backwards so that the
// last lands just before end. Returns where the first landed.
char* writeBinaryDigits(std::int64_t n, char* end) {
    // Unsigned halving is a shift; a signed one costs a correction for negative values.
    auto value = static_cast<std::uint64_t>(n);
    char* at = end;
    while (value > 1) {
        *--at = static_cast<char>('0' + (value & 1));
        value >>= 1;
    }
    *--at = '1';
    return at;
}

}  // namespace

std::string toBinaryText(std::int64_t n) {
    if (n < 0) throw std::invalid_argument("toBinaryText: negative value");
    if (n == 0) return "0";
    char digits[64];
    char* const first = writeBinaryDigits(n, digits + sizeof digits);
    return std::string(first, digits + sizeof digits);
}

namespace {

// Eight binary digits as the number they make, the first the highest; only "1" counts. Read as
// one word: each byte is compared with "1" without a carry into the next (a zero byte of the
// difference sets its high bit), and a multiplication gathers the eight high bits in order.
std::uint32_t eightBinaryDigits(const char* digits) {
    std::uint64_t word = 0;
    for (int i = 7; i >= 0; --i) word = word << 8 | static_cast<unsigned char>(digits[i]);
    const std::uint64_t difference = word ^ 0x3131313131313131ull;  // a zero byte where "1" stands
    constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
    const std::uint64_t zeroBytes = ~(((difference & kLow7) + kLow7) | difference | kLow7);
    return static_cast<std::uint32_t>(((zeroBytes >> 7) * 0x8040201008040201ull) >> 56);
}

// The eight binary digits of bits (0 to 255), the highest first, written at at.
void writeEightBinaryDigits(std::uint64_t bits, char* at) {
    // Bit 7 - i of bits lands in byte i, which becomes 1 where it is set, then a digit.
    const std::uint64_t spread = ((bits * 0x0101010101010101ull) & 0x0102040810204080ull) + 0x7F7F7F7F7F7F7F7Full;
    const std::uint64_t digits = (spread >> 7 & 0x0101010101010101ull) + 0x3030303030303030ull;
    for (int i = 0; i < 8; ++i) at[i] = static_cast<char>(digits >> (8 * i) & 0xFF);
}

}  // namespace

std::uint32_t binaryHalfToInt(std::string_view t) {
    if (t.size() != 32) throw std::invalid_argument("binaryHalfToInt: text must have 32 characters");
    // Eight digits at a time: every read of the volume reads 64 of them.
    return eightBinaryDigits(t.data()) << 24 | eightBinaryDigits(t.data() + 8) << 16 |
           eightBinaryDigits(t.data() + 16) << 8 | eightBinaryDigits(t.data() + 24);
}

OffsetHalves splitOffset(std::int64_t offset) {
    if (offset < 0) throw std::invalid_argument("splitOffset: negative offset");
    // The text of toBinaryText(offset) padded with zeros to 64 digits, made in place eight
    // digits at a time: every read of the volume seeks, and a text on the heap, or a digit at a
    // time, would cost a walk that jumps at every step a good part of its time.
    char bits[64];
    const auto value = static_cast<std::uint64_t>(offset);
    for (int group = 0; group < 8; ++group) writeEightBinaryDigits(value >> (56 - 8 * group) & 0xFF, bits + 8 * group);
    const std::string_view view(bits, sizeof bits);
    return OffsetHalves{binaryHalfToInt(view.substr(0, 32)), binaryHalfToInt(view.substr(32))};
}

std::string financialNumeral(std::int64_t n) {
    if (n == 0) return "零";
    // Magnitude taken in unsigned arithmetic so that the lowest int64 has one too.
    const std::uint64_t magnitude =
        n < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
    return (n < 0 ? std::string("负") : std::string()) + positiveNumeral(magnitude);
}

}  // namespace vantrel::text
