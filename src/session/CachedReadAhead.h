#pragma once
// The scan's pieces copied ahead of it from the system's cache by threads of their own, which
// feed the cluster index from their copies while they are in their own caches, and hand the
// copies to the scan (PieceSource.h). A volume in the cache is then read at the speed of
// memory on several processors at once: the scan's reading thread neither copies its pieces
// nor indexes them. Where the cache does not hold a piece (a device read cold, an evidence
// file, unreadable sectors), the scan reads it itself and the index hears of it through the
// feeder (ClusterIndexFeeder.h); so does a piece the scan reads again as part of a longer read.

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "carve/ClusterIndex.h"
#include "disk/ByteBuffer.h"
#include "disk/CachedVolumeBytes.h"
#include "disk/PieceSource.h"
#include "session/JobLane.h"

namespace vantrel {

class CachedReadAhead final : public PieceSource {
public:
    static constexpr std::size_t kMostLanes = 3;
    static constexpr std::size_t kDepth = 2;  // pieces on their way, for each thread

    // The index and the cache must outlive it; the index is fed by its threads until finish().
    CachedReadAhead(ClusterIndex& index, const CachedVolumeBytes& cache);
    ~CachedReadAhead() override;

    void expectPieces(std::int64_t firstSector, std::int64_t endSector, std::size_t pieceBytes) override;
    ByteBuffer takePiece(std::int64_t firstSector, std::size_t byteCount) override;
    void stopPieces() override;

    // Whether the piece from firstSector on is one takePiece handed out, and so is in the
    // index already. The scan hears of its pieces in the order it took them.
    bool tookIndexed(std::int64_t firstSector);
    // The threads have ended; rethrows what the index threw.
    void finish();

private:
    struct Copy {
        std::int64_t firstSector = 0;
        std::size_t byteCount = 0;
        ByteBuffer bytes;  // set by the thread: the copy, empty when the cache lacked it
    };
    using Lane = JobLane<Copy, kDepth>;
    struct OnItsWay {
        std::int64_t firstSector;
        Lane* lane;
        std::uint64_t ticket;
    };
    // Posts the next pieces expected while the threads have room.
    void postAhead();

    std::vector<std::unique_ptr<Lane>> lanes_;
    std::size_t nextLane_ = 0;
    std::deque<OnItsWay> onItsWay_;  // in the order of the pieces
    std::int64_t nextSector_ = 0;    // of the next piece to post
    std::int64_t endSector_ = 0;
    std::size_t pieceBytes_ = 0;
    bool cacheMissed_ = false;          // no more pieces are posted for the pieces expected
    std::deque<std::int64_t> taken_;    // handed out, not yet asked about by tookIndexed
};

}  // namespace vantrel
