#include "carve/ProgressArithmetic.h"

#include <algorithm>
#include <cmath>

namespace vantrel {
namespace {

double roundToHundredths(double x) { return std::round(x * 100.0) / 100.0; }

ProgressView viewOfRatio(double ratio) {
    if (!std::isfinite(ratio)) return {0, "0%"};
    if (roundToHundredths(ratio) - 100.0 > 0.0000001) return {100, kDoneLabel};
    // The bar takes the unrounded ratio: 99.996 shows 100% over a bar at 99.
    const int bar = static_cast<int>(std::clamp(std::floor(ratio), 0.0, 100.0));
    return {bar, percentText(ratio)};
}

}  // namespace

std::string percentText(double x) {
    const long long hundredths = std::llround(x * 100.0);
    const long long magnitude = hundredths < 0 ? -hundredths : hundredths;
    std::string text = (hundredths < 0 ? "-" : "") + std::to_string(magnitude / 100);
    const long long fraction = magnitude % 100;
    if (fraction != 0) {
        text += '.';
        text += static_cast<char>('0' + fraction / 10);
        if (fraction % 10 != 0) text += static_cast<char>('0' + fraction % 10);
    }
    return text + "%";
}

ProgressView scanProgress(std::int64_t currentSector, std::int64_t totalSectors) {
    if (totalSectors <= 0) return {0, "0%"};
    return viewOfRatio(static_cast<double>(currentSector) / (static_cast<double>(totalSectors) / 100.0));
}

ProgressView saveProgress(std::int32_t entryNumber, std::int32_t entryCount) {
    if (entryCount <= 0) return {0, "0%"};
    const double q = static_cast<double>(entryNumber) / (static_cast<double>(entryCount) / 100.0);
    return {static_cast<int>(std::clamp(std::floor(q), 0.0, 100.0)), percentText(q)};
}

}  // namespace vantrel
