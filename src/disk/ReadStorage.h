#pragma once
// The memory reads go into, reused once nobody holds what was read into it last: a read buffer
// of the sector reader, or a piece a helper of the scan copied from the system's cache.
// Mapping and faulting in fresh pages for every read would cost more than the read (51 MB for
// a chunk). A ByteBuffer handed out shares the storage, so it never changes under its holder.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "disk/ByteBuffer.h"

namespace vantrel {

// Uninitialised, page-aligned bytes for reads of up to capacity() bytes; the reader fills or
// zeroes the first size() of them, which is what a holder sees.
class ReadStorage {
public:
    explicit ReadStorage(std::size_t capacityBytes);
    ~ReadStorage();
    ReadStorage(const ReadStorage&) = delete;
    ReadStorage& operator=(const ReadStorage&) = delete;
    std::uint8_t* data() const { return bytes_; }
    std::size_t capacity() const { return capacityBytes_; }
    std::size_t size() const { return sizeBytes_; }
    void setSize(std::size_t sizeBytes) { sizeBytes_ = sizeBytes; }

private:
    std::uint8_t* bytes_;
    std::size_t capacityBytes_;
    std::size_t sizeBytes_ = 0;
};

using StorageSlot = std::shared_ptr<ReadStorage>;

// Makes the slot hold storage for byteCount bytes (of capacityBytes when it must be made anew)
// that no holder shares, and sets its size.
void prepareSlot(StorageSlot& slot, std::size_t byteCount, std::size_t capacityBytes);
// The slot's first size() bytes, shared.
ByteBuffer viewOf(const StorageSlot& slot);

// kSlots slots taken in turn for reads whose buffers a holder may keep a while (a helper of
// the scan working on a piece on another thread): the free slot used last comes first, its
// bytes still in the processor's cache; when every slot is held, the last gets fresh storage.
template <std::size_t kSlots>
class StorageRing {
public:
    // A prepared slot of byteCount bytes, as prepareSlot makes it.
    StorageSlot& prepared(std::size_t byteCount, std::size_t capacityBytes) {
        StorageSlot& slot = freeSlot();
        prepareSlot(slot, byteCount, capacityBytes);
        return slot;
    }

private:
    StorageSlot& freeSlot() {
        for (std::size_t k = 0; k < kSlots; ++k) {
            const std::size_t at = (last_ + k) % kSlots;
            if (!slots_[at] || slots_[at].use_count() == 1) {
                last_ = at;
                return slots_[at];
            }
        }
        return slots_[last_];
    }

    std::array<StorageSlot, kSlots> slots_;
    std::size_t last_ = 0;
};

}  // namespace vantrel
