#include "output/EntryCopier.h"

#include "disk/Geometry.h"

namespace vantrel {

CopyResult copyEntrySectors(SectorReader& reader, DriveLetter driveLetter, std::int64_t startSector,
                            std::int64_t sectorCount, FileSink& sink, const std::function<bool()>& cancelled) {
    CopyResult result;
    const auto isCancelled = [&] {
        if (!cancelled || !cancelled()) return false;
        result.outcome = CopyOutcome::cancelled;
        return true;
    };
    const auto writePiece = [&](const ByteBuffer& piece, std::size_t byteCount) {
        const ReadReport& report = reader.lastReport();
        if (!report.opened) {
            result.outcome = CopyOutcome::cannotOpenVolume;
            return false;
        }
        if (report.unreadableSectors > 0 && result.unreadableSectors == 0)
            result.firstUnreadableSector = report.firstUnreadableSector;
        result.unreadableSectors += report.unreadableSectors;
        if (!sink.write(piece.first(byteCount))) {
            result.outcome = CopyOutcome::writeFailed;
            result.error = sink.error();
            return false;
        }
        result.bytesWritten += static_cast<std::int64_t>(byteCount);
        return true;
    };

    if (sink.failed()) {
        result.outcome = CopyOutcome::writeFailed;
        result.error = sink.error();
        return result;
    }
    const std::int64_t wholeChunks = sectorCount / kSectorsPerChunk;
    const std::int64_t restSectors = sectorCount - wholeChunks * kSectorsPerChunk;
    std::int64_t sector = startSector;
    for (std::int64_t chunk = 0; chunk < wholeChunks; ++chunk, sector += kSectorsPerChunk) {
        if (isCancelled()) return result;
        if (!writePiece(reader.readChunk(driveLetter, sector), kChunkBytes)) return result;
    }
    // The part-chunk is read at its own size: a whole chunk would be read only to be cut.
    if (restSectors > 0) {
        if (isCancelled()) return result;
        writePiece(reader.readSectors(driveLetter, sector, restSectors),
                   static_cast<std::size_t>(restSectors * kSectorBytes));
    }
    return result;
}

CopyResult copyEntryExtents(SectorReader& reader, DriveLetter driveLetter, std::span<const SectorRange> extents,
                            FileSink& sink, const std::function<bool()>& cancelled) {
    CopyResult result;
    for (const SectorRange& extent : extents) {
        const CopyResult part = copyEntrySectors(reader, driveLetter, extent.firstSector, extent.sectorCount, sink,
                                                 cancelled);
        if (part.unreadableSectors > 0 && result.unreadableSectors == 0)
            result.firstUnreadableSector = part.firstUnreadableSector;
        result.unreadableSectors += part.unreadableSectors;
        result.bytesWritten += part.bytesWritten;
        if (!part.ok()) {
            result.outcome = part.outcome;
            result.error = part.error;
            return result;
        }
    }
    return result;
}

CopyResult copyEntryToFile(SectorReader& reader, DriveLetter driveLetter, std::int64_t startSector,
                           std::int64_t sectorCount, const std::filesystem::path& path,
                           const std::function<bool()>& cancelled) {
    const SectorRange extent{startSector, sectorCount};
    return copyEntryToFile(reader, driveLetter, std::span<const SectorRange>(&extent, 1), path, cancelled);
}

namespace {

CopyResult copyIntoNewFile(SectorReader& reader, DriveLetter driveLetter, std::span<const SectorRange> extents,
                           FileSink& sink, const std::function<bool()>& cancelled) {
    CopyResult result = copyEntryExtents(reader, driveLetter, extents, sink, cancelled);
    if (!result.ok()) {
        sink.discard();
    } else if (!sink.close()) {
        result.outcome = CopyOutcome::writeFailed;
        result.error = sink.error();
    } else {
        result.savedPath = sink.finishedPath();
    }
    result.partialRemoved = sink.partialRemoved();
    return result;
}

}  // namespace

CopyResult copyEntryToFile(SectorReader& reader, DriveLetter driveLetter, std::span<const SectorRange> extents,
                           const std::filesystem::path& path, const std::function<bool()>& cancelled) {
    FileSink sink(path);
    return copyIntoNewFile(reader, driveLetter, extents, sink, cancelled);
}

CopyResult copyEntryToFile(SectorReader& reader, DriveLetter driveLetter, std::span<const SectorRange> extents,
                           const std::shared_ptr<const platform::OpenFolder>& folder, const std::string& name,
                           const std::function<bool()>& cancelled) {
    FileSink sink(folder, name);
    return copyIntoNewFile(reader, driveLetter, extents, sink, cancelled);
}

}  // namespace vantrel
