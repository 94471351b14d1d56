// The queue of the walks made together hands out the smallest item first, whatever the
// order items arrive in: mostly rising, with smaller ones between, emptied and filled again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <queue>
#include <random>
#include <utility>
#include <vector>

#include "carve/engine/MostlyRisingQueue.h"

namespace vantrel {
namespace {

using Item = std::pair<std::uint64_t, std::size_t>;

TEST(MostlyRisingQueue, HandsOutItemsSmallestFirstAsAHeapWould) {
    struct Mix {
        int smallerInHundred;  // items that go below the last pushed
        int popsInHundred;
    };
    for (const Mix mix : {Mix{0, 30}, Mix{5, 40}, Mix{50, 50}, Mix{100, 45}}) {
        SCOPED_TRACE(mix.smallerInHundred);
        std::mt19937_64 random(static_cast<std::uint64_t>(mix.smallerInHundred) + 7);
        MostlyRisingQueue<Item> queue;
        std::priority_queue<Item, std::vector<Item>, std::greater<>> expected;
        std::uint64_t lastKey = 0;
        std::size_t serial = 0;
        for (int round = 0; round < 20'000; ++round) {
            const int draw = static_cast<int>(random() % 100);
            if (draw < mix.popsInHundred && !expected.empty()) {
                ASSERT_FALSE(queue.empty());
                ASSERT_EQ(queue.front(), expected.top());
                queue.pop();
                expected.pop();
            } else {
                // Equal keys too: walks that meet stand at the same place.
                const bool smaller = static_cast<int>(random() % 100) < mix.smallerInHundred;
                const std::uint64_t key = smaller ? lastKey - std::min<std::uint64_t>(lastKey, random() % 50) : lastKey + random() % 3;
                lastKey = key;
                queue.push({key, serial++});
                expected.push({key, serial - 1});
            }
            ASSERT_EQ(queue.empty(), expected.empty());
            if (round % 5'000 == 4'999) {  // a new group of walks
                queue.clear();
                expected = {};
                ASSERT_TRUE(queue.empty());
            }
        }
        while (!expected.empty()) {
            ASSERT_EQ(queue.front(), expected.top());
            queue.pop();
            expected.pop();
        }
        EXPECT_TRUE(queue.empty());
    }
}

// Walks that stride side by side to the volume's end push a place for every one they pop, so
// the run never runs dry: it must let go of what it handed out, or it holds every step made.
TEST(MostlyRisingQueue, ARunThatNeverRunsDryLetsGoOfTheItemsHandedOut) {
    MostlyRisingQueue<Item> queue;
    constexpr std::uint64_t kSideBySide = 64;
    for (std::uint64_t walk = 0; walk < kSideBySide; ++walk) queue.push({walk, walk});
    std::size_t mostKept = 0;
    for (std::uint64_t step = 0; step < 200'000; ++step) {
        ASSERT_EQ(queue.front().first, step);
        const std::size_t walk = queue.front().second;
        queue.pop();
        queue.push({step + kSideBySide, walk});
        mostKept = std::max(mostKept, queue.itemsKept());
    }
    EXPECT_LT(mostKept, 10'000u);
}

}  // namespace
}  // namespace vantrel
