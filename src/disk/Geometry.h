#pragma once
// The fixed units every read is counted in. A sector is always 512 bytes: the device's own
// logical sector size is never asked for, so offsets mean the same on every device.

#include <cstddef>
#include <cstdint>

#include "platform/SectorSize.h"

namespace vantrel {

inline constexpr std::int64_t kSectorsPerChunk = 100'000;
inline constexpr std::size_t kChunkBytes = 51'200'000;  // kSectorsPerChunk * kSectorBytes
inline constexpr std::int64_t kSectorsPerBlock = 16;
inline constexpr std::size_t kBlockBytes = 8'192;
inline constexpr std::size_t kSampleBytes = 5'242'880;  // 5 MiB

}  // namespace vantrel
