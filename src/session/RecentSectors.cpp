/*
 * Serves byte ranges from a fixed ring of sector slots, going to the device when a sector is
 * missing. A map leads from sector number to slot and a list from slot back to sector, and both
 * must change together. Slots are reused in order of arrival, so a hit does not make a sector stay
 * longer.
 */
#include "session/RecentSectors.h"

#include <algorithm>
#include <cstring>

#include "disk/Geometry.h"

namespace vantrel {

// At least one slot, since the ring's step divides by the count.
RecentSectors::RecentSectors(SectorReader& reader, DriveLetter driveLetter, std::size_t keptSectors)
    : device_(reader, std::move(driveLetter), 0, kSectorBytes), keptSectors_(std::max<std::size_t>(keptSectors, 1)),
      sectorIn_(keptSectors_, -1), bytes_(keptSectors_ * kSectorBytes) {
    slotOf_.reserve(keptSectors_);
}

const std::uint8_t* RecentSectors::kept(std::int64_t sector) const {
    const auto found = slotOf_.find(sector);
    return found == slotOf_.end() ? nullptr : bytes_.data() + found->second * kSectorBytes;
}

void RecentSectors::keep(std::int64_t sector, const std::uint8_t* bytes) {
    // A second slot for one sector would let the reuse of one slot drop the map entry of the
    // other.
    if (slotOf_.contains(sector)) return;
    const std::size_t slot = nextSlot_;
    nextSlot_ = (nextSlot_ + 1) % keptSectors_;
    if (sectorIn_[slot] >= 0) slotOf_.erase(sectorIn_[slot]);
    sectorIn_[slot] = sector;
    slotOf_.emplace(sector, slot);
    std::memcpy(bytes_.data() + slot * kSectorBytes, bytes, kSectorBytes);
}

std::vector<std::uint8_t> RecentSectors::read(std::int64_t firstByte, std::size_t byteCount) {
    if (!device_.opened() || firstByte < 0 || byteCount == 0) return {};
    const std::int64_t firstSector = firstByte / kSectorBytes;
    const std::int64_t skip = firstByte - firstSector * kSectorBytes;
    // With 512-byte sectors, 100 bytes from byte 1000 start 488 bytes into sector 1 and need (488
    // + 100 + 511) / 512 = 2 sectors.
    const std::int64_t sectors = std::min<std::int64_t>(
        (skip + static_cast<std::int64_t>(byteCount) + kSectorBytes - 1) / kSectorBytes, kSectorsPerChunk);
    const std::size_t deliverable =
        std::min<std::size_t>(byteCount, static_cast<std::size_t>(sectors * kSectorBytes - skip));
    std::vector<std::uint8_t> out(deliverable);

    const bool keptSize = sectors <= kMostSectorsKeptPerRead;
    bool allKept = keptSize;
    for (std::int64_t s = 0; allKept && s < sectors; ++s) allKept = kept(firstSector + s) != nullptr;
    if (allKept) {
        // Neighbouring sectors may lie in distant slots, so the copy goes sector by sector: in
        // that example 24 bytes, then 76.
        for (std::size_t done = 0; done < deliverable;) {
            const std::int64_t at = skip + static_cast<std::int64_t>(done);
            const std::uint8_t* sector = kept(firstSector + at / kSectorBytes);
            const std::size_t inSector = static_cast<std::size_t>(at % kSectorBytes);
            const std::size_t part = std::min(deliverable - done, static_cast<std::size_t>(kSectorBytes) - inSector);
            std::memcpy(out.data() + done, sector + inSector, part);
            done += part;
        }
        return out;
    }
    const ByteBuffer bytes = device_.readAside(firstSector, sectors);
    // A short read delivers nothing and keeps nothing.
    if (bytes.size() < static_cast<std::size_t>(sectors * kSectorBytes)) return {};
    std::memcpy(out.data(), bytes.data() + skip, deliverable);
    if (keptSize)
        for (std::int64_t s = 0; s < sectors; ++s) keep(firstSector + s, bytes.data() + s * kSectorBytes);
    return out;
}

}  // namespace vantrel
