#pragma once
// Feeds the cluster index on threads of their own, so that the scan's reading thread spends
// nothing on it. The index looks at every byte of the volume; on the reading thread it cost
// about as long as the kernel takes to copy a cached volume into the scan's buffers, and on a
// single thread of its own, which finds the bytes in another processor's cache, longer still:
// so the pieces are dealt in turn to up to kMostLanes threads (JobLane.h).
//
// The pieces are shared, not copied: each thread holds at most kMostHeld of them, and the
// reader reads on into its other buffers meanwhile. A thread looks at its own copy of a piece
// from the system's cache where it can (CachedVolumeBytes.h), and lets go of the shared one
// untouched: reading the scan's buffer from another processor slowed the scan's next reads
// into it.

#include <cstdint>
#include <memory>
#include <vector>

#include "carve/ClusterIndex.h"
#include "disk/ByteBuffer.h"
#include "disk/CachedVolumeBytes.h"
#include "session/JobLane.h"

namespace vantrel {

class ClusterIndexFeeder {
public:
    static constexpr std::size_t kMostLanes = 3;
    static constexpr std::size_t kMostHeld = 2;  // by each thread

    // Starts the threads that feed the index: half the processors, from one to kMostLanes. cache (nullptr: none) gives them their own copies of the pieces. The index
    // and the cache must outlive the feeder; the index is only touched by it until finish().
    ClusterIndexFeeder(ClusterIndex& index, const CachedVolumeBytes* cache);
    ~ClusterIndexFeeder();
    ClusterIndexFeeder(const ClusterIndexFeeder&) = delete;
    ClusterIndexFeeder& operator=(const ClusterIndexFeeder&) = delete;

    // Waits while the thread whose turn it is still holds kMostHeld pieces.
    void feed(std::int64_t firstSector, ByteBuffer bytes);
    // Once it returns, every piece fed is in the index (endFeeding() is the caller's) and the
    // threads have ended. Rethrows what the index threw (it may run out of memory).
    void finish();

    // Threads for helpers of the scan: half the processors, from one to most.
    static std::size_t helperThreads(std::size_t most);

private:
    struct Piece {
        std::int64_t firstSector = 0;
        ByteBuffer bytes;
    };
    using Lane = JobLane<Piece, kMostHeld>;
    ClusterIndex& index_;
    std::vector<std::unique_ptr<Lane>> lanes_;
    std::size_t nextLane_ = 0;
};

}  // namespace vantrel
