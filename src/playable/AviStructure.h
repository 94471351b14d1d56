#pragma once
// What an AVI file holds, read from its chunk headers alone: its header list, every stream
// chunk of its "movi" lists in order (where it lies, its id and size), and whether the sizes,
// counts and indexes the file carries agree with those chunks. The chunks' data is not read
// (only the first bytes of index chunks), so reading a file of gigabytes costs a few reads
// per megabyte of it.
//
// The rules of the walk: the first part ("RIFF" "AVI ") and each OpenDML continuation part
// ("RIFF" "AVIX") that follows it; in each, its top-level chunks; in a movi list, the chunk
// ids that belong there (stream chunks "NNxx", index chunks "ixNN", "JUNK", record lists
// "LIST" "rec ", whose chunks are walked as the list's own). A movi list whose size was never
// written (0, 0xFFFFFFFF, past the file's end) is measured by its content: it ends at the
// first header that does not belong. A chunk that does not fit before the file's end is where
// the file was cut; a header that does not belong before a list's declared end is where it was
// damaged. The chunks before a cut are the file's; of those before damage, all but the last,
// which runs up to the damage and most likely holds its first bytes (a cluster of another
// file, zeros where the rest was never written). Nothing after either is the file's.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "playable/ByteSource.h"
#include "playable/HeaderList.h"

namespace vantrel::playable {

// One stream chunk of a movi list; 16 bytes, so that the chunks of a 4 GiB recording fit in a
// few megabytes.
struct StreamChunk {
    std::int64_t headerByte = 0;  // in the source
    std::uint32_t sizeBytes = 0;
    std::uint16_t kindLetters = 0;  // the id's last two bytes ("dc", "wb", ...), first in the low byte
    std::uint8_t stream = 0;
    std::uint8_t flags = 0;  // kOriginalKeyFrame, kOriginalNotKeyFrame

    std::uint32_t id() const;
};
constexpr std::uint8_t kOriginalKeyFrame = 1;     // the file's own index marks it a key frame
constexpr std::uint8_t kOriginalNotKeyFrame = 2;  // the file's own index marks it not one


// One "RIFF" part as the file has it.
struct PartInFile {
    std::int64_t firstByte = 0;
    std::uint32_t riffSize = 0;
    bool riffSizeHolds = false;  // it ends inside the file, exactly after the part's last chunk
    std::int64_t moviTypeByte = -1;  // where the four bytes "movi" are; -1: no movi list
    std::uint32_t moviSize = 0;
    bool moviSizeHolds = false;  // its chunks end exactly at the list's declared end
    std::size_t firstChunk = 0;  // into AviStructure::chunks
    std::size_t chunkCount = 0;
};

struct AviStructure {
    // Why no consistent copy can be made; empty when one can.
    std::string refusal;

    // The header list's content after "hdrl", as the file has it.
    std::vector<std::uint8_t> headerList;
    std::uint32_t totalFramesInHeader = 0;  // avih dwTotalFrames
    std::optional<std::uint32_t> openDmlTotalFrames;  // dmlh dwTotalFrames
    std::vector<StreamInfo> streams;
    // Small top-level chunks between the header list and the movi list ("LIST" "INFO" ...),
    // kept whole; "JUNK" is not kept.
    std::vector<std::vector<std::uint8_t>> chunksBeforeMovi;

    std::vector<PartInFile> parts;
    std::vector<StreamChunk> chunks;

    // What the file's own indexes say.
    bool hasIndex = false;          // an "idx1" after the first movi list
    bool indexMatches = false;      // with one entry per stream chunk of the first part, each its id, size and place
    // OpenDML standard indexes ("ixNN" in the movi lists): per stream, how many; and whether
    // each part's list, stream by stream, every chunk in order (its place and size).
    std::vector<std::int64_t> indexChunksPerStream;
    bool standardIndexesMatch = true;

    // Where the chunks end early, from the file's first byte; -1 when they do not.
    std::int64_t cutAtByte = -1;      // a chunk does not fit before the file's end
    std::int64_t damagedAtByte = -1;  // a header that does not belong, before a list's end
    std::int64_t lastChunkEndByte = 0;  // one past the last whole chunk's data
    std::int64_t fileBytes = 0;

    // Per stream: chunks, those of them that are frames or blocks (palette changes are not),
    // and the data bytes of its chunks.
    std::vector<std::int64_t> chunksPerStream;
    std::vector<std::int64_t> framesPerStream;
    std::vector<std::int64_t> bytesPerStream;
    int mainVideoStream = -1;  // the first video stream, -1 when there is none
};

// The largest header list read: real ones are a few KiB, reserved index space included.
constexpr std::size_t kMostHeaderListBytes = 4 * 1024 * 1024;

// The most stream chunks read: 16 bytes each in memory, so 256 MiB at most. A real recording
// holds a few hundred thousand (an hour at 30 frames per second with its sound), 16 million
// would be some three days; a file of millions of empty chunks is refused, not indexed until
// memory runs out.
constexpr std::size_t kMostStreamChunks = 16 * 1024 * 1024;

AviStructure readAviStructure(ByteSource& source, std::size_t mostChunks = kMostStreamChunks);

}  // namespace vantrel::playable
