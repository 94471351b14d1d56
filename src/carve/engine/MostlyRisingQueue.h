#pragma once
// Bounds the cost of ordering the walks of a piece where a thousand chains stride side by
// side past it: items that arrive in rising order cost nothing, only the others a heap.
//
// A queue that hands out its smallest item first, for items that mostly arrive in rising
// order: the walks of a scan go forward, so the place a walk stands at next mostly lies past
// every place queued before it. Those items join a run kept in arrival order, at no cost; only
// an item smaller than the run's last goes into a heap. Where a thousand chains stride side by
// side past the piece, a heap alone would take a sift through all of them at every step.

#include <algorithm>
#include <cstddef>
#include <functional>
#include <vector>

namespace vantrel {

template <typename Item>
class MostlyRisingQueue {
public:
    bool empty() const { return runFirst_ == run_.size() && heap_.empty(); }

    void push(const Item& item) {
        if (runFirst_ == run_.size() || !(item < run_.back())) {
            run_.push_back(item);
        } else {
            heap_.push_back(item);
            std::push_heap(heap_.begin(), heap_.end(), std::greater<>{});
        }
    }
    // The smallest item; only when not empty.
    const Item& front() const { return fromRun() ? run_[runFirst_] : heap_.front(); }
    void pop() {
        if (fromRun()) {
            if (++runFirst_ == run_.size()) {
                run_.clear();  // keeps its room for the next run
                runFirst_ = 0;
            } else if (runFirst_ >= kLeastDropped && 2 * runFirst_ >= run_.size()) {
                // Walks that go on side by side to the volume's end keep the run from ever
                // running dry: the items handed out go, or it would hold every step they made.
                run_.erase(run_.begin(), run_.begin() + static_cast<std::ptrdiff_t>(runFirst_));
                runFirst_ = 0;
            }
        } else {
            std::pop_heap(heap_.begin(), heap_.end(), std::greater<>{});
            heap_.pop_back();
        }
    }
    // Items it keeps, those handed out but not let go yet included: for tests.
    std::size_t itemsKept() const { return run_.size() + heap_.size(); }
    void clear() {
        run_.clear();
        runFirst_ = 0;
        heap_.clear();
    }

private:
    static constexpr std::size_t kLeastDropped = 4'096;

    bool fromRun() const { return runFirst_ < run_.size() && (heap_.empty() || !(heap_.front() < run_[runFirst_])); }

    std::vector<Item> run_;  // rising from runFirst_ on
    std::size_t runFirst_ = 0;
    std::vector<Item> heap_;  // a min-heap
};

}  // namespace vantrel
