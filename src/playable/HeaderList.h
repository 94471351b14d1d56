#pragma once
// The header list ("LIST" "hdrl"): what a playable copy reads from it, and the same list with
// the counts it carries set anew. Its content is small (a few KiB) and held whole.
//
// The copy's list keeps every chunk of the original in its order, with these changes: the main
// header's total frames (avih dwTotalFrames) and index flag; each stream header's length (strh
// dwLength); the OpenDML total (dmlh dwTotalFrames, in a "LIST" "odml" added when the copy
// needs one); each stream's super index ("indx"), written anew where the copy has OpenDML
// indexes and left out where it has not (an old one would point at indexes that are gone);
// "JUNK" (space kept for such indexes) left out.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "playable/KeyFrames.h"

namespace vantrel::playable {

struct StreamInfo {
    std::uint32_t type = 0;  // fccType: "vids", "auds", "txts" ...
    std::uint32_t handler = 0;
    std::uint32_t compression = 0;  // strf biCompression of a video stream
    std::uint32_t scale = 0;
    std::uint32_t rate = 0;
    std::uint32_t sampleSize = 0;
    std::uint32_t lengthInHeader = 0;                // strh dwLength as the file has it
    std::optional<std::uint32_t> superIndexEntries;  // of the stream's "indx", when present
    bool isVideo() const;
    KeyFrameRule keyFrameRule() const;
};

struct HeaderListFacts {
    std::uint32_t totalFrames = 0;
    std::optional<std::uint32_t> openDmlTotalFrames;
    std::vector<StreamInfo> streams;
};

// content: the list's bytes after "hdrl". False, with the reason, when the list is damaged (a
// chunk reaching past its end, no main header, a stream list without its stream header).
bool readHeaderListFacts(std::span<const std::uint8_t> content, HeaderListFacts& facts, std::string& refusal);

struct HeaderListChanges {
    std::uint32_t totalFrames = 0;
    std::vector<std::uint32_t> streamLengths;  // one per stream
    bool openDml = false;                      // the copy has OpenDML indexes
    std::uint32_t openDmlTotalFrames = 0;
    // One per stream when openDml: the whole "indx" chunk, header included.
    std::vector<std::vector<std::uint8_t>> superIndexes;
};

// The changed list's bytes after "hdrl"; content must have passed readHeaderListFacts.
std::vector<std::uint8_t> rebuildHeaderList(std::span<const std::uint8_t> content, const HeaderListChanges& changes);

// Offsets in the chunks' data.
constexpr std::size_t kMainHeaderFlags = 12;        // avih dwFlags
constexpr std::size_t kMainHeaderTotalFrames = 16;  // avih dwTotalFrames
constexpr std::size_t kStreamHeaderLength = 32;     // strh dwLength
constexpr std::uint32_t kHasIndexFlag = 0x10;       // AVIF_HASINDEX
constexpr std::size_t kDmlhBytes = 248;             // what writers give dmlh: its count and reserved space

}  // namespace vantrel::playable
