#include "carve/MoviContentWalk.h"

#include <algorithm>
#include <cstring>

#include "carve/MoviChunkIds.h"

namespace vantrel {
namespace {

constexpr std::int64_t kHeaderBytes = 8;
constexpr std::uint32_t kUnknownSize = 0xFFFFFFFFu;

std::uint32_t le32(const std::uint8_t* at) {
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
           static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

}  // namespace

MoviContentWalk::MoviContentWalk(std::int64_t contentFirstByte, std::int64_t endByte, std::int64_t volumeEndByte,
                                 bool isBounded)
    : headerByte_(contentFirstByte), endByte_(std::max(endByte, contentFirstByte)), volumeEndByte_(volumeEndByte),
      isBounded_(isBounded), lastChunkEndByte_(contentFirstByte) {
    settle();
}

MoviContentWalk MoviContentWalk::bounded(std::int64_t contentFirstByte, std::int64_t endByte) {
    return MoviContentWalk(contentFirstByte, endByte, -1, true);
}

MoviContentWalk MoviContentWalk::measuring(std::int64_t contentFirstByte, std::int64_t volumeEndByte) {
    return MoviContentWalk(contentFirstByte, contentFirstByte, volumeEndByte, false);
}

void MoviContentWalk::settle() {
    if (outcome_ != Outcome::walking) return;
    if (isBounded_) {
        if (headerByte_ >= endByte_) {
            headerByte_ = endByte_;
            outcome_ = Outcome::reachedEnd;
        } else if (headerByte_ + kHeaderBytes > endByte_) {
            outcome_ = Outcome::broken;  // not even a header fits before the end
        }
    } else if (volumeEndByte_ >= 0 && headerByte_ + kHeaderBytes > volumeEndByte_) {
        outcome_ = Outcome::measured;
    }
}

void MoviContentWalk::stepOver(const std::uint8_t* header) {
    const std::uint32_t size = le32(header + 4);
    if (!isMoviChunkId(header) || size == kUnknownSize) return stopHere();
    const std::int64_t chunkEnd = headerByte_ + kHeaderBytes + size;
    if (isBounded_ && chunkEnd > endByte_) return stopHere();
    if (!isBounded_ && volumeEndByte_ >= 0 && chunkEnd > volumeEndByte_) return stopHere();
    lastChunkHeaderByte_ = headerByte_;
    framesBeforeLastChunk_ = frames_;
    ++chunksSteppedOver_;
    if (isVideoChunkId(header)) ++frames_;
    lastChunkEndByte_ = chunkEnd;
    // A list whose last chunk has an odd size may end without the pad byte.
    headerByte_ = chunkEnd + (size % 2);
    if (isBounded_ && headerByte_ > endByte_) headerByte_ = endByte_;
    settle();
}

void MoviContentWalk::feed(std::int64_t firstByte, std::span<const std::uint8_t> bytes, std::int64_t pauseAtByte) {
    const std::int64_t endOfPiece = firstByte + static_cast<std::int64_t>(bytes.size());
    while (outcome_ == Outcome::walking && headerByte_ < pauseAtByte) {
        const std::int64_t needed = neededByte();
        if (needed < firstByte || needed >= endOfPiece) return;
        const std::uint8_t* at = bytes.data() + (needed - firstByte);
        if (carried_ == 0 && needed + kHeaderBytes <= endOfPiece) {
            stepOver(at);  // the usual case: the whole header lies in the piece
            continue;
        }
        const auto take = static_cast<std::size_t>(std::min(kHeaderBytes - carried_, endOfPiece - needed));
        std::memcpy(carry_.data() + carried_, at, take);
        carried_ += static_cast<std::int64_t>(take);
        if (carried_ < kHeaderBytes) return;
        carried_ = 0;
        stepOver(carry_.data());
    }
}

void MoviContentWalk::endHere() {
    if (outcome_ != Outcome::walking) return;
    carried_ = 0;
    stopHere();
}

}  // namespace vantrel
