#include "carve/AviCarver.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "carve/AviRules.h"
#include "carve/FourCc.h"
#include "carve/MostlyRisingQueue.h"
#include "carve/MoviContentWalk.h"
#include "carve/VideoFacts.h"
#include "disk/Geometry.h"

namespace vantrel {
namespace {

// A walk starts as if it had just stepped over a chunk of size 0 whose size field stood at
// byte 8: its first step examines byte 16, the size field of the first chunk after the RIFF
// header ("RIFF", size, form type).
constexpr std::int64_t kFirstSizeFieldOffset = 8;
// The chunk is filled and tested in pieces of this size: small enough that a piece is still
// in the processor's cache (L2 is 512 KiB to 2 MiB on current machines) when its sectors are
// tested, large enough that a read per piece costs little.
constexpr std::size_t kScanPieceBytes = 256 * 1024;
constexpr std::int32_t kSectorsPerRun = 64;  // sector tests between looks at the pump

// A walk through tens of GiB of 16-byte chunks makes more steps than 32 bits count; only
// "more than two" matters, so the count stops at its largest value.
std::int32_t addSteps(std::int32_t steps, std::int64_t more) {
    return static_cast<std::int32_t>(std::min<std::int64_t>(steps + more, std::numeric_limits<std::int32_t>::max()));
}

struct ContentMeasure {
    std::int64_t endByte = 0;
    std::int64_t frames = 0;
    bool cutByStop = false;  // the walk was ended by a stop before its end was found
    bool volumeUnreadable = false;  // a block came back empty: the content ends there for us
};

// Walks the content of a movi list whose size was never written, block by block, to where
// its chunks end. volumeEndByte < 0: not known. With a memory, a walk that meets the first
// header of a sector where an earlier content walk passed ends at once with what that one
// found, and the first header of every sector it enters is remembered. keepGoing is asked at
// every sector the walk enters; a walk it ends is cut, and nothing of it is remembered.
ContentMeasure measureMoviByContent(std::int64_t contentFirstByte, std::int64_t volumeEndByte,
                                    const std::function<ByteBuffer(std::int64_t sector)>& readBlock,
                                    WalkMemory* memory, const std::function<bool()>& keepGoing) {
    MoviContentWalk walk = MoviContentWalk::measuring(contentFirstByte, volumeEndByte);
    WalkMemory::Trail<WalkMemory::ContentPassed> noMemory;
    WalkMemory::Trail<WalkMemory::ContentPassed>& trail = memory != nullptr ? memory->contentTrailScratch() : noMemory;
    trail.passed.clear();
    trail.placesAsked = 0;
    std::optional<ContentMeasure> joined;
    ByteBuffer block;
    std::int64_t blockFirstByte = 0;
    std::int64_t sectorLookedAt = -1;
    bool contentUnreadable = false;
    while (!walk.finished()) {
        const std::int64_t sector = walk.headerByte() / kSectorBytes;
        if (sector != sectorLookedAt && keepGoing && !keepGoing()) return {walk.headerByte(), walk.frames(), true};
        if (memory != nullptr && sector != sectorLookedAt) {
            sectorLookedAt = sector;
            if (const WalkMemory::ContentRest* rest = memory->meetContent({walk.headerByte(), walk.frames()}, trail)) {
                joined = ContentMeasure{rest->endByte, walk.frames() + rest->frames};
                break;
            }
        }
        const std::int64_t needed = walk.neededByte();
        if (block.empty() || needed < blockFirstByte || needed >= blockFirstByte + static_cast<std::int64_t>(block.size())) {
            block = ByteBuffer();
            block = readBlock(needed / kSectorBytes);
            if (block.empty()) {
                walk.endHere();  // the device delivers nothing more: the content ends for us here
                contentUnreadable = true;
                break;
            }
            blockFirstByte = needed / kSectorBytes * kSectorBytes;
        }
        sectorLookedAt = sector;
        // Paused at every sector, so that each sector is looked at in the memory and for a stop.
        walk.feed(blockFirstByte, block.bytes(), (sector + 1) * kSectorBytes);
    }
    const ContentMeasure measure =
        joined ? *joined : ContentMeasure{walk.headerByte(), walk.frames(), false, contentUnreadable};
    for (const WalkMemory::ContentPassed& place : trail.passed)
        memory->rememberContent(place.headerByte, {measure.endByte, measure.frames - place.framesBefore});
    trail.passed.clear();
    return measure;
}

// A movi list of known size whose content lies in the block at hand and holds a few chunks
// only is walked here, by the step that found it: the verdict of its file then waits for no
// walk of its own. Where every sector holds such a list (each chunk a list of one frame), those
// walks, made along with the scan, would cost more than all the rest of it. A longer list is
// left to the walks along with the scan, which join where lists share their chunks; trying
// it costs at most these few chunk headers.
constexpr int kMostChunksWalkedAtOnce = 4;

void walkShortContent(WalkedList& list, std::span<const std::uint8_t> block, std::int64_t blockFirstByte) {
    if (list.endByte > blockFirstByte + static_cast<std::int64_t>(block.size())) return;
    MoviContentWalk walk = MoviContentWalk::bounded(list.contentFirstByte, list.endByte);
    for (int chunk = 0; chunk < kMostChunksWalkedAtOnce && !walk.finished(); ++chunk)
        walk.feed(blockFirstByte, block, walk.headerByte() + 1);  // a chunk at a time
    if (!walk.finished()) return;
    list.contentWalked = true;
    list.frames = walk.frames();
    if (walk.outcome() == MoviContentWalk::Outcome::broken)
        list.brokenAtOffset = static_cast<std::int32_t>(walk.headerByte() - list.contentFirstByte);
}

// A header list's content as the blocks of the scan hold it, fetched a block at a time: its
// facts lie in a few chunk headers and fields, and copying the whole list (up to 64 KiB) for
// each hit would cost a volume with a hit in every sector tens of KiB per sector.
class HeaderListInBlocks final : public HeaderListContent {
public:
    HeaderListInBlocks(WalkBlockSource& blocks, std::int64_t firstByte, std::size_t size)
        : blocks_(blocks), firstByte_(firstByte), size_(size) {}
    std::size_t size() const override { return size_; }
    std::span<const std::uint8_t> bytes(std::size_t offset, std::size_t length) override {
        if (offset >= size_) return {};
        length = std::min(length, size_ - offset);
        const std::int64_t first = firstByte_ + static_cast<std::int64_t>(offset);
        const auto held = [&] {
            return first >= heldFirstByte_ &&
                   first + static_cast<std::int64_t>(length) <= heldFirstByte_ + static_cast<std::int64_t>(held_.size());
        };
        if (!held()) {
            const std::int64_t sector = first / kSectorBytes;
            held_ = ByteBuffer();
            ++version_;
            held_ = blocks_.block(sector);
            heldFirstByte_ = sector * kSectorBytes;
            // A block holds the few bytes asked for from its first sector on, unless the
            // volume could not be read: then the content ends here.
            if (!held()) return {};
        }
        return held_.slice(static_cast<std::size_t>(first - heldFirstByte_), length);
    }
    std::span<const std::uint8_t> bytesAtHand(std::size_t offset, std::size_t least) override {
        const std::span<const std::uint8_t> asked = bytes(offset, least);
        if (asked.size() < least) return asked;
        // The rest of the block held, as far as the content goes.
        return held_.slice(static_cast<std::size_t>(firstByte_ + static_cast<std::int64_t>(offset) - heldFirstByte_),
                           size_ - offset);
    }

private:
    WalkBlockSource& blocks_;
    std::int64_t firstByte_;
    std::size_t size_;
    ByteBuffer held_;
    std::int64_t heldFirstByte_ = 0;
};

// The lists of a walk from its list number first on: its own lists, then those of its tail.
// Past its own, the tail's node holds the lists the walk gave up to it (see ChunkWalk::result).
ListRef listsOfWalkFrom(const AviWalk& walk, std::uint32_t first) {
    const std::size_t ownCount = walk.sharedOwn ? walk.sharedOwn->own.size() : walk.own.size();
    if (first < ownCount) return listsFrom(walk.sharedOwn, first);  // such places make the node shared
    if (first == ownCount || !walk.tail.node) return walk.tail;
    return {walk.tail.node, walk.tail.first + static_cast<std::uint32_t>(first - ownCount)};
}

}  // namespace

// One top-level walk, made step by step, so that the walks of the hits in a piece can go on
// together, the one furthest behind first. It stands at the place of its next step (the size
// field it examines next) until it is finished.
class ChunkWalk {
public:
    // passedStorage, listsStorage: vectors to keep the places and the lists passed in, whose
    // room is reused.
    ChunkWalk(std::int64_t startSector, std::int64_t totalSectors, WalkMemory* memory,
              std::vector<WalkMemory::Passed> passedStorage, std::vector<WalkedList> listsStorage)
        : startSector_(startSector), startByte_(startSector * kSectorBytes), totalSectors_(totalSectors),
          volumeEndByte_(totalSectors > 0 ? totalSectors * kSectorBytes : -1), memory_(memory),
          lists_(std::move(listsStorage)), trail_{std::move(passedStorage)} {
        lists_.clear();
        trail_.passed.clear();
        standAtNextPlace();
    }
    std::vector<WalkMemory::Passed> takePassedStorage() { return std::move(trail_.passed); }

