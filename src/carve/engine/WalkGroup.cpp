// The walks of a piece's hits, made together: the walk furthest behind goes on first, walks
// that meet go on as one, and each walk meets the walk memory at the first place it stands at
// in every sector. This bounds what headers in every sector cost, whose chunks chain on
// through the volume: without it each hit's walk would go to the volume's end on its own, the
// square of the volume's size; made together and joined, every sector is walked over a few
// times only.

#include "carve/engine/WalkGroup.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "carve/AviRules.h"
#include "carve/engine/MostlyRisingQueue.h"
#include "carve/engine/MoviContentWalk.h"
#include "disk/Geometry.h"

namespace vantrel {
namespace {

// A walk starts as if it had just stepped over a chunk of size 0 whose size field stood at
// byte 8: its first step examines byte 16, the size field of the first chunk after the RIFF
// header ("RIFF", size, form type).
constexpr std::int64_t kFirstSizeFieldOffset = 8;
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
    // The lists of a walk from its list number first on: its own lists, then those of its
    // tail. Past its own, the tail's node holds the lists the walk gave up to it (see result).
    static ListRef listsOfWalkFrom(const AviWalk& walk, std::uint32_t first);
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

ListRef ChunkWalk::listsOfWalkFrom(const AviWalk& walk, std::uint32_t first) {
    const std::size_t ownCount = walk.sharedOwn_ ? walk.sharedOwn_->own.size() : walk.own_.size();
    if (first < ownCount) return listsFrom(walk.sharedOwn_, first);  // such places make the node shared
    if (first == ownCount || !walk.tail_.node) return walk.tail_;
    return {walk.tail_.node, walk.tail_.first + static_cast<std::uint32_t>(first - ownCount)};
}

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
    if (shared) walk.sharedOwn_ = std::make_shared<ListNode>(std::move(lists_), joined_);
    else walk.own_ = std::move(lists_);
    walk.tail_ = joined_;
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
        if (walk.own_.capacity() == 0 || walk.own_.capacity() > kMostListsKept) continue;
        walk.own_.clear();
        parts_->spareLists.push_back(std::move(walk.own_));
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
    WalkGroupStorage::Parts& parts = *storage->parts_;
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
    std::vector<WalkedList> lists = walk.ownLists();
    const std::vector<WalkedList> after = listsInOrder(walk.listsAfterOwn());
    lists.insert(lists.end(), after.begin(), after.end());
    return lists;
}

std::optional<WalkedList> firstHeaderList(const AviWalk& walk) {
    for (const WalkedList& list : walk.ownLists())
        if (list.kind == WalkedList::Kind::header) return list;
    return firstHeaderList(walk.listsAfterOwn());
}

}  // namespace vantrel
