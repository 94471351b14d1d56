#include "output/OnePassWriter.h"

#include <algorithm>

#include "disk/Geometry.h"
#include "output/FollowedFileWrites.h"
#include "platform/SystemServices.h"

namespace vantrel {

namespace {

// The part of the piece as a buffer sharing it, joined to the last one where it follows on in
// the piece; bytes from elsewhere (a cluster a follower put together across two pieces, or a
// piece only lent for the call) are copied.
void addPart(std::vector<ByteBuffer>& parts, std::span<const std::uint8_t> part, std::span<const std::uint8_t> piece,
             const ByteBuffer* shared) {
    const auto inPiece = [&](std::span<const std::uint8_t> bytes) {
        return shared && bytes.data() >= piece.data() && bytes.data() + bytes.size() <= piece.data() + piece.size();
    };
    const auto offsetOf = [&](const std::uint8_t* at) { return static_cast<std::size_t>(at - piece.data()); };
    if (!inPiece(part)) {
        parts.emplace_back(std::vector<std::uint8_t>(part.begin(), part.end()));
    } else if (!parts.empty() && inPiece(parts.back().bytes()) &&
               parts.back().bytes().data() + parts.back().size() == part.data()) {
        parts.back() = shared->share(offsetOf(parts.back().bytes().data()), parts.back().size() + part.size());
    } else {
        parts.push_back(shared->share(offsetOf(part.data()), part.size()));
    }
}

}  // namespace

OnePassWriter::~OnePassWriter() {
    if (followedWrites_) followedWrites_->waitUntilDone();
    finisher_.waitForAll();
    for (OpenFile& open : open_) open.file->discard();
    for (HeldPassFile& held : held_) held.file->discard();
}

void OnePassWriter::entryListed(std::int32_t entryIndex, std::int64_t startSector, std::int64_t lengthSectors) {
    if (!hooks_.create) return;
    if (hooks_.follow) {
        const std::int64_t firstByte = startSector * kSectorBytes;
        entryStarts_.insert(std::upper_bound(entryStarts_.begin(), entryStarts_.end(), firstByte), firstByte);
    }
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
    scanned(firstSector, bytes, nullptr, unreadable);
}

void OnePassWriter::pieceScanned(std::int64_t firstSector, const ByteBuffer& bytes,
                                 std::span<const SectorRange> unreadable) {
    scanned(firstSector, bytes.bytes(), &bytes, unreadable);
}

void OnePassWriter::scanned(std::int64_t firstSector, std::span<const std::uint8_t> bytes, const ByteBuffer* shared,
                            std::span<const SectorRange> unreadable) {
    const std::int64_t chunkFirstByte = firstSector * kSectorBytes;
    reportFinished();
    // Files end in the order they are passed over; within a chunk, in the order listed. They
    // are all fed before any record goes: resting a file looks records up by their entry.
    for (OpenFile& open : open_)
        if (!feed(open, chunkFirstByte, bytes, unreadable)) open.ended = true;
    std::erase_if(open_, [](const OpenFile& open) { return open.ended; });
    feedFollowers(chunkFirstByte, bytes, shared, unreadable);
}

void OnePassWriter::holdFromBreak(OpenFile& open, std::int64_t heldFromByte) {
    open.heldFrom = std::clamp(open.firstByte + heldFromByte, open.firstByte, open.endByte);
    if (!hooks_.follow) return;
    // A card has a few files broken at once; a crafted volume could have every file broken
    // and followed, each follower looking at every cluster.
    if (following_.size() >= kMostFollowing) return;
    std::unique_ptr<FragmentFollower> follower = hooks_.follow(open.entryIndex, open.head, heldFromByte);
    if (!follower) return;
    const std::int64_t breakByte = open.firstByte + follower->bytesBeforeBreak();
    if (breakByte > open.endByte) return;
    if (open.nextByte > breakByte) {
        // Written past the break already (the break showed in a later piece): cut back to it.
        if (!open.file->truncate(breakByte - open.firstByte)) return;
        bytesWritten_ -= open.nextByte - breakByte;
        open.nextByte = breakByte;
    }
    open.heldFrom = breakByte;
    if (!followedWrites_) {
        // A thread or two: the reading thread keeps one processor, the files' own writes of
        // the pass another.
        const unsigned processors = platform::processorsToRunOn();
        followedWrites_ = std::make_unique<FollowedFileWrites>(std::clamp(processors / 4, 1u, 2u));
    }
    following_.push_back({open.entryIndex, open.file.get(), std::move(follower), {}, 0});
}

void OnePassWriter::feedFollowers(std::int64_t chunkFirstByte, std::span<const std::uint8_t> bytes,
                                  const ByteBuffer* shared, std::span<const SectorRange> unreadable) {
    if (following_.empty()) {
        entryStarts_.clear();
        return;
    }
    for (Followed& followed : following_) {
        std::vector<ByteBuffer> parts;
        followed.follower->feed(chunkFirstByte, bytes, unreadable, entryStarts_,
                                [&](std::int64_t volumeFirstByte, std::span<const std::uint8_t> part) {
                                    noteTaken(followed, volumeFirstByte, static_cast<std::int64_t>(part.size()));
                                    addPart(parts, part, bytes, shared);
                                    return true;
                                });
        if (!parts.empty()) followedWrites_->write(followed.entryIndex, *followed.file, std::move(parts));
    }
    // A follower that is done keeps only what it wrote, for its file's completion.
    std::erase_if(following_, [this](Followed& followed) {
        if (followed.follower->following()) return false;
        if (!followed.taken.empty()) followedBefore_.emplace(followed.entryIndex, std::move(followed));
        return true;
    });
    const std::int64_t keptFrom = chunkFirstByte + static_cast<std::int64_t>(bytes.size()) - FragmentFollower::kMostClusterBytes;
    entryStarts_.erase(entryStarts_.begin(), std::lower_bound(entryStarts_.begin(), entryStarts_.end(), keptFrom));
}

void OnePassWriter::noteTaken(Followed& followed, std::int64_t volumeFirstByte, std::int64_t byteCount) {
    const std::int64_t firstSector = volumeFirstByte / kSectorBytes;
    const std::int64_t sectors = byteCount / kSectorBytes;
    SectorRange* last = followed.taken.empty() ? nullptr : &followed.taken.back();
    if (last && last->firstSector + last->sectorCount == firstSector)
        last->sectorCount += sectors;
    else
        followed.taken.push_back({firstSector, sectors});
    followed.bytesTaken += byteCount;
    bytesWritten_ += byteCount;
}

void OnePassWriter::stopFollowing(std::int32_t entryIndex) {
    const auto isThat = [&](const Followed& followed) { return followed.entryIndex == entryIndex; };
    if (std::none_of(following_.begin(), following_.end(), isThat) && !followedBefore_.contains(entryIndex)) return;
    // Its file is the caller's again once what was handed over for it is written.
    followedWrites_->waitUntilDone();
    std::erase_if(following_, isThat);
    followedBefore_.erase(entryIndex);
}

bool OnePassWriter::feed(OpenFile& open, std::int64_t chunkFirstByte, std::span<const std::uint8_t> bytes,
                         std::span<const SectorRange> unreadable) {
    const std::int64_t chunkEndByte = chunkFirstByte + static_cast<std::int64_t>(bytes.size());
    // The file's first bytes, for a follower: they come with the file's first piece.
    if (open.nextByte == open.firstByte && chunkFirstByte <= open.firstByte &&
        open.firstByte + static_cast<std::int64_t>(kFileHeadBytes) <= chunkEndByte)
        std::copy_n(bytes.begin() + (open.firstByte - chunkFirstByte), kFileHeadBytes, open.head.begin());
    // Where the pass stops writing this file: its end, or where it is held from (asked until
    // known: a break is final).
    if (!open.heldFrom && hooks_.holdFrom) {
        if (const std::optional<std::int64_t> from = hooks_.holdFrom(open.entryIndex)) holdFromBreak(open, *from);
    }
    const std::int64_t stopByte = open.heldFrom.value_or(open.endByte);
    if (open.nextByte < chunkFirstByte && open.nextByte < stopByte) {
        // Only a chunk that was not handed over could leave a gap; the file cannot be whole.
        leavesOpenFiles(open);
        stopFollowing(open.entryIndex);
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
            stopFollowing(open.entryIndex);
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
                     {}, std::move(open.unreadable)});
}

std::vector<HeldPassFile> OnePassWriter::takeHeldFiles() {
    if (followedWrites_) followedWrites_->waitUntilDone();
    std::vector<HeldPassFile> held = std::move(held_);
    held_.clear();
    // What the followers wrote goes with each file; they follow no more.
    const auto takeOver = [](HeldPassFile& file, Followed& followed) {
        file.followed = std::move(followed.taken);
        file.bytesWritten += followed.bytesTaken;
    };
    for (HeldPassFile& file : held) {
        if (const auto before = followedBefore_.find(file.entryIndex); before != followedBefore_.end()) {
            takeOver(file, before->second);
            followedBefore_.erase(before);
        }
        std::erase_if(following_, [&](Followed& followed) {
            if (followed.entryIndex != file.entryIndex) return false;
            takeOver(file, followed);
            return true;
        });
    }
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
    stopFollowing(open.entryIndex);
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
    if (followedWrites_) followedWrites_->waitUntilDone();
    finishWholeFiles();
    std::vector<std::int32_t> abandoned;
    for (OpenFile& open : open_) {
        stopFollowing(open.entryIndex);
        open.file->discard();
        abandoned.push_back(open.entryIndex);
    }
    open_.clear();
    return abandoned;
}

}  // namespace vantrel
