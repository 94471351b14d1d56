#include "output/OnePassWriter.h"

#include <algorithm>

#include "disk/Geometry.h"

namespace vantrel {

OnePassWriter::~OnePassWriter() {
    finisher_.waitForAll();
    for (OpenFile& open : open_) open.file->discard();
}

void OnePassWriter::entryListed(std::int32_t entryIndex, std::int64_t startSector, std::int64_t lengthSectors) {
    if (!hooks_.create) return;
    std::unique_ptr<PassFile> file = hooks_.create(entryIndex);
    if (!file) return;
    OpenFile open{entryIndex, startSector * kSectorBytes, (startSector + lengthSectors) * kSectorBytes,
                  startSector * kSectorBytes, 0, -1, std::move(file)};
    if (!open.file->created()) {
        end(open, PassFileEnd::Kind::writeFailed, open.file->error(), false);
        return;
    }
    open_.push_back(std::move(open));
}

void OnePassWriter::bytesScanned(std::int64_t firstSector, std::span<const std::uint8_t> bytes,
                                 std::span<const SectorRange> unreadable) {
    const std::int64_t chunkFirstByte = firstSector * kSectorBytes;
    reportFinished();
    // Files end in the order they are passed over; within a chunk, in the order listed.
    std::erase_if(open_, [&](OpenFile& open) { return !feed(open, chunkFirstByte, bytes, unreadable); });
}

bool OnePassWriter::feed(OpenFile& open, std::int64_t chunkFirstByte, std::span<const std::uint8_t> bytes,
                         std::span<const SectorRange> unreadable) {
    const std::int64_t chunkEndByte = chunkFirstByte + static_cast<std::int64_t>(bytes.size());
    if (open.nextByte < chunkFirstByte) {
        // Only a chunk that was not handed over could leave a gap; the file cannot be whole.
        open.file->discard();
        end(open, PassFileEnd::Kind::writeFailed, "the scan skipped part of it", true);
        return false;
    }
    const std::int64_t from = open.nextByte;
    const std::int64_t to = std::min(open.endByte, chunkEndByte);
    if (from < to) {
        const auto part = bytes.subspan(static_cast<std::size_t>(from - chunkFirstByte), static_cast<std::size_t>(to - from));
        if (!open.file->write(part)) {
            const std::string reason = open.file->error();
            open.file->discard();
            end(open, PassFileEnd::Kind::writeFailed, reason, true);
            return false;
        }
        open.nextByte = to;
        bytesWritten_ += to - from;
        for (const SectorRange& range : unreadable) {
            const std::int64_t first = std::max(range.firstSector, from / kSectorBytes);
            const std::int64_t last = std::min(range.firstSector + range.sectorCount, to / kSectorBytes);
            if (first >= last) continue;
            if (open.unreadableSectors == 0) open.firstUnreadableSector = first;
            open.unreadableSectors += last - first;
        }
    }
    if (open.nextByte < open.endByte) return true;

    if (hooks_.keep && !hooks_.keep(open.entryIndex)) {
        open.file->discard();
        end(open, PassFileEnd::Kind::leftOut, "", true);
        return false;
    }
    PassFile* const file = open.file.get();
    finishing_.push_back(std::move(open));
    finisher_.handOver([file] { return file->finish(); });
    return false;
}

void OnePassWriter::reportFinished() {
    for (const bool saved : finisher_.takeFinished()) {
        OpenFile open = std::move(finishing_.front());
        finishing_.pop_front();
        if (!saved) {
            end(open, PassFileEnd::Kind::writeFailed, open.file->error(), true);
            continue;
        }
        ++filesSaved_;
        end(open, PassFileEnd::Kind::saved, "", false);
    }
}

void OnePassWriter::finishWholeFiles() {
    finisher_.waitForAll();
    reportFinished();
}

void OnePassWriter::end(OpenFile& open, PassFileEnd::Kind kind, const std::string& error, bool partialRemoved) {
    if (!hooks_.ended) return;
    PassFileEnd ended;
    ended.entryIndex = open.entryIndex;
    ended.kind = kind;
    ended.error = error;
    ended.partialRemoved = partialRemoved;
    if (kind == PassFileEnd::Kind::saved) ended.fileName = open.file->savedName();
    ended.sectorCount = (open.endByte - open.firstByte) / kSectorBytes;
    ended.unreadableSectors = open.unreadableSectors;
    ended.firstUnreadableSector = open.firstUnreadableSector;
    hooks_.ended(ended);
}

std::vector<std::int32_t> OnePassWriter::abandonOpenFiles() {
    finishWholeFiles();
    std::vector<std::int32_t> abandoned;
    for (OpenFile& open : open_) {
        open.file->discard();
        abandoned.push_back(open.entryIndex);
    }
    open_.clear();
    return abandoned;
}

}  // namespace vantrel
