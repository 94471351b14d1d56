#pragma once
// The one loop that reads a byte range of an open POSIX descriptor: pread until every byte
// has come, going on after an interrupted call.

#include <cstddef>
#include <cstdint>

namespace vantrel::platform {

// Fills out[0, lengthBytes) with the bytes from firstByte on. False on a read error or when
// the file or device ends first; out then holds whatever came before that.
bool readFully(int descriptor, std::uint64_t firstByte, std::uint8_t* out, std::size_t lengthBytes);

}  // namespace vantrel::platform
