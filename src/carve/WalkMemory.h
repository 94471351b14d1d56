#pragma once
// What the chunk walks of one scan have learnt. From a given place on, a walk always goes the
// same way, since it reads the same bytes there; so a walk that reaches a place an earlier walk
// passed through ends where that one ended, after as many more steps, without reading again.
// Without this, headers at every sector whose chunks chain on to the volume's end make the
// walks of a scan cost the square of the volume's size.
//
// A place is the absolute byte of the size field a step examines, together with whether the
// chunk just stepped over had an odd size (which decides whether a pad byte is looked past).

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>

namespace vantrel {

class WalkMemory {
public:
    struct Rest {
        std::int64_t endByte = 0;  // absolute byte where the walk's offset ended
        std::int32_t steps = 0;    // steps from the place to the end, the place's own included
    };

    // Places beyond this are not remembered: hostile input cannot make the memory grow
    // without bound; walks past it are only slower, never different.
    static constexpr std::size_t kMostPlaces = std::size_t{1} << 19;

    std::optional<Rest> find(std::int64_t sizeFieldByte, bool afterOddSize) const {
        const auto it = places_.find({sizeFieldByte, afterOddSize});
        if (it == places_.end()) return std::nullopt;
        return it->second;
    }
    // False when the memory is full and the place was not kept.
    bool remember(std::int64_t sizeFieldByte, bool afterOddSize, Rest rest) {
        if (places_.size() >= kMostPlaces) return false;
        places_.insert_or_assign({sizeFieldByte, afterOddSize}, rest);
        return true;
    }
    // A walk only moves forward from its start, so once the scan tests sectors from firstByte
    // on, no walk can reach the places before it.
    void forgetBefore(std::int64_t firstByte) {
        places_.erase(places_.begin(), places_.lower_bound({firstByte, false}));
    }
    void clear() { places_.clear(); }
    std::size_t size() const { return places_.size(); }

private:
    std::map<std::pair<std::int64_t, bool>, Rest> places_;
};

}  // namespace vantrel
