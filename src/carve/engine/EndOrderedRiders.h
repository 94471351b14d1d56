#pragma once
// Bounds what a verdict chain walk spends on the list ends it carries: one held without an
// allocation, more in a heap, the nearest end first.
//
// The walks that ride on one chain walk of the verdict walks (OpenEntryWalks.h), nearest list
// end first: the chain walk finishes them in that order as it passes their ends. Most chain
// walks carry a single rider until they join another, so one is held without an allocation;
// more go into a heap.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vantrel {

struct ListNode;

struct ChainRider {
    std::int64_t endByte = 0;       // the end of the rider's list
    std::int64_t framesOffset = 0;  // the rider's frames are the chain's plus this
    // Whose list it walks: node->own[list], or with no node, a list of the entry in slot list
    // of the verdict walks.
    ListNode* node = nullptr;
    std::uint32_t list = 0;
};

class EndOrderedRiders {
public:
    bool empty() const { return count_ == 0; }
    std::size_t size() const { return count_; }

    void push(const ChainRider& rider) {
        furthestEnd_ = count_ == 0 ? rider.endByte : std::max(furthestEnd_, rider.endByte);
        if (count_ == 0) {
            single_ = rider;
        } else {
            if (count_ == 1) heap_.assign(1, single_);
            heap_.push_back(rider);
            std::push_heap(heap_.begin(), heap_.end(), FurtherEnd{});
        }
        ++count_;
    }
    // Whether some rider's list ends before belowEnd: asked at every chunk header a chain walk
    // passes, where mostly none does.
    bool anyEndsBefore(std::int64_t belowEnd) const { return count_ > 0 && nearest().endByte < belowEnd; }
    // The rider whose list ends first; only when not empty.
    const ChainRider& nearest() const { return count_ == 1 ? single_ : heap_.front(); }
    void popNearest() {
        if (count_ > 1) {
            std::pop_heap(heap_.begin(), heap_.end(), FurtherEnd{});
            heap_.pop_back();
            if (count_ == 2) {
                single_ = heap_.front();
                heap_ = std::vector<ChainRider>();
            }
        }
        --count_;
    }
    // Takes out every rider whose list ends before belowEnd and hands it to finish, nearest end
    // first where it matters: when all of them go at once (many lists with one end, as a
    // volume of copied headers has), they leave in one sweep instead of one heap step each.
    template <typename Finish>
    void finishBelow(std::int64_t belowEnd, Finish&& finish) {
        if (count_ > 1 && furthestEnd_ < belowEnd) {
            const std::vector<ChainRider> all = std::move(heap_);
            clear();
            for (const ChainRider& rider : all) finish(rider);
            return;
        }
        while (count_ > 0 && nearest().endByte < belowEnd) {
            const ChainRider rider = nearest();
            popNearest();
            finish(rider);
        }
    }
    // Calls visit with every rider, in no order; visit may change anything but the end.
    template <typename Visit>
    void forEach(Visit&& visit) {
        if (count_ == 1) visit(single_);
        else
            for (ChainRider& rider : heap_) visit(rider);
    }
    void clear() {
        heap_ = std::vector<ChainRider>();
        count_ = 0;
    }

private:
    // A type of its own rather than a function, so that the heap's steps compare inline: a
    // chain walk may carry thousands of riders, each pushed and popped once.
    struct FurtherEnd {
        bool operator()(const ChainRider& a, const ChainRider& b) const { return a.endByte > b.endByte; }
    };

    ChainRider single_;
    std::vector<ChainRider> heap_;  // all of them once there are two or more
    std::size_t count_ = 0;
    std::int64_t furthestEnd_ = 0;  // no rider's end lies further (one that left may have)
};

}  // namespace vantrel
