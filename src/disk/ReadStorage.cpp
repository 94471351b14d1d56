#include "disk/ReadStorage.h"

#include <algorithm>
#include <atomic>

#include "platform/LargeBuffer.h"

namespace vantrel {

ReadStorage::ReadStorage(std::size_t capacityBytes)
    : bytes_(platform::allocateLargeBuffer(capacityBytes)), capacityBytes_(capacityBytes) {}

ReadStorage::~ReadStorage() { platform::freeLargeBuffer(bytes_, capacityBytes_); }

void prepareSlot(StorageSlot& slot, std::size_t byteCount, std::size_t capacityBytes) {
    if (!slot || slot.use_count() > 1 || slot->capacity() < byteCount)
        slot = std::make_shared<ReadStorage>(std::max(byteCount, capacityBytes));
    // A holder on another thread let the storage go with a release; what it read of the old
    // bytes happens before they are written over.
    std::atomic_thread_fence(std::memory_order_acquire);
    slot->setSize(byteCount);
}

ByteBuffer viewOf(const StorageSlot& slot) {
    if (!slot) return {};
    return ByteBuffer(std::shared_ptr<const std::uint8_t>(slot, slot->data()), slot->size());
}

}  // namespace vantrel
