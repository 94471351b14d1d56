#pragma once
// The one way the platform layer decodes on-disk fields: little-endian integers at a byte
// offset of a byte span, bounds-checked. Callers check data-dependent offsets with fits()
// first; a read outside the span throws std::out_of_range, which only a decoding bug can cause.

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string_view>

namespace vantrel::platform {

class LittleEndianReader {
public:
    explicit LittleEndianReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::size_t size() const { return bytes_.size(); }
    bool fits(std::size_t offset, std::size_t length) const {
        return offset <= bytes_.size() && length <= bytes_.size() - offset;
    }

    std::uint8_t u8(std::size_t offset) const { return static_cast<std::uint8_t>(value(offset, 1)); }
    std::uint16_t u16(std::size_t offset) const { return static_cast<std::uint16_t>(value(offset, 2)); }
    std::uint32_t u32(std::size_t offset) const { return static_cast<std::uint32_t>(value(offset, 4)); }
    std::uint64_t u64(std::size_t offset) const { return value(offset, 8); }

    // The bytes [offset, offset + length).
    std::span<const std::uint8_t> bytes(std::size_t offset, std::size_t length) const {
        check(offset, length);
        return bytes_.subspan(offset, length);
    }

    // True when the bytes at offset spell text exactly (ASCII signatures such as "EFI PART").
    bool matches(std::size_t offset, std::string_view text) const {
        if (!fits(offset, text.size())) return false;
        for (std::size_t i = 0; i < text.size(); ++i)
            if (bytes_[offset + i] != static_cast<std::uint8_t>(text[i])) return false;
        return true;
    }

private:
    void check(std::size_t offset, std::size_t length) const {
        if (!fits(offset, length)) throw std::out_of_range("field outside the decoded bytes");
    }
    std::uint64_t value(std::size_t offset, std::size_t length) const {
        check(offset, length);
        std::uint64_t result = 0;
        for (std::size_t i = length; i-- > 0;) result = (result << 8) | bytes_[offset + i];
        return result;
    }

    std::span<const std::uint8_t> bytes_;
};

}  // namespace vantrel::platform
