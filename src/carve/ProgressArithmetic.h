#pragma once
// What the progress bar and the percent label show, computed without any widget.

#include <cstdint>
#include <string>

namespace vantrel {

inline constexpr const char* kDoneLabel = "完成";

// x rounded to two decimals (halves away from zero), trailing zeros dropped, then "%":
// 33.333 -> "33.33%", 40 -> "40%", 99.996 -> "100%".
std::string percentText(double x);

struct ProgressView {
    int barPosition = 0;  // 0 to 100
    std::string label;
};

// The scan's progress at a timer tick: the share of the volume before the chunk being
// scanned. Past 100 (a finished scan whose total is not a whole number of chunks, or a
// stopped one) shows "完成" with a full bar. A total of 0 shows "0%" and an empty bar.
ProgressView scanProgress(std::int64_t currentSector, std::int64_t totalSectors);

// The save's progress after entry entryNumber (1-based) of entryCount.
ProgressView saveProgress(std::int32_t entryNumber, std::int32_t entryCount);

}  // namespace vantrel
