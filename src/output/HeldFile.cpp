#include "output/HeldFile.h"

#include <algorithm>

#include "disk/Geometry.h"

namespace vantrel {

std::int64_t heldBytesKept(const HeldPassFile& held, std::span<const SectorRange> extents) {
    if (extents.empty() || extents.front().firstSector != held.startSector) return 0;
    return std::min(held.bytesWritten, extents.front().sectorCount * kSectorBytes);
}

CopyResult completeHeldFile(HeldPassFile& held, std::span<const SectorRange> extents, SectorReader& reader,
                            SectorReader::ChunkCursor& device) {
    CopyResult result;
    const auto noteUnreadable = [&](std::int64_t firstSector, std::int64_t sectorCount) {
        if (sectorCount <= 0) return;
        if (result.unreadableSectors == 0) result.firstUnreadableSector = firstSector;
        result.unreadableSectors += sectorCount;
    };
    const auto writeFailed = [&] {
        result.outcome = CopyOutcome::writeFailed;
        result.error = held.file->error();
        return result;
    };

    const std::int64_t kept = heldBytesKept(held, extents);
    if (kept < held.bytesWritten && !held.file->truncate(kept)) return writeFailed();
    held.bytesWritten = kept;
    // A sector kept in part is read again below, and counted there.
    const std::int64_t keptEndSector = held.startSector + kept / kSectorBytes;
    for (const SectorRange& range : held.unreadable)
        noteUnreadable(range.firstSector, std::min(range.firstSector + range.sectorCount, keptEndSector) - range.firstSector);

    // The file's bytes from kept on, extent by extent, each read at most a chunk at a time.
    std::int64_t extentFirstByte = 0;  // of the file
    for (const SectorRange& extent : extents) {
        const std::int64_t extentBytes = extent.sectorCount * kSectorBytes;
        std::int64_t from = std::max<std::int64_t>(kept - extentFirstByte, 0);  // inside the extent
        while (from < extentBytes) {
            const std::int64_t firstSector = extent.firstSector + from / kSectorBytes;
            const std::int64_t skip = from % kSectorBytes;
            const std::int64_t sectors =
                std::min(extent.sectorCount - from / kSectorBytes, static_cast<std::int64_t>(kSectorsPerChunk));
            const ByteBuffer bytes = device.readAside(firstSector, sectors);
            const ReadReport& report = reader.lastReport();
            if (bytes.empty() || !report.opened) {
                result.outcome = CopyOutcome::cannotOpenVolume;
                return result;
            }
            for (const SectorRange& range : report.unreadableRanges) noteUnreadable(range.firstSector, range.sectorCount);
            const std::size_t count = static_cast<std::size_t>(sectors * kSectorBytes - skip);
            if (!held.file->write(bytes.slice(static_cast<std::size_t>(skip), count))) return writeFailed();
            result.bytesWritten += static_cast<std::int64_t>(count);
            held.bytesWritten += static_cast<std::int64_t>(count);
            from += static_cast<std::int64_t>(count);
        }
        extentFirstByte += extentBytes;
    }
    return result;
}

}  // namespace vantrel
