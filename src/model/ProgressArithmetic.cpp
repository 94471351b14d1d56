#include "model/ProgressArithmetic.h"

#include <algorithm>
#include <cmath>

namespace vantrel {
namespace {

double roundToHundredths(double x) { return std::round(x * 100.0) / 100.0; }

ProgressShare shareOfRatio(double ratio) {
    if (!std::isfinite(ratio)) return {};
    // Done once the label's two decimals would pass 100.
    if (roundToHundredths(ratio) - 100.0 > 0.0000001) return {100, ratio, true};
    // The bar takes the unrounded ratio: 99.996 shows 100% over a bar at 99.
    const int bar = static_cast<int>(std::clamp(std::floor(ratio), 0.0, 100.0));
    return {bar, ratio, false};
}

}  // namespace

ProgressShare scanProgress(std::int64_t currentSector, std::int64_t totalSectors) {
    if (totalSectors <= 0) return {};
    return shareOfRatio(static_cast<double>(currentSector) / (static_cast<double>(totalSectors) / 100.0));
}

ProgressShare saveProgress(std::int32_t entryNumber, std::int32_t entryCount) {
    if (entryCount <= 0) return {};
    const double q = static_cast<double>(entryNumber) / (static_cast<double>(entryCount) / 100.0);
    return {static_cast<int>(std::clamp(std::floor(q), 0.0, 100.0)), q, false};
}

}  // namespace vantrel
