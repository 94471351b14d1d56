#pragma once
// Names of found files: "<number>-(<size>).AVI". The first eight characters are the
// eight-digit file number, which the sample export offers as its file name.

#include <cstdint>
#include <string>

namespace vantrel {

// sectorCount sectors of 512 bytes: at least 2,048 sectors (1 MiB) -> whole MiB + "MB",
// else whole KiB + "KB". Always rounded down.
std::string sizeLabel(std::int64_t sectorCount);

std::string entryNameFor(std::int32_t fileNumber, std::int64_t sectorCount);

}  // namespace vantrel
