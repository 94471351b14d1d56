#include "session/ClusterIndexFeeder.h"

#include <algorithm>

#include "disk/ReadStorage.h"
#include "platform/SystemServices.h"

namespace vantrel {

std::size_t ClusterIndexFeeder::helperThreads(std::size_t most) {
    // Half the processors: the scan's own thread and the helpers busy at once (those of the
    // feeder or those of the read-ahead, as the cache holds the volume or not) leave some to
    // the rest of the machine.
    return std::clamp<std::size_t>(platform::processorsToRunOn() / 2, 1, most);
}

ClusterIndexFeeder::ClusterIndexFeeder(ClusterIndex& index, const CachedVolumeBytes* cache) : index_(index) {
    for (std::size_t k = helperThreads(kMostLanes); k > 0; --k)
        // The lane's own copy is page-aligned storage, which the kernel copies into faster.
        lanes_.push_back(std::make_unique<Lane>([this, cache, own = StorageSlot()](Piece& piece) mutable {
            if (piece.bytes.empty()) return;
            prepareSlot(own, piece.bytes.size(), piece.bytes.size());
            if (cache != nullptr && cache->copy(piece.firstSector, std::span(own->data(), own->size()))) {
                // Let go of the shared bytes before indexing: the reader reads on into them.
                piece.bytes = ByteBuffer();
                index_.feed(piece.firstSector, std::span<const std::uint8_t>(own->data(), own->size()));
            } else {
                index_.feed(piece.firstSector, piece.bytes.bytes());
                piece.bytes = ByteBuffer();
            }
        }));
}

ClusterIndexFeeder::~ClusterIndexFeeder() = default;

void ClusterIndexFeeder::feed(std::int64_t firstSector, ByteBuffer bytes) {
    lanes_[nextLane_]->post(Piece{firstSector, std::move(bytes)});
    nextLane_ = (nextLane_ + 1) % lanes_.size();
}

void ClusterIndexFeeder::finish() {
    for (const auto& lane : lanes_) lane->end();
    for (const auto& lane : lanes_)
        if (lane->failure()) std::rethrow_exception(lane->failure());
}

}  // namespace vantrel
