#pragma once
// What the drive selection, the scan and the progress display share: which volume, how far
// the scan has come and how far it goes.

#include <cstdint>
#include <string>

#include "platform/DriveLetter.h"

namespace vantrel {

// Written into currentSector to end a running scan: the loops end once it passes the total.
inline constexpr std::int64_t kStopSentinel = 55'555'555'555;
inline constexpr std::int32_t kFirstFileNumber = 10'000'000;

struct ScanState {
    DriveLetter driveLetter;
    std::int64_t currentSector = 0;   // first sector of the chunk being scanned
    std::int64_t totalSectors = 0;    // 0 when no size was found
    std::int32_t nextFileNumber = 0;  // number the next found file receives
    std::int32_t sectorsPerChunk = 0;
    // Set together with the sentinel. The sentinel alone cannot end the scan of a volume with
    // more than kStopSentinel sectors, so the loops look at this flag as well.
    bool stopRequested = false;
};

}  // namespace vantrel
