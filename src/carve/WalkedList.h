#pragma once
// A list that the chunk walk of a file passed: its header list ("hdrl") or one of its
// "movi" lists (the first part's, or the one that opens a continuation part). Positions are
// absolute bytes of the volume, so what one walk found can serve another that joins it.

#include <cstdint>
#include <optional>

namespace vantrel {

struct WalkedList {
    enum class Kind { header, movi };
    Kind kind = Kind::movi;
    std::int64_t contentFirstByte = 0;  // the byte after the list type
    std::int64_t endByte = 0;           // one past the list's last byte, as declared or as measured
    bool measuredByContent = false;     // the size was never written: the end is where the content ends
    std::int64_t frames = 0;            // video chunks, counted while measuring by content or walking it
    // A movi list of known size whose content the chunk walk walked already (a few chunks in
    // the block at hand): frames and brokenAtOffset tell what that walk found.
    bool contentWalked = false;
    // Of a walked content: the header where the walk broke, counted from contentFirstByte (it
    // lies in the same block); -1: the walk reached the list's end. Four bytes, so that a list
    // takes no more room than before: a walk may pass one in every sector of the volume.
    std::int32_t brokenAtOffset = -1;

    std::optional<std::int64_t> brokenAtByte() const {
        return brokenAtOffset >= 0 ? std::optional<std::int64_t>(contentFirstByte + brokenAtOffset) : std::nullopt;
    }

    bool operator==(const WalkedList&) const = default;
};

}  // namespace vantrel
