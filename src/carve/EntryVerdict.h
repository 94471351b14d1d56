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
#include <limits>
#include <optional>
#include <string>

#include "carve/VideoFacts.h"
#include "carve/WalkedList.h"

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

// ---- The verdict rule ----------------------------------------------------------------------
// A file's verdict is the sum over its lists, in file order, of what each list says
// (judgementOfList) and of what the walks over the movi lists' content found (addWalk):
// whether a movi list was passed at all, whether one was measured by its content, the frames,
// and the first byte where a content walk broke. verdictOf turns the sum into the verdict.

// What a file's movi lists say about its video data, summed over lists.
// A node of shared lists keeps one for each of its lists and a file waiting for its verdict
// one more: 24 bytes, the first bad byte held without an optional's flag.
struct ListsJudgement {
    std::int64_t frames = 0;
    bool hasMovi = false;
    bool measuredByContent = false;

    // The first byte where a list's content broke, if one did.
    std::optional<std::int64_t> firstBadByte() const {
        return firstBad_ == kNoBadByte ? std::nullopt : std::optional<std::int64_t>(firstBad_);
    }
    // This judgement followed by the lists of later.
    void add(const ListsJudgement& later);
    // A walk over a movi list's content counted frames, and broke at brokenAtByte (if given).
    void addWalk(std::int64_t walkFrames, std::optional<std::int64_t> brokenAtByte);

private:
    static constexpr std::int64_t kNoBadByte = std::numeric_limits<std::int64_t>::max();  // above every byte: the lowest wins
    std::int64_t firstBad_ = kNoBadByte;
};

// What the list alone says: whether it is a movi list, and the frames of one measured by its
// content, or what the chunk walk found in the content it walked already.
ListsJudgement judgementOfList(const WalkedList& list);

// The verdict of the file whose first byte is entryFirstByte from the judgement of all its
// lists: damaged at byte 0 without a movi list; damaged at the first bad byte where a content
// walk broke (damage outweighs an unwritten size); else unfinalised when a movi list was
// measured by its content, complete when not.
EntryVerdict verdictOf(std::int64_t entryFirstByte, const ListsJudgement& judgement, VideoFacts facts);

// "complete", "damaged", "unfinalised", "unknown".
const char* entryStateName(EntryState state);

// How far into the entry a damaged file's video stays whole, in whole percent of the
// entry's bytes (rounded down, so a file damaged near its end never reads 100%). 0 when
// the entry is empty or the verdict names no damage.
std::int64_t damagedAtPercent(const EntryVerdict& verdict, std::int64_t entryBytes);

}  // namespace vantrel
