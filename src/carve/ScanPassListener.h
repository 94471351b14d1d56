#pragma once
// What a reader of the scan's own bytes learns from the scan: every entry as it is listed,
// and every piece of the volume once its sectors were tested, in rising order and without a
// gap. A listener that writes files from these bytes (the one-pass recovery) reads nothing
// itself: an entry is listed before the piece that holds its first sector is handed on, so
// each of its bytes comes in that piece or in a later one.

#include <cstdint>
#include <span>

#include "disk/SectorReader.h"

namespace vantrel {

class ScanPassListener {
public:
    virtual ~ScanPassListener() = default;

    // The entry just added to the list at entryIndex.
    virtual void entryListed(std::int32_t entryIndex, std::int64_t startSector, std::int64_t lengthSectors) = 0;
    // Bytes of the volume from firstSector on (never past its end); unreadable: the sectors
    // among them that the device failed and that hold zeros. Only valid during the call.
    virtual void bytesScanned(std::int64_t firstSector, std::span<const std::uint8_t> bytes,
                              std::span<const SectorRange> unreadable) = 0;
    // The same bytes as a buffer that shares the piece (no copy), which a listener may keep
    // past the call, to work on it on another thread; the reader then reads the next pieces
    // into other buffers. By default they are heard as bytesScanned.
    virtual void pieceScanned(std::int64_t firstSector, const ByteBuffer& bytes,
                              std::span<const SectorRange> unreadable) {
        bytesScanned(firstSector, bytes.bytes(), unreadable);
    }
};

}  // namespace vantrel
