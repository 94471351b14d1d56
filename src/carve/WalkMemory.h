#pragma once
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

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

#include "carve/WalkedList.h"

namespace vantrel {

class WalkMemory {
public:
    struct Rest {
        std::int64_t endByte = 0;  // absolute byte where the walk's offset ended
        std::int32_t steps = 0;    // steps from the place to the end, the place's own included
        // The lists the walk passed from the place on: lists->at(firstList) and after.
        std::shared_ptr<const std::vector<WalkedList>> lists;
        std::size_t firstList = 0;
    };
    struct Place {
        std::int64_t sizeFieldByte = 0;
        bool afterOddSize = false;
        bool followsContinuations = false;
        auto key() const { return std::make_tuple(sizeFieldByte, afterOddSize, followsContinuations); }
    };

    struct ContentRest {
        std::int64_t endByte = 0;  // absolute byte where the content ends
        std::int64_t frames = 0;   // video chunks from the header to that end
    };

    // At most this many places of each kind are kept: hostile input cannot make the memory
    // grow without bound; walks past it are only slower, never different. A full memory keeps
    // the places nearest the scan, which the next walks meet first: a new place nearer than
    // the furthest one kept takes its room, a further one is not kept.
    static constexpr std::size_t kMostPlaces = std::size_t{1} << 19;

    std::optional<Rest> find(const Place& place) const {
        const auto it = places_.find(place.key());
        if (it == places_.end()) return std::nullopt;
        return it->second;
    }
    // False when the memory is full of nearer places and this one was not kept.
    bool remember(const Place& place, Rest rest) {
        if (!makeRoom(places_, place.key())) return false;
        places_.insert_or_assign(place.key(), std::move(rest));
        return true;
    }
    std::optional<ContentRest> findContent(std::int64_t headerByte) const {
        const auto it = contentPlaces_.find(headerByte);
        if (it == contentPlaces_.end()) return std::nullopt;
        return it->second;
    }
    bool rememberContent(std::int64_t headerByte, ContentRest rest) {
        if (!makeRoom(contentPlaces_, headerByte)) return false;
        contentPlaces_.insert_or_assign(headerByte, rest);
        return true;
    }

    // A walk only moves forward from its start, so once the scan tests sectors from firstByte
    // on, no walk can reach the places before it.
    void forgetBefore(std::int64_t firstByte) {
        places_.erase(places_.begin(), places_.lower_bound(std::make_tuple(firstByte, false, false)));
        contentPlaces_.erase(contentPlaces_.begin(), contentPlaces_.lower_bound(firstByte));
    }
    void clear() {
        places_.clear();
        contentPlaces_.clear();
    }
    std::size_t size() const { return places_.size(); }

private:
    template <typename Map>
    static bool makeRoom(Map& places, const typename Map::key_type& key) {
        if (places.size() < kMostPlaces || places.contains(key)) return true;
        const auto furthest = std::prev(places.end());
        if (!(key < furthest->first)) return false;
        places.erase(furthest);
        return true;
    }

    std::map<std::tuple<std::int64_t, bool, bool>, Rest> places_;
    std::map<std::int64_t, ContentRest> contentPlaces_;
};

}  // namespace vantrel
