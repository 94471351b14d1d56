#pragma once
// A drive that a test can make go away: the image is attached at letter Q, which nothing
// serves once the drive table forgets it. Letter C would not do: on Windows a letter the table
// does not know is left to the system, which has a drive C: of its own. Drives of one small
// placeholder file take the letters before Q. Call it on an empty table; it gives the drive's
// index (for markUnreadable), or -1 when the image could not be attached at Q.

#include <filesystem>
#include <vector>

#include "TempDir.h"
#include "platform/DeviceTable.h"

namespace vantrel::testing {

inline constexpr char kVanishingLetter = 'Q';

inline int attachAtVanishingLetter(const std::filesystem::path& image, const std::filesystem::path& placeholder) {
    platform::DeviceTable& table = platform::DeviceTable::instance();
    writeWholeFile(placeholder, std::vector<std::uint8_t>(512, 0));
    while (table.volumes().size() < static_cast<std::size_t>(kVanishingLetter - 'C'))
        if (table.attachWholeImage(placeholder.string()).has_value()) return -1;
    if (table.attachWholeImage(image.string()).has_value()) return -1;
    const platform::Volume* volume = table.volumeFor(kVanishingLetter);
    return volume != nullptr ? volume->driveIndex : -1;
}

}  // namespace vantrel::testing
