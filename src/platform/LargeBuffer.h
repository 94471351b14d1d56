#pragma once
// Memory for chunk-sized read buffers. A 51,200,000-byte buffer touched for the first time
// costs one page fault per 4 KiB page, which on a virtual machine adds up to a third of a
// scan; where the platform offers huge pages the buffer asks for them. The bytes are left
// uninitialised: the reader fills or zeroes every one of them.

#include <cstddef>
#include <cstdint>

namespace vantrel::platform {

std::uint8_t* allocateLargeBuffer(std::size_t byteCount);  // never null: throws std::bad_alloc
void freeLargeBuffer(std::uint8_t* buffer, std::size_t byteCount);

}  // namespace vantrel::platform
