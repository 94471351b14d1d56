#pragma once
// A counted, immutable byte sequence. Copies share the bytes, so a buffer a caller holds
// never changes when a later read fills a new one.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace vantrel {

class ByteBuffer {
public:
    ByteBuffer() = default;  // empty: the device could not be opened
    explicit ByteBuffer(std::vector<std::uint8_t> bytes)
        : bytes_(std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes))) {}
    explicit ByteBuffer(std::shared_ptr<const std::vector<std::uint8_t>> bytes) : bytes_(std::move(bytes)) {}

    bool empty() const { return size() == 0; }
    std::size_t size() const { return bytes_ ? bytes_->size() : 0; }
    const std::uint8_t* data() const { return bytes_ ? bytes_->data() : nullptr; }
    std::span<const std::uint8_t> bytes() const { return {data(), size()}; }

    // The first min(n, size()) bytes.
    std::span<const std::uint8_t> first(std::size_t n) const { return bytes().first(n < size() ? n : size()); }

    // The bytes [position, position + length), cut at the end; empty when position is past it.
    std::span<const std::uint8_t> slice(std::size_t position, std::size_t length) const {
        if (position >= size()) return {};
        return bytes().subspan(position, length < size() - position ? length : size() - position);
    }

private:
    std::shared_ptr<const std::vector<std::uint8_t>> bytes_;
};

}  // namespace vantrel
