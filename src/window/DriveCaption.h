#pragma once
// What the drive selector shows for a letter, since a letter alone means nothing on a
// machine without drive letters: "C: card.img part 1 · 64 MB · FAT32".

#include <cstdint>
#include <string>

#include "platform/DeviceTable.h"

namespace vantrel::window {

// Binary units with the short names users know: "512 B", "4 KB", "1.5 MB", "64 MB", "932 GB".
// One decimal below 10 units when the value is not whole, rounded to the nearest.
std::string byteSizeText(std::uint64_t bytes);

// "<letter>: <drive description>[ part <n>] · <size>[ · <file system>]". drive may be null
// (the volume's drive is unknown): the description is then left out.
std::string driveCaption(const platform::Volume& volume, const platform::Drive* drive);

}  // namespace vantrel::window
