#include "carve/FragmentFollower.h"

#include <algorithm>
#include <cstring>

#include "carve/AviRules.h"
#include "carve/ClusterIndex.h"

namespace vantrel {

namespace {

bool isFollowedId(const std::uint8_t* id) {
    const std::uint32_t value = le32(id);
    return isStreamOrIndexChunkId(id) || isMoviChunkId(id) || value == kIndexId;
}

}  // namespace

std::unique_ptr<FragmentFollower> FragmentFollower::atBreak(const ClusterGeometry& grid, std::int64_t fileFirstByte,
                                                            std::span<const std::uint8_t> fileHead,
                                                            std::int64_t firstBadByte) {
    if (!grid.known() || grid.clusterBytes() > kMostClusterBytes || fileHead.size() < kChunkHeaderBytes) return nullptr;
    if (fileFirstByte % kSectorBytes != 0 || !grid.isClusterStart(fileFirstByte / kSectorBytes)) return nullptr;
    if (le32(fileHead.data()) != kRiffId) return nullptr;
    const std::uint32_t riffSize = le32(fileHead.data() + 4);
    if (riffSize == 0 || riffSize == kUnwrittenSize) return nullptr;
    const std::int64_t fileBytes = std::int64_t{riffSize} + kChunkHeaderBytes;
    if (firstBadByte <= 0 || firstBadByte >= fileBytes) return nullptr;

    const std::int64_t clusterBytes = grid.clusterBytes();
    std::unique_ptr<FragmentFollower> follower(new FragmentFollower(clusterBytes, fileBytes));
    follower->nextHeaderByte_ = firstBadByte;
    const std::int64_t inCluster = firstBadByte % clusterBytes;
    const std::int64_t boundaryBefore = firstBadByte - inCluster;
    if (inCluster != 0 && clusterBytes - inCluster < kChunkHeaderBytes) {
        // The header that did not belong is cut by the boundary after it: its first bytes
        // are the file's, and the cluster after the boundary (where the scan read the rest)
        // is not. They are collected first.
        follower->takenBytes_ = boundaryBefore + clusterBytes;
        follower->cursorByte_ = fileFirstByte + firstBadByte;
        follower->gatherBytes_ = clusterBytes - inCluster;
    } else {
        // The bytes from the boundary before the header on are another file's: the chunk
        // before it was the file's last in its fragment, and that cluster is not the file's.
        // A break in the first cluster, which holds the file's own header, is no fragment's.
        if (boundaryBefore == 0) return nullptr;
        follower->takenBytes_ = boundaryBefore;
        follower->cursorByte_ = fileFirstByte + boundaryBefore + clusterBytes;
    }
    follower->breakBytes_ = follower->takenBytes_;
    return follower;
}

void FragmentFollower::feed(std::int64_t firstByte, std::span<const std::uint8_t> bytes,
                            std::span<const SectorRange> unreadable, std::span<const std::int64_t> entryStarts,
                            const Take& take) {
    const std::int64_t endByte = firstByte + static_cast<std::int64_t>(bytes.size());
    const auto readableBetween = [&](std::int64_t from, std::int64_t to) {
        return std::none_of(unreadable.begin(), unreadable.end(), [&](const SectorRange& range) {
            return range.firstSector * kSectorBytes < to && (range.firstSector + range.sectorCount) * kSectorBytes > from;
        });
    };
    while (following()) {
        // A header's first bytes before the break are gathered up to the boundary, and then
        // the search starts past the cluster where the scan found the rest not to belong.
        const bool gathering = gatherBytes_ > 0;
        const std::int64_t wanted = gathering ? gatherBytes_ : clusterBytes_;
        const std::int64_t neededByte = cursorByte_ + seenBytes_;
        if (neededByte >= endByte) return;
        if (neededByte < firstByte) {
            state_ = State::givenUp;  // a gap in what the scan handed over
            return;
        }
        const std::int64_t partEnd = std::min(endByte, cursorByte_ + wanted);
        const auto part = bytes.subspan(static_cast<std::size_t>(neededByte - firstByte),
                                        static_cast<std::size_t>(partEnd - neededByte));
        partialReadable_ = partialReadable_ && readableBetween(neededByte, partEnd);
        // A search passes over most clusters at their first bytes, without keeping them.
        if (!gathering && !passingOver_ && state_ == State::searching && plainlyNotIt(part, entryStarts)) {
            passingOver_ = true;
            partial_.clear();
        }
        const bool inOnePart = seenBytes_ == 0 && partEnd == cursorByte_ + wanted;
        if (!inOnePart && !passingOver_) partial_.insert(partial_.end(), part.begin(), part.end());
        seenBytes_ += static_cast<std::int64_t>(part.size());
        if (seenBytes_ < wanted) return;

        const std::span<const std::uint8_t> whole = inOnePart ? part : std::span<const std::uint8_t>(partial_);
        if (passingOver_) {
            passOver();
            cursorByte_ += clusterBytes_;
        } else if (gathering) {
            if (!partialReadable_) {
                state_ = State::givenUp;
            } else {
                cutHeader_.assign(whole.begin(), whole.end());
                cursorByte_ += wanted + clusterBytes_;
                gatherBytes_ = 0;
            }
        } else {
            examine(cursorByte_, whole, partialReadable_, entryStarts, take);
            cursorByte_ += clusterBytes_;
        }
        partial_.clear();
        seenBytes_ = 0;
        passingOver_ = false;
        partialReadable_ = true;
    }
}

bool FragmentFollower::plainlyNotIt(std::span<const std::uint8_t> part, std::span<const std::int64_t> entryStarts) const {
    if (seenBytes_ == 0 && std::binary_search(entryStarts.begin(), entryStarts.end(), cursorByte_)) return true;
    const std::int64_t offset = nextHeaderByte_ - takenBytes_;
    if (offset < 0) return false;  // a cut header's rest: the cluster's first bytes complete it
    const std::int64_t limitBytes = std::min(clusterBytes_, fileBytes_ - takenBytes_);
    if (offset >= limitBytes) return false;  // no header here: the search ends at the cluster
    if (offset + kChunkHeaderBytes > limitBytes) return true;
    const std::int64_t inPart = offset - seenBytes_;
    if (inPart < 0 || inPart + 4 > static_cast<std::int64_t>(part.size())) return false;
    return !isFollowedId(part.data() + inPart);
}

void FragmentFollower::passOver() {
    if (state_ == State::contiguous) breakAt();
    if (++searched_ > kMostClustersSearched) state_ = State::givenUp;
}

void FragmentFollower::breakAt() {
    state_ = State::searching;
    searched_ = 0;
}

void FragmentFollower::examine(std::int64_t clusterFirstByte, std::span<const std::uint8_t> cluster, bool readable,
                               std::span<const std::int64_t> entryStarts, const Take& take) {
    if (!readable) {
        // Zeros in place of the device's bytes say nothing about whose cluster it is.
        state_ = State::givenUp;
        return;
    }
    if (std::binary_search(entryStarts.begin(), entryStarts.end(), clusterFirstByte)) return passOver();

    const std::int64_t limitBytes = std::min(clusterBytes_, fileBytes_ - takenBytes_);
    const std::int64_t offset = nextHeaderByte_ - takenBytes_;
    std::int64_t exitOffset = -1;
    if (offset >= limitBytes) {
        // No header of the file stands in this cluster: only the run it continues places it.
        if (state_ == State::searching || (offset > limitBytes && limitBytes < clusterBytes_)) {
            state_ = State::givenUp;
            return;
        }
        exitOffset = offset;
        if (limitBytes == clusterBytes_) cutHeader_.clear();
    } else {
        // A search takes only a cluster where a whole header of the file stands.
        if (state_ == State::searching && offset + kChunkHeaderBytes > limitBytes) return passOver();
        std::vector<std::uint8_t> cutAtEnd;
        exitOffset = chainThrough(cluster, limitBytes, cutAtEnd);
        if (exitOffset < 0) return passOver();
        cutHeader_ = std::move(cutAtEnd);
    }

    const std::int64_t takeBytes = (limitBytes + kSectorBytes - 1) / kSectorBytes * kSectorBytes;
    if (!take(clusterFirstByte, cluster.first(static_cast<std::size_t>(takeBytes)))) {
        state_ = State::givenUp;
        return;
    }
    nextHeaderByte_ = takenBytes_ + exitOffset;
    takenBytes_ += limitBytes;
    searched_ = 0;
    state_ = takenBytes_ >= fileBytes_ ? State::finished : State::contiguous;
}

std::int64_t FragmentFollower::chainThrough(std::span<const std::uint8_t> cluster, std::int64_t limitBytes,
                                           std::vector<std::uint8_t>& cutAtEnd) const {
    std::int64_t position = nextHeaderByte_ - takenBytes_;
    while (position + kChunkHeaderBytes <= limitBytes) {
        std::uint8_t header[kChunkHeaderBytes];
        if (position < 0) {
            // The header's first bytes lie in the cluster before.
            const std::size_t before = static_cast<std::size_t>(-position);
            if (before != cutHeader_.size()) return -1;
            std::memcpy(header, cutHeader_.data(), before);
            std::memcpy(header + before, cluster.data(), kChunkHeaderBytes - before);
        } else {
            std::memcpy(header, cluster.data() + position, kChunkHeaderBytes);
        }
        if (!isFollowedId(header)) return -1;
        const std::int64_t size = le32(header + 4);
        const std::int64_t headerFileByte = takenBytes_ + position;
        if (headerFileByte + kChunkHeaderBytes + size > fileBytes_) return -1;
        const std::uint32_t id = le32(header);
        if (id == kListId) {
            if (size < 4) return -1;
            position += kListHeaderBytes;
        } else {
            position += kChunkHeaderBytes + size + (size & 1);
        }
    }
    if (limitBytes < clusterBytes_) {
        // The file ends in this cluster: its last chunk ends exactly there.
        return position == limitBytes ? position : -1;
    }
    // A header the cluster's end cuts: its first bytes are kept for the next.
    if (position < limitBytes) cutAtEnd.assign(cluster.begin() + position, cluster.begin() + limitBytes);
    return position;
}

}  // namespace vantrel