    bool finished() const { return finished_; }
    const WalkMemory::Place& place() const { return place_; }
    // Whether walks that stand at the same place go on alike: only once the walk has read its
    // header and learnt what kind of walk it is (whether it follows continuation parts).
    bool joinable() const { return kindKnown_; }

    // The block the last steps read, kept while one walk makes steps in a row: where chunks
    // are a few bytes long, a walk makes dozens of steps in a sector. Let go of between walks,
    // so that no block waiting in the queue keeps a read's storage from being used again.
    struct HeldBlock {
        ByteBuffer block;
        std::int64_t sector = -1;
    };
    // Makes steps from the place where it stands, each standing at the next place unless the
    // walk ended, while the place stands before untilKey (at least one step, once the walk
    // knows its kind). A stop (keepGoing false) cuts it.
    // A walk not started yet first reads its header: where the place it then stands at is
    // untilKey or past it, it makes no step, and goes on as a rider of the walk that stands there
    // already or meets the memory at its first step. On a volume with a header in every sector
    // whose first chunk lies on the path of an earlier one, each hit's walk then passes nothing
    // of its own.
    void stepWhileBefore(std::uint64_t untilKey, const std::function<ByteBuffer(std::int64_t sector)>& readBlock,
                         const std::function<bool()>& keepGoing, HeldBlock& held) {
        if (!headerRead_) {
            learnKind(readBlock, held);
            if (kindKnown_ && place_.key() >= untilKey) return;
        }
        // In one loop with the step itself: where chunks are a few bytes long, a walk makes
        // dozens of steps in a sector, and a call for each costs as much as the step.
        do {
            if (!stepOverPlainChunks(held, untilKey)) step(readBlock, keepGoing, held);
        } while (!finished_ && place_.key() < untilKey);
        // A walk that lands past the others would wait in the queue for its turn: it asks where
        // it stands now, as its next step would first, and most often meets the memory there.
        if (!finished_ && memory_ != nullptr) enterPlace(keepGoing);
    }
    // Ends this walk where it stands, as a rider of host, which stands at the same place: it
    // goes on as host goes on from here.
    void rideOn(std::size_t host, ChunkWalk& hostWalk) {
        finished_ = true;
        host_ = host;
        hostStepsAtJoin_ = hostWalk.steps_;
        hostListsAtJoin_ = static_cast<std::uint32_t>(hostWalk.lists_.size());
        hostWalk.sharedFromList_ = std::min(hostWalk.sharedFromList_, hostListsAtJoin_);
    }
    std::optional<std::size_t> host() const { return host_; }
    // The result of a walk that ended on its own, or of a rider once its host's result is known.
    AviWalk result(const AviWalk* hostResult);

private:
    // Reads the header's block and learns from its form type whether the walk follows
    // continuation parts, which is part of the place it stands at. A header that cannot be
    // read leaves the kind unknown: the first step, over the same block, ends the walk.
    void learnKind(const std::function<ByteBuffer(std::int64_t sector)>& readBlock, HeldBlock& held) {
        headerRead_ = true;
        if (held.sector != startSector_) {
            held.block = ByteBuffer();  // first, so the reader can reuse its storage
            held.block = readBlock(startSector_);
            held.sector = startSector_;
        }
        kindKnown_ = !held.block.empty();
        followsContinuations_ = walkFollowsContinuations(fourAt(held.block.bytes(), kFormTypeOffset));
        place_.followsContinuations = followsContinuations_;
    }
    // What a step does first where it stands: in a sector it did not stand in before, asks
    // keepGoing, then the memory. Whether the walk goes on (a stop cut it, or it joined the
    // memory).
    bool enterPlace(const std::function<bool()>& keepGoing);
    // Makes the step at the place where it stands, and stands at the next place unless the
    // walk ended.
    void step(const std::function<ByteBuffer(std::int64_t sector)>& readBlock,
              const std::function<bool()>& keepGoing, HeldBlock& held);
    // Makes the steps that step would make over chunks that pass no list ("JUNK" and "idx1"
    // of 8 bytes or more, found where the previous chunk's data ended) whose headers the held
    // block holds, in sectors where the walk was asked about already (the memory, a stop),
    // while the place stands before untilKey. Any other chunk is left to step. Returns whether
    // it made a step; where it makes none it does nothing.
    bool stepOverPlainChunks(const HeldBlock& held, std::uint64_t untilKey) {
        if (held.block.empty()) return false;
        // Where the memory was not asked in this sector (at the walk's first place, which no
        // other walk can join), step asks it at the next place.
        if (memory_ != nullptr && sectorLookedUp_ != sectorAskedToGoOn_) return false;
        // The size fields this loop may read: in the sector asked about, with their ids in the
        // held block's first sector (the block step reads), the whole header inside the block.
        const std::int64_t blockFirstByte = held.sector * kSectorBytes;
        const std::int64_t lowest = std::max(sectorAskedToGoOn_ * kSectorBytes, blockFirstByte + 4);
        const std::int64_t beyond =
            std::min({(sectorAskedToGoOn_ + 1) * kSectorBytes, blockFirstByte + kSectorBytes + 4,
                      blockFirstByte + static_cast<std::int64_t>(held.block.size()) - 3});
        std::int64_t sizeFieldByte = startByte_ + offset_;
        std::int32_t stepsMade = 0;  // a few dozen at most: chunks here are 16 bytes or more
        std::int64_t size = 0;
        bool afterOddSize = place_.afterOddSize;
        while (sizeFieldByte >= lowest && sizeFieldByte < beyond) {
            const auto idPosition = static_cast<std::size_t>(sizeFieldByte - 4 - blockFirstByte);
            const StepHeader header = stepHeaderAt(held.block.bytes(), idPosition, followsContinuations_, afterOddSize);
            if (!passesNoList(header)) break;
            size = header.sizeBytes;
            afterOddSize = size % 2 == 1;
            sizeFieldByte = nextSizeFieldByte(sizeFieldByte, size);
            ++stepsMade;
            const WalkMemory::Place next{sizeFieldByte, size % 2 == 1, followsContinuations_};
            if (next.key() >= untilKey) break;
        }
        if (stepsMade == 0) return false;
        sizeBytes_ = size;
        offset_ = sizeFieldByte - startByte_;
        steps_ = addSteps(steps_, stepsMade);
        place_ = {sizeFieldByte, sizeBytes_ % 2 == 1, followsContinuations_};
        return true;
    }
    // A step over such a chunk records nothing and goes on: all that step would do.
    static bool passesNoList(const StepHeader& header) {
        return header.followed && !header.padByteSkipped && (header.id == kJunkId || header.id == kIndexId) &&
               !walkEndsAtSize(header.sizeBytes);
    }
    void standAtNextPlace() {
        const std::int64_t steppedSize = sizeBytes_;
        offset_ = nextSizeFieldByte(offset_, steppedSize);
        steps_ = addSteps(steps_, 1);
        place_ = {startByte_ + offset_, steppedSize % 2 == 1, followsContinuations_};
    }
    void cut() {
        finished_ = true;
        cutByStop_ = true;
    }
    // The walk joined another where it stands, from the memory or as a rider: it ends where
    // that one ended, moreSteps further, past the lists that one passed from here on.
    void takeRest(std::int64_t endByte, std::int64_t moreSteps, ListRef lists) {
        offset_ = endByte - startByte_;
        steps_ = addSteps(steps_, moreSteps);
        joined_ = std::move(lists);
    }

