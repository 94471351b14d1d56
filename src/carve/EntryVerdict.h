#pragma once
// What a found file's own bytes say about it: whether its video data is whole, and the
// facts of its video.
//  - complete: every "movi" list of the file (the first part's and each continuation
//    part's) holds only chunks that belong there, exactly up to the list's end;
//  - damaged: a movi list holds a chunk header that does not belong there (an id of
//    another kind, a size of 0xFFFFFFFF, a chunk crossing the list's end) before its end:
//    the file was cut, fragmented or overwritten there. A file without a movi list is
//    damaged at its first byte;
//  - unfinalised: a movi list's size was never written (0, 0xFFFFFFFF, or past the volume's
//    end) and the list was measured by its content;
//  - unknown: not judged yet. The scan judges a file once it has read past the file's movi
//    lists; a scan stopped before that leaves the file unknown.

#include <cstdint>
#include <optional>
#include <string>

#include "carve/VideoFacts.h"

namespace vantrel {

enum class EntryState { unknown, complete, damaged, unfinalised };

struct EntryVerdict {
    EntryState state = EntryState::unknown;
    // For damaged: offset from the entry's first byte of the first chunk header that does
    // not belong.
    std::optional<std::int64_t> damagedAtByte;
    // Video chunks walked before the content ended or broke, over all movi lists; absent
    // while unknown.
    std::optional<std::int64_t> frames;
    VideoFacts facts;

    // frames / frames per second, when both are known.
    std::optional<double> durationSeconds() const;
    bool operator==(const EntryVerdict&) const = default;
};

// "complete", "damaged", "unfinalised", "unknown".
const char* entryStateName(EntryState state);

// How far into the entry a damaged file's video stays whole, in whole percent of the
// entry's bytes (rounded down, so a file damaged near its end never reads 100%). 0 when
// the entry is empty or the verdict names no damage.
std::int64_t damagedAtPercent(const EntryVerdict& verdict, std::int64_t entryBytes);

}  // namespace vantrel
