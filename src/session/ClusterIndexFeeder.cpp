#include "session/ClusterIndexFeeder.h"

#include <algorithm>
#include <chrono>

namespace vantrel {

namespace {
// A piece comes every 10 to 30 µs while the scan reads a cached volume, and every few
// milliseconds from a real device: past this, waiting is better done asleep.
constexpr auto kSpinTime = std::chrono::microseconds(200);
}  // namespace

// One thread and the pieces handed to it, from the one thread that feeds: a ring of kMostHeld.
class ClusterIndexFeeder::Lane {
public:
    Lane(ClusterIndex& index, const CachedVolumeBytes* cache) : index_(index), cache_(cache), worker_([this] { work(); }) {}
    ~Lane() { end(); }

    void feed(std::int64_t firstSector, ByteBuffer bytes) {
        const std::uint64_t fed = piecesFed_.load(std::memory_order_relaxed);
        waitUntil([&] { return fed - piecesDone_.load() < kMostHeld || failed_.load(); }, feederAsleep_, roomMade_);
        if (failed_.load()) return;
        ring_[fed % kMostHeld] = Piece{firstSector, std::move(bytes)};
        piecesFed_.store(fed + 1);
        wake(workerAsleep_, pieceCame_);
    }

    // Every piece fed is in the index and the thread has ended.
    void end() {
        if (!worker_.joinable()) return;
        ending_.store(true);
        wake(workerAsleep_, pieceCame_);
        worker_.join();
    }
    const std::exception_ptr& failure() const { return failure_; }

private:
    struct Piece {
        std::int64_t firstSector = 0;
        ByteBuffer bytes;
    };

    void work() {
        std::uint64_t done = 0;
        try {
            for (;;) {
                waitUntil([&] { return piecesFed_.load() != done || ending_.load(); }, workerAsleep_, pieceCame_);
                if (piecesFed_.load() == done) return;  // ending, and every piece is in
                Piece& piece = ring_[done % kMostHeld];
                const std::int64_t firstSector = piece.firstSector;  // the place is the feeder's once let go
                own_.resize(piece.bytes.size());
                if (cache_ != nullptr && cache_->copy(firstSector, own_)) {
                    letGo(piece, ++done);
                    index_.feed(firstSector, own_);
                } else {
                    index_.feed(firstSector, piece.bytes.bytes());
                    letGo(piece, ++done);
                }
            }
        } catch (...) {
            failure_ = std::current_exception();
            // Nothing more is indexed: the pieces still to come are dropped, and the feeder
            // must not wait for room that never comes.
            failed_.store(true);
            wake(feederAsleep_, roomMade_);
        }
    }

    // Lets go of the piece's bytes before saying so: the reader then reads another piece into
    // them, and the feeder may fill the piece's place in the ring.
    void letGo(Piece& piece, std::uint64_t done) {
        piece.bytes = ByteBuffer();
        piecesDone_.store(done);
        wake(feederAsleep_, roomMade_);
    }

    // Spins, then sleeps on the condition, until ready() holds. The flag is raised before
    // ready() is tested again, and the other side tests the flag after it made ready() hold
    // (both in the one total order of these atomics): one of the two always sees the other,
    // so no wake-up is lost.
    template <typename Ready>
    void waitUntil(const Ready& ready, std::atomic<bool>& asleep, std::condition_variable& woken) {
        const auto spinUntil = std::chrono::steady_clock::now() + kSpinTime;
        for (unsigned tries = 1;; ++tries) {
            if (ready()) return;
            if (tries % 64 == 0 && std::chrono::steady_clock::now() >= spinUntil) break;
        }
        std::unique_lock<std::mutex> lock(mutex_);
        asleep.store(true);
        woken.wait(lock, ready);
        asleep.store(false);
    }

    void wake(std::atomic<bool>& asleep, std::condition_variable& woken) {
        if (!asleep.load()) return;
        const std::lock_guard<std::mutex> lock(mutex_);
        woken.notify_one();
    }

    ClusterIndex& index_;
    const CachedVolumeBytes* cache_;
    std::vector<std::uint8_t> own_;  // the thread's copy of its piece
    std::array<Piece, kMostHeld> ring_;
    std::atomic<std::uint64_t> piecesFed_{0};   // written by the feeder
    std::atomic<std::uint64_t> piecesDone_{0};  // written by the thread, once a piece is let go
    std::atomic<bool> ending_{false};
    std::atomic<bool> failed_{false};  // the index threw: nothing more is fed
    std::atomic<bool> workerAsleep_{false};
    std::atomic<bool> feederAsleep_{false};
    std::mutex mutex_;
    std::condition_variable pieceCame_;
    std::condition_variable roomMade_;
    std::exception_ptr failure_;  // written by the thread before failed_
    std::thread worker_;          // last: it starts once everything above is made
};

ClusterIndexFeeder::ClusterIndexFeeder(ClusterIndex& index, const CachedVolumeBytes* cache) : index_(index) {
    const unsigned processors = std::max(2U, std::thread::hardware_concurrency());
    const std::size_t lanes = std::min<std::size_t>(processors - 1, kMostLanes);
    for (std::size_t k = 0; k < lanes; ++k) lanes_.push_back(std::make_unique<Lane>(index_, cache));
}

ClusterIndexFeeder::~ClusterIndexFeeder() = default;

void ClusterIndexFeeder::feed(std::int64_t firstSector, ByteBuffer bytes) {
    lanes_[nextLane_]->feed(firstSector, std::move(bytes));
    nextLane_ = (nextLane_ + 1) % lanes_.size();
}

void ClusterIndexFeeder::finish() {
    for (const auto& lane : lanes_) lane->end();
    for (const auto& lane : lanes_)
        if (lane->failure()) std::rethrow_exception(lane->failure());
    index_.endFeeding();
}

}  // namespace vantrel