    std::int64_t startSector_;
    std::int64_t startByte_;
    std::int64_t totalSectors_;
    std::int64_t volumeEndByte_;
    WalkMemory* memory_;
    std::int64_t offset_ = kFirstSizeFieldOffset;  // of the size field of the chunk examined
    std::int64_t sizeBytes_ = 0;
    std::int32_t steps_ = 0;
    bool followsContinuations_ = false;  // known once the header was read
    bool headerRead_ = false;
    bool kindKnown_ = false;
    bool finished_ = false;
    bool cutByStop_ = false;
    bool volumeUnreadable_ = false;
    WalkMemory::Place place_;
    std::vector<WalkedList> lists_;  // passed by this walk itself
    ListRef joined_;                 // the lists of the walk it joined in the memory, from where it joined
    WalkMemory::Trail<WalkMemory::Passed> trail_;  // the places passed, to remember with the end
    std::int64_t sectorLookedUp_ = -1;  // where the memory was asked last
    std::int64_t sectorAskedToGoOn_ = -1;  // where keepGoing was asked last
    std::optional<std::size_t> host_;
    std::int32_t hostStepsAtJoin_ = 0;
    std::uint32_t hostListsAtJoin_ = 0;
    // The first of its own lists that a rider shares (none: the largest number).
    std::uint32_t sharedFromList_ = std::numeric_limits<std::uint32_t>::max();
};

bool ChunkWalk::enterPlace(const std::function<bool()>& keepGoing) {
    // The memory is asked at the first place the walk stands at in each sector, and keeps
    // only such places: a walk that joins another's path mid-sector enters the next sector
    // where that one did, so it finds it there, at most a sector's chunks later. Where chunks
    // are a few bytes long, asking at every place would cost more than the steps themselves.
    // So is whether to go on: a sector holds at most 64 steps, all over the bytes at hand.
    const std::int64_t placeSector = place_.sizeFieldByte / kSectorBytes;
    if (placeSector != sectorAskedToGoOn_) {
        sectorAskedToGoOn_ = placeSector;
        if (keepGoing && !keepGoing()) {
            cut();  // no measure, and nothing to remember
            return false;
        }
    }
    if (memory_ != nullptr && joinable() && placeSector != sectorLookedUp_) {
        sectorLookedUp_ = placeSector;
        // Walks start in rising sector order, so the next one starts past this walk's first
        // sector and can never meet the places in it (a file's first small chunks): those are
        // not noted.
        const WalkMemory::Passed here{place_, steps_, static_cast<std::uint32_t>(lists_.size())};
        if (const WalkMemory::Rest* rest = memory_->meet(here, placeSector != startSector_, trail_)) {
            takeRest(rest->endByte, rest->steps - 1, rest->lists);
            finished_ = true;
            return false;
        }
    }
    return true;
}

void ChunkWalk::step(const std::function<ByteBuffer(std::int64_t sector)>& readBlock,
                     const std::function<bool()>& keepGoing, HeldBlock& held) {
    const bool afterOddSize = place_.afterOddSize;
    if (!enterPlace(keepGoing)) return;
    // The id lies in the four bytes before the size field, possibly in the sector before it.
    const std::int64_t blockSector = (offset_ - 4) / kSectorBytes;
    // A block that came back empty is not asked for again: the walk ends at it.
    if (held.sector != startSector_ + blockSector) {
        held.block = ByteBuffer();  // first, so the reader can reuse its storage
        held.block = readBlock(startSector_ + blockSector);
        held.sector = startSector_ + blockSector;
    }
    const ByteBuffer& block = held.block;
    if (block.empty()) volumeUnreadable_ = true;
    auto idPosition = static_cast<std::size_t>(offset_ - 4 - blockSector * kSectorBytes);

    const StepHeader header = stepHeaderAt(block.bytes(), idPosition, followsContinuations_, afterOddSize);
    if (!header.followed) {
        finished_ = true;
        return;
    }
    if (header.padByteSkipped) {
        offset_ += 1;
        idPosition += 1;
    }
    sizeBytes_ = header.sizeBytes;
    const std::int64_t idByte = startByte_ + offset_ - 4;
    const ListAtStep list = listAtStep(block.bytes(), idPosition, idByte, header, volumeEndByte_);
    switch (list.kind) {
        case ListAtStep::Kind::header:
            lists_.push_back(WalkedList::header(list.contentFirstByte, list.endByte));
            break;
        case ListAtStep::Kind::moviUnwritten: {
            // A recording that was never closed: its movi list ends where its chunks end, and
            // the walk goes on from there as if the size had said so.
            const ContentMeasure content =
                measureMoviByContent(list.contentFirstByte, volumeEndByte_, readBlock, memory_, keepGoing);
            if (content.cutByStop) return cut();
            if (content.volumeUnreadable) volumeUnreadable_ = true;
            lists_.push_back(WalkedList::moviMeasured(list.contentFirstByte, content.endByte, content.frames));
            sizeBytes_ = content.endByte - (idByte + kChunkHeaderBytes);
            break;
        }
        case ListAtStep::Kind::movi: {
            WalkedList movi = WalkedList::movi(list.contentFirstByte, list.endByte);
            // Past the volume's end the block holds zeros that are not the volume's.
            if (volumeEndByte_ >= 0) walkShortContent(movi, block.bytes(), (startSector_ + blockSector) * kSectorBytes);
            lists_.push_back(movi);
            break;
        }
        case ListAtStep::Kind::none: break;
    }
    if (walkEndsAtSize(sizeBytes_)) {
        finished_ = true;
        return;
    }
    standAtNextPlace();
}

AviWalk ChunkWalk::result(const AviWalk* hostResult) {
    if (host_) {
        // The host went on from the place where both stood: as far, as many steps further, and
        // past the lists it passed from there on.
        if (hostResult->cutByStop) cutByStop_ = true;
        takeRest(hostResult->endByte, std::int64_t{hostResult->measure.steps} - hostStepsAtJoin_,
                 listsOfWalkFrom(*hostResult, hostListsAtJoin_));
    }
    // The lists passed right before the place where this walk joined another are often the
    // very lists that one passed before it came there: chains that met some sectors before the
    // first place the memory kept. Taken from the other walk rather than kept twice, each list
    // is walked once for the verdicts, whatever the number of files that hold it.
    while (!lists_.empty() && joined_.node && joined_.first > 0 &&
           lists_.back() == joined_.node->own[joined_.first - 1]) {
        lists_.pop_back();
        --joined_.first;
    }
    AviWalk walk;
    walk.volumeUnreadable = volumeUnreadable_ || (host_ && hostResult->volumeUnreadable);
    if (cutByStop_) {
        walk.cutByStop = true;
        return walk;
    }
    // Most walks keep no place before a list of their own: their lists are theirs alone.
    const auto ownCount = static_cast<std::uint32_t>(lists_.size());
    const bool shared = sharedFromList_ < ownCount ||
                        std::any_of(trail_.passed.begin(), trail_.passed.end(), [&](const WalkMemory::Passed& at) { return at.firstList < ownCount; });
    if (shared) walk.sharedOwn = std::make_shared<ListNode>(std::move(lists_), joined_);
    else walk.own = std::move(lists_);
    walk.tail = joined_;
    for (const WalkMemory::Passed& at : trail_.passed)
        memory_->remember(at.place, {startByte_ + offset_, steps_ - at.step + 1, listsOfWalkFrom(walk, at.firstList)});
    walk.measure = {walkLengthSectors(startSector_, offset_, totalSectors_), steps_};
    walk.endByte = startByte_ + offset_;
    return walk;
}

struct WalkGroupStorage::Parts {
    std::vector<ChunkWalk> walks;
    std::vector<std::vector<WalkMemory::Passed>> spare;  // of places passed
    // Of lists passed, given back with the results: most walks pass a list or two of their own,
    // and where a hit stands in every sector a vector made for each would cost a scan more
    // than its sector tests.
    std::vector<std::vector<WalkedList>> spareLists;
    std::vector<AviWalk> results;
    MostlyRisingQueue<std::pair<std::uint64_t, std::size_t>> queue;
};

WalkGroupStorage::WalkGroupStorage() : parts_(std::make_unique<Parts>()) {}
WalkGroupStorage::~WalkGroupStorage() = default;

void WalkGroupStorage::giveBack(std::vector<AviWalk> results) {
    // A walk's own lists are few, but a long walk may hold millions: only small rooms are kept.
    constexpr std::size_t kMostListsKept = 16;
    for (AviWalk& walk : results) {
        if (walk.own.capacity() == 0 || walk.own.capacity() > kMostListsKept) continue;
        walk.own.clear();
        parts_->spareLists.push_back(std::move(walk.own));
    }
    results.clear();
    parts_->results = std::move(results);
}

std::vector<AviWalk> walkAviChunksTogether(std::span<const std::int64_t> startSectors, std::int64_t totalSectors,
                                           const std::function<ByteBuffer(std::int64_t sector)>& readBlock,
                                           WalkMemory* memory, const std::function<bool()>& keepGoing,
                                           WalkGroupStorage* storage) {
    std::optional<WalkGroupStorage> ownStorage;
    if (storage == nullptr) storage = &ownStorage.emplace();
    WalkGroupStorage::Parts& parts = storage->parts();
    std::vector<ChunkWalk>& walks = parts.walks;
    walks.clear();
    // The walks furthest behind go first: two walks whose paths meet then stand at the same
    // place at the same time, and the later goes on as a rider of the earlier. Blocks past the
    // piece are then asked for in rising order, so that walks that go on side by side (chains
    // that stride past the piece) share the reads ahead instead of reading a block each.
    // Walks not started yet wait in start order, each at its first place; those that made a
    // step wait in a queue by place.
    using Queued = std::pair<std::uint64_t, std::size_t>;  // place key, walk
    MostlyRisingQueue<Queued>& queue = parts.queue;
    queue.clear();
    for (const std::int64_t startSector : startSectors) {
        std::vector<WalkMemory::Passed> passedStorage;
        if (!parts.spare.empty()) {
            passedStorage = std::move(parts.spare.back());
            parts.spare.pop_back();
        }
        std::vector<WalkedList> listsStorage;
        if (!parts.spareLists.empty()) {
            listsStorage = std::move(parts.spareLists.back());
            parts.spareLists.pop_back();
        }
        walks.emplace_back(startSector, totalSectors, memory, std::move(passedStorage), std::move(listsStorage));
    }
    std::size_t nextStart = 0;
    const auto nextKey = [&] {
        std::uint64_t key = queue.empty() ? std::numeric_limits<std::uint64_t>::max() : queue.front().first;
        if (nextStart < walks.size()) key = std::min(key, walks[nextStart].place().key());
        return key;
    };
    for (;;) {
        std::size_t at = 0;
        // A walk not started yet goes before a queued one at the same place: it reads its header
        // and, standing there too, goes on as that one's rider.
        if (nextStart < walks.size() && (queue.empty() || walks[nextStart].place().key() <= queue.front().first)) {
            at = nextStart++;
        } else if (!queue.empty()) {
            std::uint64_t key = 0;
            std::tie(key, at) = queue.front();
            queue.pop();
            while (!queue.empty() && queue.front().first == key) {
                walks[queue.front().second].rideOn(at, walks[at]);
                queue.pop();
            }
        } else {
            break;
        }
        ChunkWalk& walk = walks[at];
        ChunkWalk::HeldBlock held;
        const std::uint64_t othersKey = nextKey();  // no other walk moves while this one steps
        walk.stepWhileBefore(othersKey, readBlock, keepGoing, held);
        if (!walk.finished()) queue.push({walk.place().key(), at});
    }

    // A rider's host was taken out of the queue before it, at the same place: it started
    // earlier (the queue puts the earlier walk first among equal places), so its result is
    // known by the time the rider's is made.
    std::vector<AviWalk> results = std::move(parts.results);
    results.clear();
    results.reserve(walks.size());  // so that a host's result stays where the rider looks
    for (std::size_t i = 0; i < walks.size(); ++i) {
        const std::optional<std::size_t> host = walks[i].host();
        results.push_back(walks[i].result(host ? &results[*host] : nullptr));
        parts.spare.push_back(walks[i].takePassedStorage());
    }
    walks.clear();
    return results;
}

AviWalk walkAviChunks(std::int64_t startSector, std::int64_t totalSectors,
                      const std::function<ByteBuffer(std::int64_t sector)>& readBlock, WalkMemory* memory,
                      const std::function<bool()>& keepGoing) {
    const std::int64_t start[] = {startSector};
    return std::move(walkAviChunksTogether(start, totalSectors, readBlock, memory, keepGoing).front());
}

std::vector<WalkedList> listsInOrder(const AviWalk& walk) {
    if (walk.sharedOwn) return listsInOrder(ListRef{walk.sharedOwn, 0});
    std::vector<WalkedList> lists = walk.own;
    const std::vector<WalkedList> tail = listsInOrder(walk.tail);
    lists.insert(lists.end(), tail.begin(), tail.end());
    return lists;
}

std::optional<WalkedList> firstHeaderList(const AviWalk& walk) {
    if (walk.sharedOwn) return firstHeaderList(ListRef{walk.sharedOwn, 0});
    for (const WalkedList& list : walk.own)
        if (list.kind == WalkedList::Kind::header) return list;
    return firstHeaderList(walk.tail);
}

void beginScan(ScanState& state) {
    state.currentSector = 0;
    state.stopRequested = false;
    state.nextFileNumber = kFirstFileNumber;
}

void requestStop(ScanState& state) {
    state.currentSector = kStopSentinel;
    state.stopRequested = true;
    state.nextFileNumber = kFirstFileNumber;
}

void AviCarver::openVerdict(std::int32_t index, std::int64_t startSector, const AviWalk& measure,
                            WalkBlockSource& blocks, FoundEntrySink& found) {
    // The facts of the video are near the file's start, mostly in the chunk at hand.
    constexpr std::int64_t kMostHeaderBytes = 65'536;
    VideoFacts facts;
    const std::optional<WalkedList> header = firstHeaderList(measure);
    if (header && header->endByte > header->contentFirstByte) {
        const std::int64_t length = std::min(header->endByte - header->contentFirstByte, kMostHeaderBytes);
        HeaderListInBlocks content(blocks, header->contentFirstByte, static_cast<std::size_t>(length));
        facts = readVideoFacts(content);
    }
    const auto verdict = measure.sharedOwn
                             ? openWalks_.open(index, startSector * kSectorBytes, {}, ListRef{measure.sharedOwn, 0}, std::move(facts))
                             : openWalks_.open(index, startSector * kSectorBytes, measure.own, measure.tail, std::move(facts));
    if (verdict) found.verdictFound(index, *verdict);
}

// What one run keeps from step to step.
struct AviCarver::Run {
    Run(SectorReader& reader, ScanState& scanState, FoundEntrySink& foundEntries, ScanPace& scanPace)
        : state(scanState), found(foundEntries), pace(scanPace), blocks(reader, scanState.driveLetter) {}
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    // A stop asked for while the pace dispatched; past the total: the stop sentinel.
    bool stopped() const { return pace.stopped() || state.currentSector > state.totalSectors; }

