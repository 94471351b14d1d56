#pragma once
// Memory for read buffers. Every buffer starts at a page boundary, since the kernel copies
// into one that does not (as malloc's of a few hundred KiB) markedly slower. A
// 51,200,000-byte buffer touched for the first time costs one page fault per 4 KiB page,
// which on a virtual machine adds up to a third of a scan; where the platform offers huge
// pages a buffer of 2 MiB or more asks for them. The bytes are left uninitialised: the
// reader fills or zeroes every one of them.

#include <cstddef>
#include <cstdint>

namespace vantrel::platform {

std::uint8_t* allocateLargeBuffer(std::size_t byteCount);  // never null: throws std::bad_alloc
void freeLargeBuffer(std::uint8_t* buffer, std::size_t byteCount);

// The same memory for the elements of a container: a table of tens of MB read at random
// places (the chunk walks' memory of a scan) costs a miss of the address translation at
// nearly every look-up on small pages, and few on huge ones.
template <typename T>
struct LargeBufferAllocator {
    using value_type = T;
    LargeBufferAllocator() = default;
    template <typename U>
    LargeBufferAllocator(const LargeBufferAllocator<U>&) {}
    T* allocate(std::size_t count) { return reinterpret_cast<T*>(allocateLargeBuffer(count * sizeof(T))); }
    void deallocate(T* elements, std::size_t count) {
        freeLargeBuffer(reinterpret_cast<std::uint8_t*>(elements), count * sizeof(T));
    }
    template <typename U>
    bool operator==(const LargeBufferAllocator<U>&) const { return true; }
};

}  // namespace vantrel::platform
