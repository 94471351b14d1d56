#pragma once
// A list that the chunk walk of a file passed: its header list ("hdrl") or one of its
// "movi" lists (the first part's, or the one that opens a continuation part). Positions are
// absolute bytes of the volume, so what one walk found can serve another that joins it.

#include <cstdint>

namespace vantrel {

struct WalkedList {
    enum class Kind { header, movi };
    Kind kind = Kind::movi;
    std::int64_t contentFirstByte = 0;  // the byte after the list type
    std::int64_t endByte = 0;           // one past the list's last byte, as declared or as measured
    bool measuredByContent = false;     // the size was never written: the end is where the content ends
    std::int64_t frames = 0;            // video chunks, counted while measuring by content

    bool operator==(const WalkedList&) const = default;
};

}  // namespace vantrel