    // A walk step that waited for a read looks at the clock; the others only count, as the
    // sector tests and the legs of the verdict walks do: a step over bytes at hand costs less
    // than reading the clock, and the pace reads it every few hundred counts anyway.
    bool walkGoesOn() {
        if (blocks.readsMade() != readsSeen) {
            readsSeen = blocks.readsMade();
            pace.slowStepMade();
        } else {
            pace.turnsMade(1);
        }
        return !stopped();
    }
    // After a stop, the verdict walks still go over the piece at hand, but no further than one
    // walk over a whole chunk would go: enough for the files the scan found, and a bounded
    // wait on hostile input.
    bool verdictWalksGoOn() {
        if (!stopped()) pace.turnsMade(1);
        return !stopped() || ++verdictLegsAfterStop <= kSectorsPerChunk;
    }

    ScanState& state;
    FoundEntrySink& found;
    ScanPace& pace;
    WalkBlockSource blocks;
    ScanTotals totals;
    std::int64_t readsSeen = 0;
    std::int64_t verdictLegsAfterStop = 0;
    std::int32_t chunkSectors = 0;   // of the chunk at hand
    std::int32_t sectorsTested = 0;  // of those
    std::vector<std::int64_t> headerSectors;  // of the piece at hand, in order
};

ScanTotals AviCarver::run(ScanState& state, FoundEntrySink& found, ScanPace& pace) {
    walkMemory_.clear();
    // Entries of an earlier run that were never judged stay unknown.
    openWalks_.clear();
    Run run(reader_, state, found, pace);
    while (state.currentSector < state.totalSectors && !pace.stopped()) {
        const ChunkEnd end = scanChunk(run);
        if (end == ChunkEnd::volumeNotOpened) break;
        if (end == ChunkEnd::deviceGone) {
            run.totals.volumeOpened = false;
            break;
        }
        state.currentSector += kSectorsPerChunk;
        pace.slowStepMade();
    }
    return run.totals;
}

AviCarver::ChunkEnd AviCarver::scanChunk(Run& run) {
    ScanState& state = run.state;
    const std::int64_t chunkFirstSector = state.currentSector;
    state.sectorsPerChunk = static_cast<std::int32_t>(kSectorsPerChunk);
    run.chunkSectors = state.sectorsPerChunk;
    run.sectorsTested = 0;
    SectorReader::ChunkCursor cursor(reader_, state.driveLetter, chunkFirstSector, kScanPieceBytes);
    if (!cursor.opened()) {
        // A volume that cannot be opened holds nothing to find; stepping through the rest
        // of it would only report an empty scan as a finished one.
        run.totals.volumeOpened = false;
        return ChunkEnd::volumeNotOpened;
    }
    run.blocks.setCursor(&cursor, chunkFirstSector + kSectorsPerChunk);
    // The chunk arrives in pieces that stay in the processor's cache, and everything that
    // looks at the chunk's bytes looks at a piece while it is there: the sector tests, the
    // walks of the hits in it (blocks beyond the piece are read on their own), the verdict
    // walks and the listener. Holding the whole chunk would cost writing 51 MB to memory and
    // reading it back, which is most of what a scan of a cached volume spends.
    // Pieces wholly past the volume's end hold only zeros: nothing to test, walk or write,
    // and the last chunk of a volume can be mostly such zeros.
    PieceEnd end = PieceEnd::goOn;
    while (end == PieceEnd::goOn && cursor.nextPieceFirstSector() < state.totalSectors) {
        // Each piece is let go of before the next is read, so the cursor can reuse its buffer.
        const ByteBuffer piece = cursor.next();
        if (piece.empty()) break;
        end = scanPiece(run, cursor.pieceFirstSector(), piece, cursor.pieceUnreadable());
    }
    run.blocks.setCursor(nullptr, 0);
    const ReadReport& report = cursor.report();
    ++run.totals.chunksRead;
    if (report.unreadableSectors > 0 && run.totals.unreadableSectors == 0)
        run.totals.firstUnreadableSector = report.firstUnreadableSector;
    run.totals.unreadableSectors += report.unreadableSectors;
    return end == PieceEnd::deviceGone ? ChunkEnd::deviceGone : ChunkEnd::read;
}

AviCarver::PieceEnd AviCarver::scanPiece(Run& run, std::int64_t pieceFirstSector, const ByteBuffer& piece,
                                         std::span<const SectorRange> unreadable) {
    const std::span<const std::uint8_t> pieceBytes = piece.bytes();
    const bool stoppedInTests = !testSectors(run, pieceFirstSector, pieceBytes);
    run.blocks.setChunk(pieceFirstSector, piece);
    std::vector<AviWalk> walks = walkHits(run);
    const HitsEnd listed = listHits(run, walks);
    if (listed == HitsEnd::deviceGone) {
        run.blocks.release();
        return PieceEnd::deviceGone;
    }
    walkStorage_.giveBack(std::move(walks));
    // The open entries' movi lists are walked over the bytes just scanned, even after a stop:
    // the piece is read already. Zeros past the volume's end are not the volume's.
    const std::int64_t volumeBytesInPiece = std::clamp<std::int64_t>(
        (run.state.totalSectors - pieceFirstSector) * kSectorBytes, 0, static_cast<std::int64_t>(pieceBytes.size()));
    const auto volumeBytes = pieceBytes.first(static_cast<std::size_t>(volumeBytesInPiece));
    if (!volumeBytes.empty()) {
        feedVerdicts(run, pieceFirstSector * kSectorBytes, volumeBytes);
        if (listener_ != nullptr) listener_->bytesScanned(pieceFirstSector, volumeBytes, unreadable);
    }
    run.blocks.release();
    const bool chunkLeft = run.sectorsTested < run.chunkSectors;
    return stoppedInTests || listed == HitsEnd::cutByStop || !chunkLeft ? PieceEnd::stop : PieceEnd::goOn;
}

bool AviCarver::testSectors(Run& run, std::int64_t pieceFirstSector, std::span<const std::uint8_t> pieceBytes) {
    run.headerSectors.clear();
    const std::int32_t sectorCount = run.chunkSectors;
    const auto pieceSectors = static_cast<std::int32_t>(pieceBytes.size() / static_cast<std::size_t>(kSectorBytes));
    for (std::int32_t sectorInPiece = 0; sectorInPiece < pieceSectors && run.sectorsTested < sectorCount;) {
        // The sectors are tested in short runs, the pace told of every test at the start of
        // each run. It looks at the clock only every few hundred tests anyway, so a stop it
        // brings ends the loop as soon as before, and the tests themselves run without a call
        // or a look at the state between them.
        const std::int32_t runSectors =
            std::min({kSectorsPerRun, pieceSectors - sectorInPiece, sectorCount - run.sectorsTested});
        run.pace.turnsMade(static_cast<std::uint32_t>(runSectors));
        if (run.stopped()) return false;
        const std::int64_t runFirstSector = pieceFirstSector + sectorInPiece;
        // Past the volume's end the chunk holds zeros, and a file starting there would be cut
        // to nothing: there is nothing to test.
        const std::int64_t testedSectors =
            std::clamp<std::int64_t>(run.state.totalSectors - runFirstSector, 0, runSectors);
        for (std::int64_t sector = 0; sector < testedSectors; ++sector)
            if (isAviHeaderAt(pieceBytes, (sectorInPiece + sector) * kSectorBytes))
                run.headerSectors.push_back(runFirstSector + sector);
        sectorInPiece += runSectors;
        run.sectorsTested += runSectors;
    }
    return true;
}

std::vector<AviWalk> AviCarver::walkHits(Run& run) {
    if (!run.headerSectors.empty()) walkMemory_.forgetBefore(run.headerSectors.front() * kSectorBytes);
    return walkAviChunksTogether(
        run.headerSectors, run.state.totalSectors, [&run](std::int64_t sector) { return run.blocks.block(sector); },
        &walkMemory_, [&run] { return run.walkGoesOn(); }, &walkStorage_);
}

AviCarver::HitsEnd AviCarver::listHits(Run& run, const std::vector<AviWalk>& walks) {
    for (std::size_t hit = 0; hit < walks.size(); ++hit) {
        const std::int64_t startSector = run.headerSectors[hit];
        const AviWalk& walk = walks[hit];
        // The hit was not measured: it is not listed, nor any after it.
        if (walk.cutByStop) return HitsEnd::cutByStop;
        if (walk.volumeUnreadable) {
            // The device went away: this hit could not be measured and nothing after it can be
            // read. The scan ends here rather than claim to have looked further.
            run.state.currentSector = startSector;
            return HitsEnd::deviceGone;
        }
        // A later file's walk may join this one and share its lists, accepted or not: their
        // verdict walks go along with the scan from here on.
        if (walk.sharedOwn) openWalks_.openLists(walk.sharedOwn);
        if (startSector <= 2) run.totals.bootAreaHeaderSectors.push_back(startSector);
        if (!isAcceptedHit(startSector, walk.measure)) continue;
        const std::int32_t index = run.found.entryFound(startSector, walk.measure.lengthSectors);
        openVerdict(index, startSector, walk, run.blocks, run.found);
        if (listener_ != nullptr) listener_->entryListed(index, startSector, walk.measure.lengthSectors);
    }
    return HitsEnd::allListed;
}

void AviCarver::feedVerdicts(Run& run, std::int64_t firstByte, std::span<const std::uint8_t> bytes) {
    if (openWalks_.idle()) return;
    openWalks_.feed(firstByte, bytes, [&run](std::int32_t index, const EntryVerdict& verdict) {
        run.found.verdictFound(index, verdict);
    }, [&run] { return run.verdictWalksGoOn(); });
}

}  // namespace vantrel
