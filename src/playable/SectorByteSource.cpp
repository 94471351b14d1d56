/*
 * Presents sector extents scattered over a volume as one continuous run of bytes. A read walks the
 * extents in order, turns the byte position into a sector and an offset within it, and copies the
 * wanted part out of whole-sector reads.
 */
#include "playable/SectorByteSource.h"

#include <algorithm>
#include <cstring>

#include "disk/Geometry.h"

namespace vantrel::playable {

SectorByteSource::SectorByteSource(SectorReader& reader, DriveLetter driveLetter, std::vector<SectorRange> extents)
    : reader_(reader), driveLetter_(driveLetter), extents_(std::move(extents)) {
    for (const SectorRange& extent : extents_) sizeBytes_ += extent.sectorCount * kSectorBytes;
}

// Returns fewer bytes than asked for when the range runs past the last extent or a read gives
// nothing; bytes copied before that still count.
std::size_t SectorByteSource::readAt(std::int64_t firstByte, std::span<std::uint8_t> into) {
    std::size_t done = 0;
    std::int64_t extentFirstByte = 0;
    for (const SectorRange& extent : extents_) {
        const std::int64_t extentBytes = extent.sectorCount * kSectorBytes;
        // Repeats within an extent because one read takes at most kSectorsPerChunk sectors; a
        // range crossing into the next extent goes on there.
        while (done < into.size() && firstByte + static_cast<std::int64_t>(done) < extentFirstByte + extentBytes &&
               firstByte + static_cast<std::int64_t>(done) >= extentFirstByte) {
            const std::int64_t inExtent = firstByte + static_cast<std::int64_t>(done) - extentFirstByte;
            const std::int64_t sector = extent.firstSector + inExtent / kSectorBytes;
            const std::int64_t skip = inExtent % kSectorBytes;
            const std::int64_t wanted = std::min<std::int64_t>(static_cast<std::int64_t>(into.size() - done), extentBytes - inExtent);
            // Rounds up to whole sectors, counting the skipped start: with 512-byte sectors, skip
            // 100 and wanted 1000 need 3 sectors.
            const std::int64_t sectors = std::min<std::int64_t>((skip + wanted + kSectorBytes - 1) / kSectorBytes, kSectorsPerChunk);
            const ByteBuffer bytes = reader_.readSectors(driveLetter_, sector, sectors);
            if (bytes.empty()) {
                error_ = "the volume could not be opened";
                return done;
            }
            unreadableSectors_ += reader_.lastReport().unreadableSectors;
            const std::size_t count = static_cast<std::size_t>(std::min<std::int64_t>(wanted, sectors * kSectorBytes - skip));
            std::memcpy(into.data() + done, bytes.data() + skip, count);
            done += count;
        }
        extentFirstByte += extentBytes;
    }
    return done;
}

}  // namespace vantrel::playable
