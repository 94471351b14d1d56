#pragma once
// What a reader of the scan's own chunks learns from the scan: every entry as it is listed,
// and every chunk after its sector loop, in rising order. A listener that writes files from
// these chunks (the one-pass recovery) reads nothing itself: an entry always begins in the
// chunk in which it is listed, so each of its bytes is in that chunk or in a later one.

#include <cstdint>
#include <span>

#include "disk/SectorReader.h"

namespace vantrel {

class ScanPassListener {
public:
    virtual ~ScanPassListener() = default;

    // The entry just added to the list at entryIndex.
    virtual void entryListed(std::int32_t entryIndex, std::int64_t startSector, std::int64_t lengthSectors) = 0;
    // The chunk's bytes that lie on the volume, from firstSector on; unreadable: the sectors
    // among them that the device failed and that hold zeros.
    virtual void chunkScanned(std::int64_t firstSector, std::span<const std::uint8_t> bytes,
                              std::span<const SectorRange> unreadable) = 0;
};

}  // namespace vantrel
