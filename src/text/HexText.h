#pragma once
// Conversions between bytes, numbers and digit texts. Binary fields are inspected as
// upper-case hex text (chunk ids, partition types), little-endian fields are decoded through
// an exact base conversion, and a 64-bit byte offset is split into the two 32-bit halves a
// seek takes. Pure functions: no state, no messages.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vantrel::text {

// Two upper-case hex digits per byte, in byte order; empty bytes give "".
std::string bytesToHex(std::span<const std::uint8_t> bytes);

// The little-endian value of the (up to) four bytes spelled by the first eight hex digits,
// read as unsigned 32-bit (0 to 4,294,967,295). Fewer digits give the value of the bytes
// present; characters after the eighth are ignored; "" and any text holding a non-hex digit
// (a blank included) among its first eight characters give 0. Lower-case and full-width
// (UTF-8) digits are accepted.
std::int64_t hexLeToInt(std::string_view hexText);

// The digits of the number in base `to`, written with "0-9A-Z", no leading zeros ("0" for
// zero). Full-width forms become ASCII and lower case becomes upper case first. When from
// equals to, the normalised text itself. A character that is not a digit of base `from`
// gives the message "参数错误-<text>不是一个有效的<from in Chinese financial numerals>进制数！"
// instead. The empty text has the value 0. Bases must lie in 2 to 36; any other base throws
// std::invalid_argument.
std::string convertBase(std::string_view digits, int from, int to);

// "0" for 0, else the binary digits without leading zeros. A negative n throws
// std::invalid_argument.
std::string toBinaryText(std::int64_t n);

// Sum of 2^(32 - i) over the 1-based positions i of t that hold '1'; other characters add
// nothing. t must have exactly 32 characters, else std::invalid_argument.
std::uint32_t binaryHalfToInt(std::string_view t);

struct OffsetHalves {
    std::uint32_t high = 0;
    std::uint32_t low = 0;
};

// offset div 2^32 and offset mod 2^32, by way of the 64-digit binary text. A negative offset
// throws std::invalid_argument rather than seek somewhere wrong.
OffsetHalves splitOffset(std::int64_t offset);

// The amount-in-words form of n in Chinese financial numerals, without currency
// characters: 2 -> "贰", 10 -> "壹拾", 16 -> "壹拾陆", 36 -> "叁拾陆", 105 -> "壹佰零伍",
// 0 -> "零", 10005 -> "壹万零伍", 10^12 -> "壹万亿". A negative n is prefixed with "负".
std::string financialNumeral(std::int64_t n);

}  // namespace vantrel::text
