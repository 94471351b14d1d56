#pragma once
// Little-endian fields of RIFF chunks, read from and written into bytes at hand.

#include <cstdint>
#include <span>
#include <vector>

#include "carve/FourCc.h"

namespace vantrel::playable {

// Four bytes from at on; the caller has checked they are there.
inline std::uint32_t le32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return vantrel::le32(bytes.subspan(at, 4).data());
}

inline void setLe32(std::span<std::uint8_t> bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

inline void appendLe16(std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

inline void appendLe32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

inline void appendLe64(std::vector<std::uint8_t>& out, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// A chunk id of four printable ASCII characters (blanks included), as every real one is.
inline bool isPrintableId(std::uint32_t id) {
    for (int i = 0; i < 4; ++i) {
        const auto c = static_cast<std::uint8_t>(id >> (8 * i));
        if (c < 0x20 || c > 0x7E) return false;
    }
    return true;
}

}  // namespace vantrel::playable
