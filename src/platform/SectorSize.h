#pragma once
// The one sector size of the whole program. A sector is always 512 bytes: the device's own
// logical sector size is never asked for, so sector numbers and byte offsets mean the same
// on every device, in partition tables, in the scan and in every copy.

#include <cstdint>

namespace vantrel {

inline constexpr std::int64_t kSectorBytes = 512;

}  // namespace vantrel
