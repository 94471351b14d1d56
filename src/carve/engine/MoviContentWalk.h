#pragma once
// Bounds a movi list's content walk to the bytes the scan reads anyway: fed piece by piece, a
// header that straddles two pieces carried over, so judging a file costs no read of its own.
//
// A walk over the content of one "movi" list, chunk header by chunk header, that can be fed
// the volume's bytes piece by piece as they come: the pieces a scan reads anyway, or blocks
// read ahead. A chunk header that straddles two pieces is carried over from one to the next.
//
// Two kinds of walk:
//  - bounded: the list's size is known, its content is [contentFirstByte, endByte). The walk
//    reaches the end when its chunks lead exactly there; it breaks at the first chunk header
//    whose id does not belong in a movi list, whose size is 0xFFFFFFFF, or
//    whose chunk would cross the list's end.
//  - measuring: the list's size is unknown (a recording that was never closed). The walk
//    stops at the first header whose id does not belong, whose size is 0xFFFFFFFF, or whose
//    chunk does not fit before the volume's end; that place is where the list ends.
// Each chunk takes 8 + size bytes, plus a pad byte after an odd size; what belongs is the
// movi content rule, moviChunkAt (AviRules.h). All byte positions are absolute (counted from
// the volume's first byte).
//
// From a given header on, two walks of the same kind and end go the same way, so a walk is
// fully described by where it stands (nextByte), its end and the frames counted so far; two
// open walks that stand at the same header with the same end can be merged.

#include <array>
#include <cstdint>
#include <limits>
#include <span>

namespace vantrel {

class MoviContentWalk {
public:
    enum class Outcome { walking, reachedEnd, broken, measured };

    static MoviContentWalk bounded(std::int64_t contentFirstByte, std::int64_t endByte);
    // volumeEndByte < 0: the volume's end is not known, only the ids end the walk.
    static MoviContentWalk measuring(std::int64_t contentFirstByte, std::int64_t volumeEndByte);

    // Feeds the bytes [firstByte, firstByte + bytes.size()) of the volume. Bytes before the
    // ones the walk needs are skipped. Pieces must come in rising order without leaving out a
    // byte the walk needs; a piece that begins after it changes nothing. The walk pauses at
    // the first header at or past pauseAtByte, so that a caller can look at every sector the
    // walk enters.
    void feed(std::int64_t firstByte, std::span<const std::uint8_t> bytes,
              std::int64_t pauseAtByte = std::numeric_limits<std::int64_t>::max());
    // Ends a measuring walk where it stands (the bytes there cannot be read); ends a bounded
    // walk as broken there.
    void endHere();

    bool finished() const { return outcome_ != Outcome::walking; }
    Outcome outcome() const { return outcome_; }
    // The first byte of the chunk header the walk is at: the next one to read while walking;
    // where the list ends once reachedEnd or measured; the bad header once broken.
    std::int64_t headerByte() const { return headerByte_; }
    // The first byte the walk still needs (past the part of a straddling header it holds).
    std::int64_t neededByte() const { return headerByte_ + carried_; }
    std::int64_t endByte() const { return endByte_; }  // bounded walks only
    // Video chunks ("NNdc", "NNdb", empty ones included) stepped over so far.
    std::int64_t frames() const { return frames_; }
    // One past the last byte of the chunk stepped over last (before its pad byte); the
    // content's first byte before the first step.
    std::int64_t lastChunkEndByte() const { return lastChunkEndByte_; }
    // Of the chunk stepped over last: its header's first byte, and the frames counted before
    // it (only once a chunk was stepped over).
    std::int64_t lastChunkHeaderByte() const { return lastChunkHeaderByte_; }
    std::int64_t framesBeforeLastChunk() const { return framesBeforeLastChunk_; }
    // Chunks stepped over so far.
    std::int64_t chunksSteppedOver() const { return chunksSteppedOver_; }

private:
    MoviContentWalk(std::int64_t contentFirstByte, std::int64_t endByte, std::int64_t volumeEndByte, bool isBounded);
    void endIfDecided();  // ends the walk where no more bytes are needed to know the outcome
    // Steps over the headers of the piece (its bytes from firstByte to endOfPiece) that lie
    // whole in it, from where the walk stands, holding nothing carried over, while it walks and
    // stands before pauseAtByte; ends the walk at a header that does not belong or does not fit.
    void stepOverHeadersIn(const std::uint8_t* piece, std::int64_t firstByte, std::int64_t endOfPiece,
                           std::int64_t pauseAtByte);
    void stopHere() { outcome_ = isBounded_ ? Outcome::broken : Outcome::measured; }

    std::int64_t headerByte_;
    std::int64_t endByte_;
    std::int64_t volumeEndByte_;
    bool isBounded_;
    Outcome outcome_ = Outcome::walking;
    std::int64_t frames_ = 0;
    std::int64_t lastChunkEndByte_;
    std::int64_t lastChunkHeaderByte_ = 0;
    std::int64_t framesBeforeLastChunk_ = 0;
    std::int64_t chunksSteppedOver_ = 0;
    std::array<std::uint8_t, 8> carry_{};
    std::int64_t carried_ = 0;  // bytes of the header at headerByte_ held in carry_
};

}  // namespace vantrel
