#include "platform/LargeBuffer.h"

#include <cstdlib>
#include <new>
#include <sys/mman.h>
#include <unistd.h>

namespace vantrel::platform {
namespace {

constexpr std::size_t kHugePageBytes = 2 * 1024 * 1024;

std::size_t roundedUp(std::size_t byteCount, std::size_t unitBytes) {
    return (byteCount + unitBytes - 1) / unitBytes * unitBytes;
}

std::uint8_t* alignedBytes(std::size_t alignmentBytes, std::size_t byteCount) {
    void* bytes = std::aligned_alloc(alignmentBytes, roundedUp(byteCount == 0 ? 1 : byteCount, alignmentBytes));
    if (bytes == nullptr) throw std::bad_alloc();
    return static_cast<std::uint8_t*>(bytes);
}

}  // namespace

std::uint8_t* allocateLargeBuffer(std::size_t byteCount) {
    if (byteCount < kHugePageBytes) {
        // Plain malloc puts a block of this size 16 bytes past a page start (its own header
        // comes first), and the kernel's copy into such a buffer runs a fifth slower.
        static const auto pageBytes = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        return alignedBytes(pageBytes, byteCount);
    }
    std::uint8_t* large = alignedBytes(kHugePageBytes, byteCount);
    // Only advice: where transparent huge pages are off the buffer simply uses small pages.
    ::madvise(large, roundedUp(byteCount, kHugePageBytes), MADV_HUGEPAGE);
    return large;
}

void freeLargeBuffer(std::uint8_t* buffer, std::size_t) { std::free(buffer); }

}  // namespace vantrel::platform
