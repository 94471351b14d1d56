#pragma once
// Feeds the cluster index on threads of their own, so that the scan's reading thread spends
// nothing on it. The index looks at every byte of the volume; on the reading thread it cost
// about as long as the kernel takes to copy a cached volume into the scan's buffers, and on a
// single thread of its own, which finds the bytes in another processor's cache, longer still:
// so the pieces are dealt in turn to up to kMostLanes threads.
//
// The pieces are shared, not copied: each thread holds at most kMostHeld of them, and the
// reader reads on into its other buffers meanwhile. A thread looks at its own copy of a piece
// from the system's cache where it can (CachedVolumeBytes.h), and lets go of the shared one
// untouched: reading the scan's buffer from another processor slowed the scan's next reads
// into it. Handing a piece over must cost far less
// than indexing it, so both sides wait by spinning for a short while before they sleep: a
// condition variable alone cost a sleep and a wake-up per piece.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "carve/ClusterIndex.h"
#include "disk/ByteBuffer.h"
#include "disk/CachedVolumeBytes.h"

namespace vantrel {

class ClusterIndexFeeder {
public:
    static constexpr std::size_t kMostLanes = 3;
    static constexpr std::size_t kMostHeld = 2;  // by each thread

    // Starts the threads that feed the index: one less than the processors, from one to
    // kMostLanes. The index must outlive the feeder and is only touched by them until finish().
    // cache (nullptr: none) gives the threads their own copies of the pieces; it must outlive
    // the feeder.
    ClusterIndexFeeder(ClusterIndex& index, const CachedVolumeBytes* cache);
    ~ClusterIndexFeeder();
    ClusterIndexFeeder(const ClusterIndexFeeder&) = delete;
    ClusterIndexFeeder& operator=(const ClusterIndexFeeder&) = delete;

    // Waits while the thread whose turn it is still holds kMostHeld pieces.
    void feed(std::int64_t firstSector, ByteBuffer bytes);
    // Once it returns, every piece fed is in the index and the threads have ended. Rethrows
    // what the index threw (it may run out of memory).
    void finish();

private:
    class Lane;
    ClusterIndex& index_;
    std::vector<std::unique_ptr<Lane>> lanes_;
    std::size_t nextLane_ = 0;
};

}  // namespace vantrel
