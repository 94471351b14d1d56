#include "output/OnePassWriter.h"

#include <algorithm>

#include "disk/Geometry.h"

namespace vantrel {

OnePassWriter::~OnePassWriter() {
    finisher_.waitForAll();
    for (OpenFile& open : open_) open.file->discard();
    for (HeldPassFile& held : held_) held.file->discard();
}

void OnePassWriter::entryListed(std::int32_t entryIndex, std::int64_t startSector, std::int64_t lengthSectors) {
    if (!hooks_.create) return;
    makeRoomForOneMore();
    std::unique_ptr<PassFile> file = hooks_.create(entryIndex);
    if (!file) return;
    OpenFile open{entryIndex, startSector * kSectorBytes, (startSector + lengthSectors) * kSectorBytes,
                  startSector * kSectorBytes, 0, -1, std::move(file), true, false, {}, {}};
    if (!open.file->created()) {
        end(open, PassFileEnd::Kind::writeFailed, open.file->error(), false);
        return;
    }
    ++openCount_;
    openedOrder_.push_back(entryIndex);
    open_.push_back(std::move(open));
}

void OnePassWriter::makeRoomForOneMore() {
    if (hooks_.mostOpenFiles == 0) return;
    while (openCount_ >= hooks_.mostOpenFiles && !openedOrder_.empty()) {
        const std::int32_t entry = openedOrder_.front();
        openedOrder_.pop_front();
        // open_ is in listing order, which is entry order.
        const auto found = std::lower_bound(open_.begin(), open_.end(), entry,
                                            [](const OpenFile& open, std::int32_t wanted) { return open.entryIndex < wanted; });
        if (found == open_.end() || found->entryIndex != entry || !found->open || found->ended) continue;
        found->file->rest();
        found->open = false;
        --openCount_;
    }
}

void OnePassWriter::leavesOpenFiles(OpenFile& open) {
    if (open.open) --openCount_;
    open.open = false;
    open.ended = true;
}

void OnePassWriter::bytesScanned(std::int64_t firstSector, std::span<const std::uint8_t> bytes,
                                 std::span<const SectorRange> unreadable) {
    const std::int64_t chunkFirstByte = firstSector * kSectorBytes;
    reportFinished();
    // Files end in the order they are passed over; within a chunk, in the order listed. They
    // are all fed before any record goes: resting a file looks records up by their entry.
    for (OpenFile& open : open_)
        if (!feed(open, chunkFirstByte, bytes, unreadable)) open.ended = true;
    std::erase_if(open_, [](const OpenFile& open) { return open.ended; });
}

bool OnePassWriter::feed(OpenFile& open, std::int64_t chunkFirstByte, std::span<const std::uint8_t> bytes,
                         std::span<const SectorRange> unreadable) {
    const std::int64_t chunkEndByte = chunkFirstByte + static_cast<std::int64_t>(bytes.size());
    // Where the pass stops writing this file: its end, or where it is held from (asked until
    // known: a break is final).
    if (!open.heldFrom && hooks_.holdFrom) {
        if (const std::optional<std::int64_t> from = hooks_.holdFrom(open.entryIndex))
            open.heldFrom = std::clamp(open.firstByte + *from, open.firstByte, open.endByte);
    }
    const std::int64_t stopByte = open.heldFrom.value_or(open.endByte);
    if (open.nextByte < chunkFirstByte && open.nextByte < stopByte) {
        // Only a chunk that was not handed over could leave a gap; the file cannot be whole.
        leavesOpenFiles(open);
        open.file->discard();
        end(open, PassFileEnd::Kind::writeFailed, "the scan skipped part of it", true);
        return false;
    }
    const std::int64_t from = open.nextByte;
    const std::int64_t to = std::min(stopByte, chunkEndByte);
    if (from < to) {
        if (!open.open) {
            makeRoomForOneMore();
            open.open = true;  // the write opens it again
            ++openCount_;
            openedOrder_.push_back(open.entryIndex);
        }
        const auto part = bytes.subspan(static_cast<std::size_t>(from - chunkFirstByte), static_cast<std::size_t>(to - from));
        if (!open.file->write(part)) {
            const std::string reason = open.file->error();
            leavesOpenFiles(open);
            open.file->discard();
            end(open, PassFileEnd::Kind::writeFailed, reason, true);
            return false;
        }
        open.nextByte = to;
        bytesWritten_ += to - from;
        for (const SectorRange& range : unreadable) {
            const std::int64_t first = std::max(range.firstSector, from / kSectorBytes);
            // A held file may stop inside a sector; that sector is written, in part.
            const std::int64_t last =
                std::min(range.firstSector + range.sectorCount, (to + kSectorBytes - 1) / kSectorBytes);
            if (first >= last) continue;
            if (open.unreadableSectors == 0) open.firstUnreadableSector = first;
            open.unreadableSectors += last - first;
            open.unreadable.push_back({first, last - first});
        }
    }
    if (open.heldFrom) {
        // Held from a break, the file waits for the scan to pass its end as found: a stop
        // before that removes it as a file still being written, as any other.
        if (chunkEndByte < open.endByte) {
            if (open.nextByte >= stopByte && open.open) {
                open.file->rest();
                open.open = false;
                --openCount_;
            }
            return true;
        }
        hold(open);
        return false;
    }
    if (open.nextByte < open.endByte) return true;

    leavesOpenFiles(open);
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

void OnePassWriter::hold(OpenFile& open) {
    // Held files wait for the scan's end, however many there are: none keeps a handle.
    if (open.open) open.file->rest();
    leavesOpenFiles(open);
    held_.push_back({open.entryIndex, std::move(open.file), open.firstByte / kSectorBytes, open.nextByte - open.firstByte,
                     std::move(open.unreadable)});
}

std::vector<HeldPassFile> OnePassWriter::takeHeldFiles() {
    std::vector<HeldPassFile> held = std::move(held_);
    held_.clear();
    std::stable_sort(held.begin(), held.end(),
                     [](const HeldPassFile& a, const HeldPassFile& b) { return a.entryIndex < b.entryIndex; });
    return held;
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
