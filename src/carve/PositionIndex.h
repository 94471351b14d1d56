#pragma once
// Which chain walk stands at a byte of the volume, for one feed of the verdict walks: a hash
// table by position that is emptied in one step (each slot carries the round it was written
// in) and grows as needed, so a feed allocates nothing once the table has its size. Entries
// are never taken out; the caller checks that the walk found still stands there.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace vantrel {

class PositionIndex {
public:
    void clear() {
        used_ = 0;
        if (++round_ == 0) {  // the rounds wrapped: old marks could be taken for new ones
            for (Slot& slot : slots_) slot.round = 0;
            round_ = 1;
        }
    }

    // The value at position, and true, when it was not there yet (value is then stored);
    // else the value there, and false.
    std::pair<std::uint32_t*, bool> tryEmplace(std::int64_t position, std::uint32_t value) {
        if ((used_ + 1) * 2 > slots_.size()) grow();
        Slot* slot = &slots_[indexOf(position)];
        while (slot->round == round_ && slot->position != position) slot = next(slot);
        if (slot->round == round_) return {&slot->value, false};
        *slot = {position, value, round_};
        ++used_;
        return {&slot->value, true};
    }

private:
    struct Slot {
        std::int64_t position = 0;
        std::uint32_t value = 0;
        std::uint32_t round = 0;
    };

    std::size_t indexOf(std::int64_t position) const {
        const auto mixed = static_cast<std::uint64_t>(position) * 0x9E3779B97F4A7C15ull;
        return static_cast<std::size_t>(mixed >> 20) & (slots_.size() - 1);
    }
    Slot* next(Slot* slot) { return slot + 1 == slots_.data() + slots_.size() ? slots_.data() : slot + 1; }

    void grow() {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(old.empty() ? 64 : old.size() * 2, Slot{});
        const std::uint32_t oldRound = round_;
        round_ = 1;
        used_ = 0;
        for (const Slot& slot : old)
            if (slot.round == oldRound) tryEmplace(slot.position, slot.value);
    }

    std::vector<Slot> slots_;
    std::size_t used_ = 0;
    std::uint32_t round_ = 1;
};

}  // namespace vantrel
