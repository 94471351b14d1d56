/*
 * Merges each added range into the sorted runs and answers how much of a stretch, or of a file's
 * list of extents, falls in them. add does all the joining, so both forms of within can find their
 * first run by binary search and stop at the first run past the end. The extent form calls the
 * plain one per extent and turns its offsets into offsets in the file.
 */
#include "disk/UnreadableSectors.h"

#include <algorithm>

#include "disk/Geometry.h"

namespace vantrel {

void UnreadableSectors::add(SectorRange range) {
    if (range.sectorCount <= 0) return;
    std::int64_t first = range.firstSector;
    std::int64_t end = range.firstSector + range.sectorCount;
    // The first run that ends at or after the new one's start: every run from there that
    // begins at or before its end touches it.
    auto from = std::lower_bound(runs_.begin(), runs_.end(), first, [](const SectorRange& run, std::int64_t sector) {
        // Strictly less, so a run that ends exactly at the new start is joined too. With runs
        // 10-14 and 20-24, adding 15-19 reaches both and leaves one run of 15 sectors from 10.
        return run.firstSector + run.sectorCount < sector;
    });
    auto to = from;
    while (to != runs_.end() && to->firstSector <= end) {
        first = std::min(first, to->firstSector);
        end = std::max(end, to->firstSector + to->sectorCount);
        ++to;
    }
    // erase invalidates the old iterators and returns the place where the joined runs stood;
    // inserting there keeps the order.
    from = runs_.erase(from, to);
    runs_.insert(from, SectorRange{first, end - first});
}

std::int64_t UnreadableSectors::sectorCount() const {
    std::int64_t total = 0;
    for (const SectorRange& run : runs_) total += run.sectorCount;
    return total;
}

UnreadableShare UnreadableSectors::within(std::int64_t firstSector, std::int64_t sectorCount) const {
    UnreadableShare share;
    if (sectorCount <= 0) return share;
    const std::int64_t end = firstSector + sectorCount;
    auto run = std::lower_bound(runs_.begin(), runs_.end(), firstSector, [](const SectorRange& r, std::int64_t sector) {
        // Unlike in add, a run that ends exactly at firstSector is skipped: it shares no sector
        // with the stretch.
        return r.firstSector + r.sectorCount <= sector;
    });
    for (; run != runs_.end() && run->firstSector < end; ++run) {
        const std::int64_t first = std::max(run->firstSector, firstSector);
        const std::int64_t last = std::min(run->firstSector + run->sectorCount, end);
        // Each run met here overlaps by at least one sector, so the count is 0 only at the first.
        if (share.sectorCount == 0) share.firstByte = (first - firstSector) * kSectorBytes;
        share.sectorCount += last - first;
    }
    return share;
}

UnreadableShare UnreadableSectors::within(std::span<const SectorRange> extents) const {
    UnreadableShare share;
    std::int64_t fileByte = 0;
    for (const SectorRange& extent : extents) {
        const UnreadableShare inExtent = within(extent.firstSector, extent.sectorCount);
        if (inExtent.any() && !share.any()) share.firstByte = fileByte + inExtent.firstByte;
        share.sectorCount += inExtent.sectorCount;
        // Advances over clean extents too, since firstByte counts the whole file before the
        // damage.
        fileByte += extent.sectorCount * kSectorBytes;
    }
    return share;
}

}  // namespace vantrel
