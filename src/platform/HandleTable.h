#pragma once
// Handles of the kernel-services layer's own: numbers given to open entries (a range of a
// drive, an image) and looked up at every call. Numbers are never given twice, so a stale
// handle can never reach a newer entry; an entry is let go of once it has left the table and
// the last caller holding it is done. Thread-safe. The platform files keep what an entry is.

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
        std::lock_guard lock(mutex_);
        const Handle handle = nextHandle_;
        nextHandle_ += step_;
        open_[handle] = std::move(entry);
        return handle;
    }
    // nullptr when the handle was never given or was closed.
    std::shared_ptr<Entry> find(Handle handle) {
        std::lock_guard lock(mutex_);
        const auto it = open_.find(handle);
        return it == open_.end() ? nullptr : it->second;
    }
    bool remove(Handle handle) {
        std::lock_guard lock(mutex_);
        return open_.erase(handle) == 1;
    }

private:
    std::mutex mutex_;
    std::map<Handle, std::shared_ptr<Entry>> open_;
    Handle nextHandle_;
    Handle step_;
};

}  // namespace vantrel::kernel
