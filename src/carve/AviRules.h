#pragma once
// The rules of the RIFF/AVI format that this program recovers files by, as plain functions
// over bytes: no reading, no memory of earlier walks. Every walk over a file's chunks (the
// scan's engine, the plain reference walk, the verdict walks) decides by these and by nothing
// else, so a rule changed here changes every walk alike.
//
//   chunk ids and sizes ............ the constants below, le32 (FourCc.h)
//   where a file starts ............ isAviHeaderAt
//   the step rule .................. walkFollowsContinuations, stepHeaderAt, walkEndsAtSize,
//                                    nextSizeFieldByte
//   the lists a step passes ........ listAtStep, with the size never written: isSizeUnwritten
//   the movi content rule .......... isMoviChunkId, isVideoChunkId, moviChunkAt
//   the length and acceptance ...... walkLengthSectors, isAcceptedHit
//   the header facts ............... mainHeaderFacts, streamHeaderFacts, formatCodec
//   the verdict .................... EntryVerdict.h: ListsJudgement, judgementOfList,
//                                    verdictOf
//
// The functions the scan calls at every sector or every chunk header are inline.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>

#include "carve/FourCc.h"
#include "disk/Geometry.h"

namespace vantrel {

// ---- Chunk ids and sizes --------------------------------------------------------------------

inline constexpr std::uint32_t kRiffId = fourCc("RIFF");
inline constexpr std::uint32_t kListId = fourCc("LIST");
inline constexpr std::uint32_t kJunkId = fourCc("JUNK");
inline constexpr std::uint32_t kIndexId = fourCc("idx1");
inline constexpr std::uint32_t kFirstPartForm = fourCc("AVI ");  // the form type of a file's first part
inline constexpr std::uint32_t kContinuationForm = fourCc("AVIX");  // of an OpenDML continuation part
inline constexpr std::uint32_t kMoviType = fourCc("movi");
inline constexpr std::uint32_t kHeaderListType = fourCc("hdrl");

// A chunk's header: its id, then its size, each four bytes. The size leaves out the header
// and the pad byte that follows an odd size.
inline constexpr std::int64_t kChunkHeaderBytes = 8;
// A list's header: "LIST" (or "RIFF"), its size, its type.
inline constexpr std::int64_t kListHeaderBytes = 12;
// Where a "RIFF" or "LIST" header's form or list type stands.
inline constexpr std::size_t kFormTypeOffset = 8;
// The size a recorder writes into a list it opened and never closed.
inline constexpr std::uint32_t kUnwrittenSize = 0xFFFFFFFFu;
// A walked chunk smaller than this ends the walk: its data could not even hold a header.
inline constexpr std::int64_t kSmallestWalkedSize = 8;

// The four bytes at position as an id or a size; 0, which is no id, where bytes end before
// their end.
inline std::uint32_t fourAt(std::span<const std::uint8_t> bytes, std::size_t position) {
    if (position > bytes.size() || bytes.size() - position < 4) return 0;
    return le32(bytes.data() + position);
}

// ---- Where a file starts --------------------------------------------------------------------

// "RIFF" at bytePosition and "AVI" at bytePosition + 8 (the form type's fourth byte and the
// RIFF size are not looked at). Bytes outside the buffer never match.
// Inline: the scan makes this test 100,000 times a chunk.
inline bool isAviHeaderAt(std::span<const std::uint8_t> bytes, std::int64_t bytePosition) {
    if (bytePosition < 0 || static_cast<std::uint64_t>(bytePosition) + 11 > bytes.size()) return false;
    const std::uint8_t* at = bytes.data() + bytePosition;
    return std::memcmp(at + 8, "AVI", 3) == 0 && std::memcmp(at, "RIFF", 4) == 0;
}

// ---- The step rule --------------------------------------------------------------------------
// A walk starts at the "RIFF" header of a hit and steps from chunk to chunk of the file's top
// level. It follows "LIST", "JUNK" and "idx1"; a walk that began at a first part (form type
// exactly "AVI ") also follows OpenDML continuation parts ("RIFF" with form type "AVIX"), so
// that a file over 1 GiB is measured whole, while a walk that began at a continuation part
// follows the three ids only, so that a later part is never listed on its own. After an odd
// size the next id stands past a pad byte; where no followed id stands right after the data,
// the walk looks one byte further. Any other id, or a size below 8, ends the walk.

inline bool walkFollowsContinuations(std::uint32_t formType) { return formType == kFirstPartForm; }

struct StepHeader {
    bool followed = false;           // the walk steps over this chunk
    bool continuationPart = false;   // a "RIFF" "AVIX" part, which the walk followed
    bool padByteSkipped = false;     // found one byte past where the previous chunk's data ended
    std::uint32_t id = 0;
    std::int64_t sizeBytes = 0;
};

// The chunk header a walk finds with its id at idPosition of bytes (where the previous chunk's
// data ended, or the pad byte after it when afterOddSize). Bytes outside hold no id.
inline StepHeader stepHeaderAt(std::span<const std::uint8_t> bytes, std::size_t idPosition,
                               bool followsContinuations, bool afterOddSize) {
    const auto headerAt = [&](std::size_t at) {
        StepHeader header;
        header.id = fourAt(bytes, at);
        header.continuationPart = followsContinuations && header.id == kRiffId &&
                                  fourAt(bytes, at + kFormTypeOffset) == kContinuationForm;
        header.followed = header.id == kListId || header.id == kJunkId || header.id == kIndexId ||
                          header.continuationPart;
        if (header.followed) header.sizeBytes = fourAt(bytes, at + 4);
        return header;
    };
    StepHeader header = headerAt(idPosition);
    if (!header.followed && afterOddSize) {
        StepHeader padded = headerAt(idPosition + 1);
        if (padded.followed) {
            padded.padByteSkipped = true;
            return padded;
        }
    }
    return header;
}

// Whether the walk ends after stepping over a chunk of this size.
inline bool walkEndsAtSize(std::int64_t sizeBytes) { return sizeBytes < kSmallestWalkedSize; }

// The size field of the next chunk, after the chunk whose size field stands at sizeFieldByte
// (before any pad byte, which the next step looks past).
inline std::int64_t nextSizeFieldByte(std::int64_t sizeFieldByte, std::int64_t sizeBytes) {
    return sizeFieldByte + sizeBytes + kChunkHeaderBytes;
}

// ---- The lists a step passes ----------------------------------------------------------------

// A "movi" list's size was never written when it is 0 or 0xFFFFFFFF, or reaches past the
// volume's end (volumeEndByte < 0: not known): a recording that was never closed, measured
// by its content instead.
inline bool isSizeUnwritten(std::int64_t listByte, std::int64_t listSizeBytes, std::int64_t volumeEndByte) {
    return listSizeBytes == 0 || listSizeBytes == kUnwrittenSize ||
           (volumeEndByte >= 0 && listByte + kChunkHeaderBytes + listSizeBytes > volumeEndByte);
}

struct ListAtStep {
    enum class Kind { none, header, movi, moviUnwritten };
    Kind kind = Kind::none;
    std::int64_t listByte = 0;          // absolute: the list's "LIST"
    std::int64_t contentFirstByte = 0;  // after the list type
    std::int64_t endByte = 0;           // as its size says; for moviUnwritten, not the list's end
};

// The list a step over header (whose id stands at idPosition of bytes, byte idByte of the
// volume) passes: a header list ("hdrl") or a movi list of the first part; the movi list that
// opens a continuation part ("RIFF" size "AVIX" "LIST" size "movi"). A continuation part's
// movi list is not measured by content, nor does a continuation part hold a header list.
inline ListAtStep listAtStep(std::span<const std::uint8_t> bytes, std::size_t idPosition, std::int64_t idByte,
                             const StepHeader& header, std::int64_t volumeEndByte) {
    const std::size_t listPosition =
        header.continuationPart ? idPosition + static_cast<std::size_t>(kListHeaderBytes) : idPosition;
    ListAtStep list;
    list.listByte = header.continuationPart ? idByte + kListHeaderBytes : idByte;
    if (fourAt(bytes, listPosition) != kListId) return list;
    const std::uint32_t listType = fourAt(bytes, listPosition + kFormTypeOffset);
    const std::int64_t listSize = fourAt(bytes, listPosition + 4);
    list.contentFirstByte = list.listByte + kListHeaderBytes;
    list.endByte = list.listByte + kChunkHeaderBytes + listSize;
    const bool unwritten = isSizeUnwritten(list.listByte, listSize, volumeEndByte);
    if (listType == kHeaderListType && !header.continuationPart) list.kind = ListAtStep::Kind::header;
    else if (listType == kMoviType && unwritten && !header.continuationPart) list.kind = ListAtStep::Kind::moviUnwritten;
    else if (listType == kMoviType && !unwritten) list.kind = ListAtStep::Kind::movi;
    return list;
}

// ---- The movi content rule ------------------------------------------------------------------
// Inside a "movi" list belong stream chunks "NNdc", "NNdb" (video), "NNwb" (sound), "NNpc"
// (palette change) and "NNtx" (text), where NN are two decimal digits; index chunks "ix"
// followed by any two characters; "JUNK"; and nested "LIST" chunks (record lists), stepped
// over whole. Anything else inside a movi list means the bytes there are not the file's own.

inline bool isDecimalDigit(std::uint8_t c) { return c >= '0' && c <= '9'; }

// id points at four bytes.
inline bool isVideoChunkId(const std::uint8_t* id) {
    return isDecimalDigit(id[0]) && isDecimalDigit(id[1]) && id[2] == 'd' && (id[3] == 'c' || id[3] == 'b');
}

inline bool isMoviChunkId(const std::uint8_t* id) {
    if (isDecimalDigit(id[0]) && isDecimalDigit(id[1])) {
        const char a = static_cast<char>(id[2]);
        const char b = static_cast<char>(id[3]);
        return (a == 'd' && (b == 'c' || b == 'b')) || (a == 'w' && b == 'b') || (a == 'p' && b == 'c') ||
               (a == 't' && b == 'x');
    }
    if (id[0] == 'i' && id[1] == 'x') return true;
    return std::memcmp(id, "JUNK", 4) == 0 || std::memcmp(id, "LIST", 4) == 0;
}

struct MoviChunk {
    bool belongs = false;  // false: the content ends (or breaks) at this header
    bool isVideo = false;  // a frame
    std::int64_t endByte = 0;         // one past the chunk's data
    std::int64_t nextHeaderByte = 0;  // past the pad byte after an odd size
};

// The chunk whose header (eight bytes at header) stands at headerByte of a movi list's
// content that may reach as far as limitByte: the list's end when its size is known, else the
// volume's. It belongs when its id does, its size is written (not 0xFFFFFFFF) and its data
// ends by limitByte.
inline MoviChunk moviChunkAt(const std::uint8_t* header, std::int64_t headerByte, std::int64_t limitByte) {
    const std::uint32_t size = le32(header + 4);
    MoviChunk chunk;
    chunk.endByte = headerByte + kChunkHeaderBytes + size;
    chunk.belongs = isMoviChunkId(header) && size != kUnwrittenSize && chunk.endByte <= limitByte;
    chunk.isVideo = isVideoChunkId(header);
    chunk.nextHeaderByte = chunk.endByte + size % 2;
    return chunk;
}

// ---- The length and the acceptance ----------------------------------------------------------

struct AviMeasure {
    std::int64_t lengthSectors = 0;
    std::int32_t steps = 0;
};

// A walk from startSector that ended at the size field at endOffsetBytes from the file's
// first byte covers every sector up to that field, cut at the volume's end when totalSectors
// is known (> 0).
inline std::int64_t walkLengthSectors(std::int64_t startSector, std::int64_t endOffsetBytes, std::int64_t totalSectors) {
    const std::int64_t length = endOffsetBytes / kSectorBytes + 1;
    if (totalSectors > 0 && startSector + length > totalSectors) return std::max<std::int64_t>(totalSectors - startSector, 0);
    return length;
}

// Accepted hits: at least 6 sectors, not in sectors 0 to 2, at least three walk steps.
inline bool isAcceptedHit(std::int64_t startSector, const AviMeasure& measure) {
    return measure.lengthSectors > 5 && startSector > 2 && measure.steps > 2;
}

// ---- The header facts -----------------------------------------------------------------------
// The header list names the picture size in its main header ("avih": dwWidth, dwHeight at 32),
// and, in the stream list of the first video stream, the handler and the frame rate in the
// stream header ("strh" of type "vids": fccHandler at 4, dwScale and dwRate at 20) and the
// compression in the format that follows ("strf", a BITMAPINFOHEADER: biCompression at 16).

inline constexpr std::uint32_t kMainHeaderId = fourCc("avih");
inline constexpr std::uint32_t kStreamListType = fourCc("strl");
inline constexpr std::uint32_t kStreamHeaderId = fourCc("strh");
inline constexpr std::uint32_t kStreamFormatId = fourCc("strf");
inline constexpr std::size_t kPictureSizeOffset = 32;       // avih: dwWidth, then dwHeight
inline constexpr std::size_t kPictureSizeBytes = 8;
inline constexpr std::size_t kStreamHeaderFactsBytes = 28;  // strh up to dwRate
inline constexpr std::size_t kFormatCodecOffset = 16;       // strf: biCompression

struct PictureSize {
    std::int64_t width = 0;
    std::int64_t height = 0;
};
// From avih's eight bytes at kPictureSizeOffset; nothing when fewer came.
std::optional<PictureSize> mainHeaderFacts(std::span<const std::uint8_t> pictureSize);

struct StreamHeaderFacts {
    bool isVideo = false;
    std::optional<std::uint32_t> handler;      // fccHandler, when the fields reach it
    std::optional<std::string> codec;          // the handler as text, when it is not zero
    std::optional<double> framesPerSecond;     // dwRate / dwScale, when both are written
};
// strh's fields from its first byte on (as many as there are, up to kStreamHeaderFactsBytes).
StreamHeaderFacts streamHeaderFacts(std::span<const std::uint8_t> strh);

// The codec a video stream's format names, from the four bytes of its compression code, for a
// stream whose handler is zero: "" when the code is zero too.
std::string formatCodec(std::span<const std::uint8_t> compression);

// A four-character code as text: trailing blanks and NULs dropped, other bytes that are not
// printable shown as "?".
std::string fourCcText(std::span<const std::uint8_t> code);

}  // namespace vantrel
