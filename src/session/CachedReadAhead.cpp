#include "session/CachedReadAhead.h"

#include <atomic>

#include "platform/LargeBuffer.h"
#include "platform/SectorSize.h"
#include "session/ClusterIndexFeeder.h"

namespace vantrel {

namespace {
// A thread's copies: page-aligned, since the kernel copies into such a buffer faster, and
// reused once the scan let go of them.
class CopyBuffers {
public:
    ByteBuffer copyOf(const CachedVolumeBytes& cache, std::int64_t firstSector, std::size_t byteCount) {
        std::shared_ptr<Storage>& storage = freeStorage(byteCount);
        if (!cache.copy(firstSector, std::span(storage->bytes, byteCount))) return {};
        return ByteBuffer(std::shared_ptr<const std::uint8_t>(storage, storage->bytes), byteCount);
    }

private:
    struct Storage {
        explicit Storage(std::size_t size) : bytes(platform::allocateLargeBuffer(size)), sizeBytes(size) {}
        ~Storage() { platform::freeLargeBuffer(bytes, sizeBytes); }
        std::uint8_t* bytes;
        std::size_t sizeBytes;
    };
    std::shared_ptr<Storage>& freeStorage(std::size_t byteCount) {
        for (auto& storage : buffers_)
            if (storage.use_count() == 1 && storage->sizeBytes >= byteCount) {
                // The scan let go of it on its own thread: what it read happens before this.
                std::atomic_thread_fence(std::memory_order_acquire);
                return storage;
            }
        return buffers_.emplace_back(std::make_shared<Storage>(byteCount));
    }
    std::vector<std::shared_ptr<Storage>> buffers_;
};
}  // namespace

CachedReadAhead::CachedReadAhead(ClusterIndex& index, const CachedVolumeBytes& cache) {
    for (std::size_t k = ClusterIndexFeeder::helperThreads(kMostLanes); k > 0; --k)
        lanes_.push_back(std::make_unique<Lane>([&index, &cache, buffers = std::make_shared<CopyBuffers>()](Copy& copy) {
            copy.bytes = buffers->copyOf(cache, copy.firstSector, copy.byteCount);
            if (!copy.bytes.empty()) index.feed(copy.firstSector, copy.bytes.bytes());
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
