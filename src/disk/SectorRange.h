#pragma once

#include <cstdint>

namespace vantrel {

// Sectors [firstSector, firstSector + sectorCount) of a device.
struct SectorRange {
    std::int64_t firstSector = 0;
    std::int64_t sectorCount = 0;
    bool operator==(const SectorRange&) const = default;
};

}  // namespace vantrel
