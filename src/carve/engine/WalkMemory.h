#pragma once
// Bounds the chunk walks of headers in every sector whose chunks chain on to the volume's
// end: a walk that meets a place an earlier walk passed ends there with what that one found,
// instead of walking the rest again.
//
// What the chunk walks of one scan have learnt. From a given place on, a walk always goes the
// same way, since it reads the same bytes there; so a walk that reaches a place an earlier walk
// passed through ends where that one ended, after as many more steps, without reading again.
// Without this, headers at every sector whose chunks chain on to the volume's end make the
// walks of a scan cost the square of the volume's size.
//
// The same holds for the content walks that measure movi lists of unwritten size: from a
// chunk header on, such a walk always ends at the same place with as many more frames. Those
// are remembered at the first header a walk meets in each sector; two walks that have joined
// meet the same headers from then on, so a later walk finds an earlier one within a sector.
//
// A place is the absolute byte of the size field a step examines, together with whether the
// chunk just stepped over had an odd size (which decides whether a pad byte is looked past)
// and whether the walk follows continuation parts (only walks that began at a first part do).
//
// A walk asks and keeps only the first place it stands at in each sector, as the content walks
// do their first header: walks whose paths have met enter every later sector at the same place.
//
// The memory is bounded (NearestPlaceCache.h), and a long walk does not fill it: it keeps
// every place of its first stretch and, beyond it, places further and further apart (see
// keepsPlace). A later walk that starts between two kept places walks at most to the next
// one, and keeps what it passed on the way; so a chain that reaches far beyond what the
// memory could hold place by place is still walked over a few times only, not once per hit.
// The first stretch is short (a 4,096th of the memory): a thousand chains side by side, each
// walked to the volume's end by its first hit, must fit together, or the places furthest
// ahead are let go and every later hit walks its chain again until it meets one still kept.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "carve/engine/ListChain.h"
#include "carve/engine/NearestPlaceCache.h"

namespace vantrel {

class WalkMemory {
public:
    struct Rest {
        std::int64_t endByte = 0;  // absolute byte where the walk's offset ended
        std::int32_t steps = 0;    // steps from the place to the end, the place's own included
        // The lists the walk passed from the place on: listsInOrder(lists).
        ListRef lists;
    };
    struct Place {
        std::int64_t sizeFieldByte = 0;
        bool afterOddSize = false;
        bool followsContinuations = false;
        std::uint64_t key() const {
            return static_cast<std::uint64_t>(sizeFieldByte) << 2 | std::uint64_t{afterOddSize} << 1 |
                   std::uint64_t{followsContinuations};
        }
    };

    struct ContentRest {
        std::int64_t endByte = 0;  // absolute byte where the content ends
        std::int64_t frames = 0;   // video chunks from the header to that end
    };

    // At most this many places of each kind are kept by default.
    static constexpr std::size_t kMostPlaces = std::size_t{1} << 20;

    explicit WalkMemory(std::size_t mostPlaces = kMostPlaces)
        : places_(mostPlaces), contentPlaces_(mostPlaces),
          everyPlaceUpTo_(std::max<std::int64_t>(static_cast<std::int64_t>(places_.capacity() / 4096), 4)) {}

    // Whether a walk keeps its place number ordinal (0: its first): all of the first stretch,
    // then every second place, every fourth from twice that stretch on, and so on. A walk of
    // any length keeps a small share of the memory, and the places it keeps are densest near
    // the scan, where the next hits start.
    bool keepsPlace(std::int64_t ordinal) const {
        if (ordinal < everyPlaceUpTo_) return true;
        const auto spacing = 2 * std::bit_floor(static_cast<std::uint64_t>(ordinal / everyPlaceUpTo_));
        return static_cast<std::uint64_t>(ordinal) % spacing == 0;
    }

    // Where a walk passed, to be remembered once its end is known: step is the walk's step
    // count there, firstList its list count (the walks keep these themselves).
    struct Passed {
        Place place;
        std::int32_t step = 0;
        std::uint32_t firstList = 0;
    };
    // Where a content walk passed: the first header it met in a sector, and the frames it had
    // counted before it.
    struct ContentPassed {
        std::int64_t headerByte = 0;
        std::int64_t framesBefore = 0;
    };
    // The places one walk passed, in order, and how many it asked the memory at.
    template <typename Noted>
    struct Trail {
        std::vector<Noted> passed;
        std::int64_t placesAsked = 0;
    };

    // Where every walk meets what earlier walks found, at the first place it stands at in a
    // sector (see above): the rest of an earlier walk from that place, which the walk takes
    // for its own and ends with; else nullptr, and here is noted in the walk's trail (when
    // mayNote, and keepsPlace keeps it), to be remembered with the walk's end.
    const Rest* meet(const Passed& here, bool mayNote, Trail<Passed>& trail) const {
        return meetIn(places_, here.place.key(), here, mayNote, trail);
    }
    const ContentRest* meetContent(const ContentPassed& here, Trail<ContentPassed>& trail) const {
        return meetIn(contentPlaces_, contentKey(here.headerByte), here, true, trail);
    }

    // False when the memory is full of nearer places and this one was not kept.
    bool remember(const Place& place, Rest rest) { return places_.remember(place.key(), std::move(rest)); }
    bool rememberContent(std::int64_t headerByte, ContentRest rest) {
        return contentPlaces_.remember(contentKey(headerByte), rest);
    }

    // A walk only moves forward from its start, so once the scan tests sectors from firstByte
    // on, no walk can reach the places before it.
    void forgetBefore(std::int64_t firstByte) {
        places_.forgetBefore(firstByte);
        contentPlaces_.forgetBefore(firstByte);
    }
    void clear() {
        places_.clear();
        contentPlaces_.clear();
        contentTrail_ = Trail<ContentPassed>();
    }
    // Chunk-walk places kept and not forgotten (counts them one by one: for tests).
    std::size_t size() const { return places_.size(); }

    // The trail of the content walk being made, kept here between walks so that a walk
    // allocates nothing.
    Trail<ContentPassed>& contentTrailScratch() { return contentTrail_; }

private:
    static std::uint64_t contentKey(std::int64_t headerByte) { return static_cast<std::uint64_t>(headerByte) << 2; }
    template <typename RestOfWalk, typename Noted>
    const RestOfWalk* meetIn(const NearestPlaceCache<RestOfWalk>& cache, std::uint64_t key, const Noted& here,
                             bool mayNote, Trail<Noted>& trail) const {
        if (const RestOfWalk* rest = cache.find(key)) return rest;
        if (mayNote && keepsPlace(trail.placesAsked++)) trail.passed.push_back(here);
        return nullptr;
    }

    NearestPlaceCache<Rest> places_;
    NearestPlaceCache<ContentRest> contentPlaces_;
    std::int64_t everyPlaceUpTo_;
    Trail<ContentPassed> contentTrail_;
};

}  // namespace vantrel
