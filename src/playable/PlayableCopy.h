#pragma once
// A playable copy of an AVI file: the same stream chunks, byte for byte and in the same order,
// with the sizes, counts and indexes set from the chunks really there, so that every player
// shows the recording's true length and can seek in it.
//  - the RIFF and "movi" sizes; the main header's total frames; each stream header's length
//    (frames for video; for sound, blocks when its sample size is 0, else samples of that size);
//  - an "idx1" after the first movi list, one entry per chunk (id, key-frame flag, offset from
//    "movi", size). Key frames are told by the frames' own bytes (KeyFrames.h); where a codec
//    is not known there, as the file's own index said, else every frame;
//  - past partBytesLimit of chunks, an OpenDML layout: the chunks go into parts ("RIFF" "AVI ",
//    then "RIFF" "AVIX"), each movi list ends with a standard index per stream ("ixNN"), each
//    stream header list holds a super index ("indx") of them, and "dmlh" holds the total
//    frames; the main header and the idx1 count the first part alone, so a player that reads
//    only the first part plays that part.
// Nothing else changes: no frame is decoded or re-encoded, no chunk moves between streams.
// Old index chunks and "JUNK" are left out, as the new indexes replace them.
//
// Reading judges the file from its chunk headers (AviStructure); writing streams the chunks
// through a window of a few MiB, so memory holds the chunk list (16 bytes a chunk) and never
// the file.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "playable/AviStructure.h"
#include "playable/ByteSource.h"

namespace vantrel::playable {

enum class FixKind {
    riffSize,            // a part's RIFF size did not hold its chunks
    moviSize,            // a movi list's size was never written or wrong
    totalFrames,         // avih dwTotalFrames
    streamLength,        // strh dwLength of a stream
    openDmlTotalFrames,  // dmlh dwTotalFrames
    indexMissing,        // no idx1
    indexMismatch,       // an idx1 that does not list the chunks there
    openDmlIndex,        // OpenDML indexes missing or not listing the chunks there
    cutInsideChunk,      // the file ends inside a chunk: the copy ends at the last whole one
    damagedChunks,       // bytes that are not chunks inside a movi list: the copy ends before them
};

struct Fix {
    FixKind kind = FixKind::riffSize;
    int stream = -1;  // for streamLength
    int part = 0;     // for riffSize and moviSize, counted from 0
    std::int64_t was = 0;
    std::int64_t now = 0;
    std::int64_t atByte = -1;  // for cutInsideChunk and damagedChunks
};

// One line saying what was wrong and what the copy holds instead.
std::string describeFix(const Fix& fix);

// Receives the copy's bytes front to back.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual bool write(std::span<const std::uint8_t> bytes) = 0;
    virtual std::string error() const = 0;
};

struct PlayableOptions {
    // Chunk bytes past which the copy starts another RIFF part: 1 GiB, where common writers
    // start one, well below what 32-bit sizes and offsets reach.
    std::int64_t partBytesLimit = std::int64_t{1} << 30;
    // Stream chunks past which a file is refused (AviStructure.h).
    std::size_t mostChunks = kMostStreamChunks;
};

// Told after every few MiB written; returns false to stop the copy.
using CopyProgress = std::function<bool(std::int64_t bytesWritten, std::int64_t totalBytes)>;

class PlayableCopy {
public:
    // Reads the file's chunk headers and judges it.
    static PlayableCopy read(ByteSource& source, PlayableOptions options = {});

    // Why no consistent copy can be made (a damaged header list, a stream header missing, not
    // an AVI); empty when one can.
    const std::string& refusal() const { return structure_.refusal; }
    bool refused() const { return !structure_.refusal.empty(); }
    // What the copy mends; empty when the file is already complete and consistent.
    const std::vector<Fix>& fixes() const { return fixes_; }
    bool needsCopy() const { return !refused() && !fixes_.empty(); }

    std::int64_t copyBytes() const { return copyBytes_; }
    std::size_t partCount() const { return parts_.size(); }
    std::int64_t chunkCount() const { return static_cast<std::int64_t>(structure_.chunks.size()); }
    // Frames of the first video stream in the copy, and its duration in seconds (0 when the
    // file has no video stream or no frame rate).
    std::int64_t videoFrames() const;
    double durationSeconds() const;
    const AviStructure& structure() const { return structure_; }

    // Writes the copy into sink, reading the same source again. Returns "" when every byte was
    // written, else why not (the source changed or could not be read, the sink failed, the
    // progress asked to stop: "stopped").
    std::string write(ByteSource& source, ByteSink& sink, const CopyProgress& progress = {});

private:
    struct Part {
        std::size_t firstChunk = 0;
        std::size_t chunkCount = 0;
        std::int64_t chunkBytes = 0;               // headers, data and pad bytes of its chunks
        std::vector<std::int64_t> chunksPerStream;  // entries of its standard indexes
        std::vector<std::int64_t> unitsPerStream;   // frames, blocks or samples
        std::int64_t firstByte = 0;                 // in the copy
        std::int64_t moviTypeByte = 0;              // in the copy
        std::uint32_t riffSize = 0;
        std::uint32_t moviSize = 0;
    };

    void plan();
    void judge();
    std::int64_t unitsOf(std::size_t stream, std::int64_t chunks, std::int64_t bytes) const;
    std::vector<std::uint8_t> firstPartHeader() const;
    std::int64_t indexChunksBytes(const Part& part) const;
    std::vector<std::uint8_t> superIndex(std::size_t stream) const;

    PlayableOptions options_;
    AviStructure structure_;
    std::vector<Fix> fixes_;
    std::vector<Part> parts_;
    std::vector<std::int64_t> unitsPerStream_;
    std::vector<std::uint8_t> headerList_;  // the copy's, after "hdrl"
    std::int64_t copyBytes_ = 0;
};

}  // namespace vantrel::playable
