#pragma once
// Handles of the kernel-services layer's own: numbers given to open entries (a range of a
// drive, an image) and looked up at every call. Numbers are never given twice, so a stale
// handle can never reach a newer entry; an entry is let go of once it has left the table and
// the last caller holding it is done. Thread-safe: the table is split in shards by number, so
// that threads reading through handles of their own (reassembly's helpers, a few hundred
// thousand calls each) do not queue on one lock.

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>

#include "platform/KernelServices.h"

namespace vantrel::kernel {

template <typename Entry>
class HandleTable {
public:
    // Numbers first, first + step, first + 2 * step ...: odd ones on Windows, which the
    // system never gives to its own handles (multiples of four).
    explicit HandleTable(Handle first = 1, Handle step = 1) : nextHandle_(first), step_(step) {}

    Handle add(std::shared_ptr<Entry> entry) {
        const Handle handle = nextHandle_.fetch_add(step_);
        Shard& shard = shardOf(handle);
        std::lock_guard lock(shard.mutex);
        shard.open[handle] = std::move(entry);
        return handle;
    }
    // nullptr when the handle was never given or was closed.
    std::shared_ptr<Entry> find(Handle handle) {
        Shard& shard = shardOf(handle);
        std::lock_guard lock(shard.mutex);
        const auto it = shard.open.find(handle);
        return it == shard.open.end() ? nullptr : it->second;
    }
    bool remove(Handle handle) {
        Shard& shard = shardOf(handle);
        std::lock_guard lock(shard.mutex);
        return shard.open.erase(handle) == 1;
    }

private:
    static constexpr std::size_t kShards = 16;
    struct alignas(64) Shard {
        std::mutex mutex;
        std::map<Handle, std::shared_ptr<Entry>> open;
    };
    Shard& shardOf(Handle handle) {
        return shards_[static_cast<std::size_t>(static_cast<std::uint64_t>(handle) / static_cast<std::uint64_t>(step_)) %
                       kShards];
    }

    std::array<Shard, kShards> shards_;
    std::atomic<Handle> nextHandle_;
    Handle step_;
};

}  // namespace vantrel::kernel
