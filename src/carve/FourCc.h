#pragma once
// Chunk ids and list types as the little-endian numbers their four bytes make: the walks and
// the reading of a header list compare them as numbers, read from the bytes the same way. On a
// volume with a header in every sector they look at millions of ids.

#include <cstdint>
#include <string_view>

namespace vantrel {

constexpr std::uint32_t fourCc(std::string_view text) {
    return std::uint32_t{static_cast<unsigned char>(text[0])} | std::uint32_t{static_cast<unsigned char>(text[1])} << 8 |
           std::uint32_t{static_cast<unsigned char>(text[2])} << 16 |
           std::uint32_t{static_cast<unsigned char>(text[3])} << 24;
}

// The little-endian number of the four bytes at at, which the caller has checked are there:
// a chunk's id or its size field.
constexpr std::uint32_t le32(const std::uint8_t* at) {
    return std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8 | std::uint32_t{at[2]} << 16 | std::uint32_t{at[3]} << 24;
}

}  // namespace vantrel
