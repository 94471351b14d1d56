#include "window/DriveCaption.h"

#include <array>
#include <cmath>
#include <cstdio>

namespace vantrel::window {
namespace {

constexpr const char* kSeparator = " \u00B7 ";  // a middle dot between the parts

}  // namespace

std::string byteSizeText(std::uint64_t bytes) {
    static constexpr std::array<const char*, 5> kUnits = {"B", "KB", "MB", "GB", "TB"};
    std::size_t unit = 0;
    double value = static_cast<double>(bytes);
    // Compare after rounding, so that 1,048,575 bytes read "1 MB" and not "1024 KB".
    while (std::round(value) >= 1024.0 && unit + 1 < kUnits.size()) {
        value /= 1024.0;
        ++unit;
    }
    char text[32];
    const double tenths = std::round(value * 10.0) / 10.0;
    if (unit > 0 && tenths < 10.0 && tenths != std::floor(tenths))
        std::snprintf(text, sizeof text, "%.1f %s", tenths, kUnits[unit]);
    else
        std::snprintf(text, sizeof text, "%.0f %s", std::round(value), kUnits[unit]);
    return text;
}

std::string driveCaption(const platform::Volume& volume, const platform::Drive* drive) {
    std::string caption(1, volume.letter);
    caption += ':';
    if (drive && !drive->description.empty()) caption += ' ' + drive->description;
    if (volume.partitionNumber > 0) caption += " part " + std::to_string(volume.partitionNumber);
    caption += kSeparator + byteSizeText(volume.lengthBytes);
    if (!volume.fileSystem.empty()) caption += kSeparator + volume.fileSystem;
    return caption;
}

}  // namespace vantrel::window
