#include "platform/LargeBuffer.h"

#include <cstdlib>
#include <new>
#include <sys/mman.h>

namespace vantrel::platform {
namespace {
constexpr std::size_t kHugePageBytes = 2 * 1024 * 1024;
}

std::uint8_t* allocateLargeBuffer(std::size_t byteCount) {
    if (byteCount < kHugePageBytes) {
        void* small = std::malloc(byteCount == 0 ? 1 : byteCount);
        if (small == nullptr) throw std::bad_alloc();
        return static_cast<std::uint8_t*>(small);
    }
    const std::size_t rounded = (byteCount + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
    void* large = std::aligned_alloc(kHugePageBytes, rounded);
    if (large == nullptr) throw std::bad_alloc();
    // Only advice: where transparent huge pages are off the buffer simply uses small pages.
    ::madvise(large, rounded, MADV_HUGEPAGE);
    return static_cast<std::uint8_t*>(large);
}

void freeLargeBuffer(std::uint8_t* buffer, std::size_t) { std::free(buffer); }

}  // namespace vantrel::platform
