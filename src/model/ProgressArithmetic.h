#pragma once
// How far the scan and the save got, as the progress bar and the percent label show it,
// computed without any widget or text: each face writes the label in its own words.

#include <cstdint>

namespace vantrel {

struct ProgressShare {
    int barPosition = 0;  // 0 to 100
    double percent = 0;   // what the percent label shows, unrounded
    bool done = false;    // past 100: the label tells that the scan is done, with a full bar
};

// The scan's progress at a timer tick: the share of the volume before the chunk being
// scanned. Past 100 (a finished scan whose total is not a whole number of chunks, or a
// stopped one) is done. A total of 0 is 0 with an empty bar.
ProgressShare scanProgress(std::int64_t currentSector, std::int64_t totalSectors);

// The save's progress after entry entryNumber (1-based) of entryCount.
ProgressShare saveProgress(std::int32_t entryNumber, std::int32_t entryCount);

}  // namespace vantrel
