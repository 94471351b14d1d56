#pragma once
// A list that the chunk walk of a file passed: its header list ("hdrl") or one of its
// "movi" lists (the first part's, or the one that opens a continuation part). Positions are
// absolute bytes of the volume, so what one walk found can serve another that joins it.
//
// A walk may pass a list in every sector of the volume, and the first hit's walk may hold
// all of them: the fields are laid out to take 32 bytes.

#include <cstdint>
#include <optional>

namespace vantrel {

struct WalkedList {
    enum class Kind : std::uint8_t { header, movi };

    std::int64_t contentFirstByte = 0;  // the byte after the list type
    std::int64_t endByte = 0;           // one past the list's last byte, as declared or as measured
    std::int64_t frames = 0;            // video chunks, counted while measuring by content or walking it
    // Of a walked content: the header where the walk broke, counted from contentFirstByte (it
    // lies in the same block); -1: the walk reached the list's end.
    std::int32_t brokenAtOffset = -1;
    Kind kind = Kind::movi;
    bool measuredByContent = false;  // the size was never written: the end is where the content ends
    // A movi list of known size whose content the chunk walk walked already (a few chunks in
    // the block at hand): frames and brokenAtOffset tell what that walk found.
    bool contentWalked = false;

    static WalkedList header(std::int64_t contentFirstByte, std::int64_t endByte) {
        return {.contentFirstByte = contentFirstByte, .endByte = endByte, .kind = Kind::header};
    }
    static WalkedList movi(std::int64_t contentFirstByte, std::int64_t endByte) {
        return {.contentFirstByte = contentFirstByte, .endByte = endByte, .kind = Kind::movi};
    }
    // A movi list whose size was never written, measured by its content.
    static WalkedList moviMeasured(std::int64_t contentFirstByte, std::int64_t endByte, std::int64_t frames) {
        return {.contentFirstByte = contentFirstByte, .endByte = endByte, .frames = frames, .kind = Kind::movi,
                .measuredByContent = true};
    }

    std::optional<std::int64_t> brokenAtByte() const {
        return brokenAtOffset >= 0 ? std::optional<std::int64_t>(contentFirstByte + brokenAtOffset) : std::nullopt;
    }

    bool operator==(const WalkedList&) const = default;
};

}  // namespace vantrel
