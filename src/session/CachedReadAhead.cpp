#include "session/CachedReadAhead.h"

#include "disk/ReadStorage.h"
#include "platform/SectorSize.h"
#include "session/ClusterIndexFeeder.h"

namespace vantrel {

namespace {
// A thread's copies: besides the kDepth on their way, the scan holds the piece it works on
// and its walks may keep a few more.
constexpr std::size_t kCopySlots = 8;
}  // namespace

CachedReadAhead::CachedReadAhead(ClusterIndex& index, const CachedVolumeBytes& cache) {
    for (std::size_t k = ClusterIndexFeeder::helperThreads(kMostLanes); k > 0; --k)
        lanes_.push_back(std::make_unique<Lane>([&index, &cache, slots = std::make_shared<StorageRing<kCopySlots>>()](Copy& copy) {
            StorageSlot& slot = slots->prepared(copy.byteCount, copy.byteCount);
            if (!cache.copy(copy.firstSector, std::span(slot->data(), copy.byteCount))) return;
            copy.bytes = viewOf(slot);
            index.feed(copy.firstSector, copy.bytes.bytes());
        }));
}

CachedReadAhead::~CachedReadAhead() {
    stopPieces();
    for (const auto& lane : lanes_) lane->end();
}

void CachedReadAhead::expectPieces(std::int64_t firstSector, std::int64_t endSector, std::size_t pieceBytes) {
    stopPieces();
    nextSector_ = firstSector;
    endSector_ = endSector;
    pieceBytes_ = pieceBytes;
    cacheMissed_ = false;
    postAhead();
}

void CachedReadAhead::postAhead() {
    const auto pieceSectors = static_cast<std::int64_t>(pieceBytes_) / kSectorBytes;
    while (!cacheMissed_ && pieceSectors > 0 && nextSector_ < endSector_ &&
           onItsWay_.size() < lanes_.size() * kDepth) {
        const auto byteCount =
            static_cast<std::size_t>(std::min(pieceSectors, endSector_ - nextSector_) * kSectorBytes);
        Lane& lane = *lanes_[nextLane_];
        nextLane_ = (nextLane_ + 1) % lanes_.size();
        onItsWay_.push_back({nextSector_, &lane, lane.post(Copy{nextSector_, byteCount, {}})});
        nextSector_ += pieceSectors;
    }
}

ByteBuffer CachedReadAhead::takePiece(std::int64_t firstSector, std::size_t byteCount) {
    if (onItsWay_.empty() || onItsWay_.front().firstSector != firstSector) {
        stopPieces();  // asked for another piece than expected: the cursor reads on by itself
        return {};
    }
    const OnItsWay next = onItsWay_.front();
    onItsWay_.pop_front();
    Copy copy = next.lane->collect(next.ticket);
    if (copy.bytes.size() != byteCount) {
        // The cache does not hold the volume here: the next pieces will hardly be there.
        cacheMissed_ = true;
        return {};
    }
    postAhead();
    taken_.push_back(firstSector);
    return std::move(copy.bytes);
}

void CachedReadAhead::stopPieces() {
    // Copies on their way are waited for and dropped (they are in the index already); the
    // threads' rings are then free for the pieces expected next.
    for (const OnItsWay& piece : onItsWay_) piece.lane->collect(piece.ticket);
    onItsWay_.clear();
    cacheMissed_ = true;
}

bool CachedReadAhead::tookIndexed(std::int64_t firstSector) {
    while (!taken_.empty() && taken_.front() < firstSector) taken_.pop_front();
    if (taken_.empty() || taken_.front() != firstSector) return false;
    taken_.pop_front();
    return true;
}

void CachedReadAhead::finish() {
    stopPieces();
    for (const auto& lane : lanes_) lane->end();
    for (const auto& lane : lanes_)
        if (lane->failure()) std::rethrow_exception(lane->failure());
}

}  // namespace vantrel
