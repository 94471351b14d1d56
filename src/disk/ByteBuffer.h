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
    explicit ByteBuffer(std::vector<std::uint8_t> bytes) {
        auto owner = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
        sizeBytes_ = owner->size();
        bytes_ = std::shared_ptr<const std::uint8_t>(owner, owner->data());
    }
    // Shares bytes kept alive by the pointer's owner (the reader's storage).
    ByteBuffer(std::shared_ptr<const std::uint8_t> bytes, std::size_t sizeBytes)
        : bytes_(std::move(bytes)), sizeBytes_(bytes_ ? sizeBytes : 0) {}

    bool empty() const { return sizeBytes_ == 0; }
    std::size_t size() const { return sizeBytes_; }
    const std::uint8_t* data() const { return bytes_.get(); }
    std::span<const std::uint8_t> bytes() const { return {data(), size()}; }

    // The first min(n, size()) bytes.
    std::span<const std::uint8_t> first(std::size_t n) const { return bytes().first(n < size() ? n : size()); }

    // The bytes [position, position + length), cut at the end; empty when position is past it.
    std::span<const std::uint8_t> slice(std::size_t position, std::size_t length) const {
        if (position >= size()) return {};
        return bytes().subspan(position, length < size() - position ? length : size() - position);
    }

    // The same bytes as slice(position, length), as a buffer that shares them (no copy).
    ByteBuffer share(std::size_t position, std::size_t length) const {
        const std::span<const std::uint8_t> part = slice(position, length);
        if (part.empty()) return {};
        return ByteBuffer(std::shared_ptr<const std::uint8_t>(bytes_, part.data()), part.size());
    }

private:
    std::shared_ptr<const std::uint8_t> bytes_;
    std::size_t sizeBytes_ = 0;
};

}  // namespace vantrel
