#pragma once
// The sectors of a volume that reads met unreadable (the device failed them, a rescue map says
// they were never read, an evidence file cannot give them), kept as sorted runs that never
// touch or overlap, so that a file's share of them is found without a look at every sector.

#include <cstdint>
#include <span>
#include <vector>

#include "disk/SectorRange.h"

namespace vantrel {

// How many of a file's sectors are unreadable, and where the first of them lies in the file.
struct UnreadableShare {
    std::int64_t sectorCount = 0;
    std::int64_t firstByte = -1;  // from the file's first byte; -1 when there is none
    bool any() const { return sectorCount > 0; }
};

class UnreadableSectors {
public:
    // Adds the run; neighbours and overlaps join into one.
    void add(SectorRange range);
    void clear() { runs_.clear(); }
    bool empty() const { return runs_.empty(); }
    std::int64_t sectorCount() const;
    const std::vector<SectorRange>& runs() const { return runs_; }

    // Those among [firstSector, firstSector + sectorCount).
    UnreadableShare within(std::int64_t firstSector, std::int64_t sectorCount) const;
    // Those of a file stored in the extents, in file order: firstByte counts from the file's
    // first byte across them.
    UnreadableShare within(std::span<const SectorRange> extents) const;

private:
    std::vector<SectorRange> runs_;
};

}  // namespace vantrel
