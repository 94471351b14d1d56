#include "platform/LargeBuffer.h"

#include <malloc.h>

#include <new>

namespace vantrel::platform {
namespace {
// Windows' pages are 4 KiB on every processor it runs on here.
constexpr std::size_t kPageBytes = 4096;
}  // namespace

std::uint8_t* allocateLargeBuffer(std::size_t byteCount) {
    void* bytes = _aligned_malloc(byteCount == 0 ? 1 : byteCount, kPageBytes);
    if (bytes == nullptr) throw std::bad_alloc();
    return static_cast<std::uint8_t*>(bytes);
}

void freeLargeBuffer(std::uint8_t* buffer, std::size_t) { _aligned_free(buffer); }

}  // namespace vantrel::platform
