#include "platform/ReadFully.h"

#include <unistd.h>

#include <cerrno>

namespace vantrel::platform {

bool readFully(int descriptor, std::uint64_t firstByte, std::uint8_t* out, std::size_t lengthBytes) {
    std::size_t done = 0;
    while (done < lengthBytes) {
        const ssize_t got = ::pread(descriptor, out + done, lengthBytes - done, static_cast<off_t>(firstByte + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

}  // namespace vantrel::platform
