// The read buffers start at a page boundary whatever their size: the kernel's copy into a
// buffer that does not (as malloc places blocks of a few hundred KiB) runs markedly slower.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/LargeBuffer.h"

namespace vantrel::platform {
namespace {

constexpr std::uintptr_t kPageBytes = 4096;

TEST(LargeBuffer, EveryBufferStartsAtAPageBoundaryAndHoldsItsBytes) {
    // Below the huge-page size (a sector, a block, the scan's piece, an odd size) and above it
    // (a chunk).
    for (const std::size_t byteCount : {std::size_t{0}, std::size_t{512}, std::size_t{8192}, std::size_t{262144},
                                        std::size_t{262144 + 16}, std::size_t{3 * 1024 * 1024 + 7},
                                        std::size_t{51'200'000}}) {
        SCOPED_TRACE(byteCount);
        std::vector<std::uint8_t*> buffers;
        // Several at once, so that none is simply the first block of a fresh mapping.
        for (int i = 0; i < 4; ++i) {
            std::uint8_t* buffer = allocateLargeBuffer(byteCount);
            ASSERT_NE(buffer, nullptr);
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer) % kPageBytes, 0u);
            std::memset(buffer, 0xA5, byteCount);
            buffers.push_back(buffer);
        }
        for (std::uint8_t* buffer : buffers) {
            if (byteCount > 0) {
                EXPECT_EQ(buffer[byteCount - 1], 0xA5);
            }
            freeLargeBuffer(buffer, byteCount);
        }
    }
}

}  // namespace
}  // namespace vantrel::platform
