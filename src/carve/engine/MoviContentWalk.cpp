// The content walk of a movi list (see MoviContentWalk.h), fed the scan's pieces; what
// belongs is the movi content rule, moviChunkAt (AviRules.h).

#include "carve/engine/MoviContentWalk.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "carve/AviRules.h"

namespace vantrel {
namespace {

// Beyond any byte of a volume: no end to reach.
constexpr std::int64_t kNoLimit = std::numeric_limits<std::int64_t>::max() / 2;

}  // namespace

MoviContentWalk::MoviContentWalk(std::int64_t contentFirstByte, std::int64_t endByte, std::int64_t volumeEndByte,
                                 bool isBounded)
    : headerByte_(contentFirstByte), endByte_(std::max(endByte, contentFirstByte)), volumeEndByte_(volumeEndByte),
      isBounded_(isBounded), lastChunkEndByte_(contentFirstByte) {
    endIfDecided();
}

MoviContentWalk MoviContentWalk::bounded(std::int64_t contentFirstByte, std::int64_t endByte) {
    return MoviContentWalk(contentFirstByte, endByte, -1, true);
}

MoviContentWalk MoviContentWalk::measuring(std::int64_t contentFirstByte, std::int64_t volumeEndByte) {
    return MoviContentWalk(contentFirstByte, contentFirstByte, volumeEndByte, false);
}

void MoviContentWalk::endIfDecided() {
    if (outcome_ != Outcome::walking) return;
    if (isBounded_) {
        if (headerByte_ >= endByte_) {
            headerByte_ = endByte_;
            outcome_ = Outcome::reachedEnd;
        } else if (headerByte_ + kChunkHeaderBytes > endByte_) {
            outcome_ = Outcome::broken;  // not even a header fits before the end
        }
    } else if (volumeEndByte_ >= 0 && headerByte_ + kChunkHeaderBytes > volumeEndByte_) {
        outcome_ = Outcome::measured;
    }
}

void MoviContentWalk::stepOverHeadersIn(const std::uint8_t* piece, std::int64_t firstByte, std::int64_t endOfPiece,
                                        std::int64_t pauseAtByte) {
    // Header after header with the walk's fields in locals: where chunks are a few bytes long,
    // the verdict walks of a scan make tens of millions of these steps.
    const std::int64_t limit = isBounded_ ? endByte_ : volumeEndByte_ >= 0 ? volumeEndByte_ : kNoLimit;
    std::int64_t header = headerByte_;
    std::int64_t frames = frames_;
    std::int64_t stepped = 0;
    std::int64_t lastHeader = lastChunkHeaderByte_;
    std::int64_t framesBefore = framesBeforeLastChunk_;
    std::int64_t lastEnd = lastChunkEndByte_;
    bool stops = false;
    while (header < pauseAtByte && header + kChunkHeaderBytes <= endOfPiece) {
        const MoviChunk chunk = moviChunkAt(piece + (header - firstByte), header, limit);
        if (!chunk.belongs) {
            stops = true;
            break;
        }
        lastHeader = header;
        framesBefore = frames;
        ++stepped;
        if (chunk.isVideo) ++frames;
        lastEnd = chunk.endByte;
        header = chunk.nextHeaderByte;
        // At the end, or past it by a pad byte that a list's last chunk may go without:
        // endIfDecided tells the outcome.
        if (header + kChunkHeaderBytes > limit) break;
    }
    headerByte_ = header;
    frames_ = frames;
    chunksSteppedOver_ += stepped;
    lastChunkHeaderByte_ = lastHeader;
    framesBeforeLastChunk_ = framesBefore;
    lastChunkEndByte_ = lastEnd;
    if (stops) stopHere();
    else endIfDecided();
}

void MoviContentWalk::feed(std::int64_t firstByte, std::span<const std::uint8_t> bytes, std::int64_t pauseAtByte) {
    const std::int64_t endOfPiece = firstByte + static_cast<std::int64_t>(bytes.size());
    while (outcome_ == Outcome::walking && headerByte_ < pauseAtByte) {
        const std::int64_t needed = neededByte();
        if (needed < firstByte || needed >= endOfPiece) return;
        const std::uint8_t* at = bytes.data() + (needed - firstByte);
        if (carried_ == 0 && needed + kChunkHeaderBytes <= endOfPiece) {
            // The usual case: whole headers in the piece.
            stepOverHeadersIn(bytes.data(), firstByte, endOfPiece, pauseAtByte);
            continue;
        }
        const auto take = static_cast<std::size_t>(std::min(kChunkHeaderBytes - carried_, endOfPiece - needed));
        std::memcpy(carry_.data() + carried_, at, take);
        carried_ += static_cast<std::int64_t>(take);
        if (carried_ < kChunkHeaderBytes) return;
        carried_ = 0;
        // The header carried over is a piece of its own, of one header.
        stepOverHeadersIn(carry_.data(), headerByte_, headerByte_ + kChunkHeaderBytes, pauseAtByte);
    }
}

void MoviContentWalk::endHere() {
    if (outcome_ != Outcome::walking) return;
    carried_ = 0;
    stopHere();
}

}  // namespace vantrel
