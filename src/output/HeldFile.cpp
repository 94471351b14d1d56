#include "output/HeldFile.h"

#include <algorithm>
#include <vector>

#include "disk/Geometry.h"

namespace vantrel {

namespace {

std::int64_t followedBytesOf(const HeldPassFile& held) {
    std::int64_t bytes = 0;
    for (const SectorRange& range : held.followed) bytes += range.sectorCount * kSectorBytes;
    return bytes;
}

}  // namespace

std::int64_t heldBytesKept(const HeldPassFile& held, std::span<const SectorRange> extents) {
    // What the pass wrote, as pieces of the volume in file order: the bytes as found from the
    // entry's first sector, then the sectors followed.
    const std::int64_t followedBytes = followedBytesOf(held);
    struct Piece {
        std::int64_t physicalFirstByte;
        std::int64_t byteCount;
    };
    std::vector<Piece> written{{held.startSector * kSectorBytes, held.bytesWritten - followedBytes}};
    for (const SectorRange& range : held.followed)
        written.push_back({range.firstSector * kSectorBytes, range.sectorCount * kSectorBytes});

    // The longest start the written pieces and the extents agree on, byte for byte of the
    // volume.
    std::int64_t kept = 0;
    std::size_t extent = 0;
    std::int64_t extentUsed = 0;  // bytes of extents[extent] before kept
    for (const Piece& piece : written) {
        std::int64_t pieceUsed = 0;
        while (pieceUsed < piece.byteCount) {
            if (extent == extents.size()) return kept;
            const std::int64_t extentBytes = extents[extent].sectorCount * kSectorBytes;
            if (extentUsed == extentBytes) {
                ++extent;
                extentUsed = 0;
                continue;
            }
            if (extents[extent].firstSector * kSectorBytes + extentUsed != piece.physicalFirstByte + pieceUsed) return kept;
            const std::int64_t step = std::min(piece.byteCount - pieceUsed, extentBytes - extentUsed);
            kept += step;
            pieceUsed += step;
            extentUsed += step;
        }
    }
    return kept;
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
    // Only sectors as found can be unreadable ones: a follower takes none.
    const std::int64_t asFoundBytes = held.bytesWritten - followedBytesOf(held);
    if (kept < held.bytesWritten && !held.file->truncate(kept)) return writeFailed();
    held.bytesWritten = kept;
    held.followed.clear();
    // A sector kept in part is read again below, and counted there.
    const std::int64_t keptEndSector = held.startSector + std::min(kept, asFoundBytes) / kSectorBytes;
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
