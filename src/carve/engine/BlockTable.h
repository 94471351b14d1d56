#pragma once
// Bounds the cost of growing tables of millions of records (a file waiting for its verdict at
// every sector): blocks that never move, instead of a vector that copies everything as it grows.
//
// A table of millions of small records that grows a block of 2 MiB at a time and never moves
// what it holds. A vector that doubles copies everything it holds at each growth into memory
// touched for the first time, twice the room at the end; on a volume with a hit in every
// sector that growth alone was a large share of the scan. The blocks are large buffers (huge
// pages where the platform has them): the records are looked up at places far apart.

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <vector>

#include "platform/LargeBuffer.h"

namespace vantrel {

template <typename T>
class BlockTable {
    static_assert(std::is_trivially_destructible_v<T>, "records are let go of with their block");

public:
    BlockTable() = default;
    BlockTable(const BlockTable&) = delete;
    BlockTable& operator=(const BlockTable&) = delete;
    ~BlockTable() {
        for (std::uint8_t* block : blocks_) platform::freeLargeBuffer(block, kBlockBytes);
    }

    // A new record at the end, made as T{} makes it.
    T& emplace_back() {
        if (size_ == blocks_.size() * kPerBlock) blocks_.push_back(platform::allocateLargeBuffer(kBlockBytes));
        T* const record = new (placeOf(size_)) T{};
        ++size_;
        return *record;
    }
    T& operator[](std::size_t index) { return *std::launder(reinterpret_cast<T*>(placeOf(index))); }
    std::size_t size() const { return size_; }
    // Forgets every record; the blocks are kept for the next ones.
    void clear() { size_ = 0; }

private:
    static constexpr std::size_t kBlockBytes = std::size_t{2} << 20;
    static constexpr std::size_t kPerBlock = kBlockBytes / sizeof(T);
    static_assert(kPerBlock > 0 && alignof(T) <= alignof(std::max_align_t));

    // Where the record of that index lies, in its block.
    std::uint8_t* placeOf(std::size_t index) const { return blocks_[index / kPerBlock] + index % kPerBlock * sizeof(T); }

    std::vector<std::uint8_t*> blocks_;
    std::size_t size_ = 0;
};

}  // namespace vantrel
