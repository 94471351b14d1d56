#pragma once
// Bounds the walk memory's room on any input: a fixed number of places in sets of a few
// slots, the places nearest the scan kept when a set is full.
//
// A bounded table from places of the volume to what a walk learnt there, for the chunk walks
// of one scan. Each place has a key that holds its absolute byte (key >> 2) and two flag bits.
//
// The table is set-associative: a key may only stand in one of the few slots of its set, so a
// look-up reads one set and nothing is allocated per place (setOf tells which sectors share a
// set). Hostile input cannot make it grow past a bound: the table doubles while places
// overflow a set, up to the number of places given at construction. Where a set is full, the places nearest the scan are kept, since the next
// walks meet those first: a new place nearer than the furthest one in its set takes that slot,
// a further one is not kept.
//
// The scan only moves forward, and a walk never goes back, so places before the scan's
// position can never be met again; forgetBefore() turns them into free slots at no cost.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "platform/LargeBuffer.h"

namespace vantrel {

template <typename Value>
class NearestPlaceCache {
public:
    static constexpr std::size_t kWays = 4;

    explicit NearestPlaceCache(std::size_t mostPlaces)
        : mostSetCount_(std::bit_ceil(std::max<std::size_t>(mostPlaces / kWays, 1))) {}

    // The most places it holds.
    std::size_t capacity() const { return mostSetCount_ * kWays; }

    const Value* find(std::uint64_t key) const {
        if (keys_.empty()) return nullptr;
        const std::size_t set = setOf(key);
        for (std::size_t way = set; way < set + kWays; ++way)
            if (keys_[way] == key && isLive(keys_[way])) return &values_[way];
        // A walk that finds nothing here mostly passes on and remembers the place once its end
        // is known: the set's values are fetched meanwhile.
        __builtin_prefetch(&values_[set], 1);
        return nullptr;
    }

    // False when the set is full of nearer places and this one was not kept.
    bool remember(std::uint64_t key, Value value) {
        // The table starts small and doubles while a set overflows, up to its bound: a scan of
        // an ordinary volume keeps a few hundred places, and making and filling the whole
        // table (tens of MB) would cost it more than its own sector tests.
        if (keys_.empty()) makeTable(std::min(kFirstSetCount, mostSetCount_));
        for (;;) {
            const std::size_t set = setOf(key);
            for (std::size_t way = set; way < set + kWays; ++way) {
                if (keys_[way] == key || !isLive(keys_[way])) {
                    keys_[way] = key;
                    values_[way] = std::move(value);
                    return true;
                }
            }
            if (setCount_ < mostSetCount_) {
                grow();
                continue;
            }
            const auto furthest = std::max_element(keys_.begin() + static_cast<std::ptrdiff_t>(set),
                                                   keys_.begin() + static_cast<std::ptrdiff_t>(set + kWays));
            if (!(key < *furthest)) return false;
            *furthest = key;
            values_[static_cast<std::size_t>(furthest - keys_.begin())] = std::move(value);
            return true;
        }
    }

    // Places before firstByte are not met any more: their slots are free from now on.
    void forgetBefore(std::int64_t firstByte) {
        forgetBelowKey_ = std::max(forgetBelowKey_, static_cast<std::uint64_t>(std::max<std::int64_t>(firstByte, 0)) << 2);
    }

    void clear() {
        keys_ = decltype(keys_)();
        values_ = decltype(values_)();
        setCount_ = 0;
        forgetBelowKey_ = 0;
    }

    // Places kept and not forgotten; counts every slot, for tests.
    std::size_t size() const {
        return static_cast<std::size_t>(std::count_if(keys_.begin(), keys_.end(), [this](std::uint64_t key) { return isLive(key); }));
    }

private:
    static constexpr std::uint64_t kNoKey = std::numeric_limits<std::uint64_t>::max();

    bool isLive(std::uint64_t key) const { return key != kNoKey && key >= forgetBelowKey_; }
    // A set per sector, in the volume's order within runs of 64 sectors: the walks of a scan
    // look up places in nearly rising order, so the sets they read lie side by side and the
    // processor reads them ahead, where sets picked at random would cost a trip to memory for
    // every look-up. Each run starts at a set picked by a hash of its number, so places kept at
    // regular distances (every 64th or 1024th sector) spread over all sets instead of crowding
    // a few. The places of one sector share a set: where more of them are passed than a set
    // holds, the first ones are kept, and a later walk passes a sector at most before it joins.
    std::size_t setOf(std::uint64_t key) const {
        const std::uint64_t sector = key >> (2 + kSectorShift);
        const std::uint64_t runStart = (sector >> kRunShift) * 0x9E3779B97F4A7C15ull >> 32;
        return static_cast<std::size_t>((runStart + sector) & (setCount_ - 1)) * kWays;
    }
    static constexpr unsigned kRunShift = 6;
    static constexpr unsigned kSectorShift = 9;  // 512-byte sectors

    static constexpr std::size_t kFirstSetCount = 256;

    void makeTable(std::size_t setCount) {
        setCount_ = setCount;
        keys_.assign(setCount_ * kWays, kNoKey);
        values_ = decltype(values_)(setCount_ * kWays);
    }
    // Twice the sets. A set's places go to the set of the same number or the one above it
    // in the larger table, which no other set's places go to, so every place finds room.
    void grow() {
        auto oldKeys = std::move(keys_);
        auto oldValues = std::move(values_);
        makeTable(setCount_ * 2);
        for (std::size_t slot = 0; slot < oldKeys.size(); ++slot) {
            if (!isLive(oldKeys[slot])) continue;
            const std::size_t set = setOf(oldKeys[slot]);
            std::size_t way = set;
            while (keys_[way] != kNoKey) ++way;
            keys_[way] = oldKeys[slot];
            values_[way] = std::move(oldValues[slot]);
        }
    }

    std::size_t mostSetCount_;
    std::size_t setCount_ = 0;  // of the table made so far
    // Keys apart from values: a look-up reads the keys of one set, 32 bytes, and most
    // look-ups of a long walk find nothing.
    std::vector<std::uint64_t, platform::LargeBufferAllocator<std::uint64_t>> keys_;
    std::vector<Value, platform::LargeBufferAllocator<Value>> values_;
    std::uint64_t forgetBelowKey_ = 0;
};

}  // namespace vantrel
