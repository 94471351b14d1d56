#include "platform/LargeBuffer.h"

#include <new>

namespace vantrel::platform {

std::uint8_t* allocateLargeBuffer(std::size_t byteCount) { return new std::uint8_t[byteCount == 0 ? 1 : byteCount]; }

void freeLargeBuffer(std::uint8_t* buffer, std::size_t) { delete[] buffer; }

}  // namespace vantrel::platform
