/*
 * Checks the progress arithmetic on fixed inputs: a scan's position against its total, and a
 * save's entry number against its entry count.
 */
#include <gtest/gtest.h>

#include "model/ProgressArithmetic.h"

namespace vantrel {
namespace {

TEST(ScanProgress, StepsThroughChunksAndEndsDoneOrFull) {
    struct Case { std::int64_t current, total; int bar; double percent; bool done; };
    // The bar drops the fraction and stops at 100, while the percent does neither: 99'996 of
    // 100'000 gives bar 99, and 300'000 of 250'000 gives 120 percent. Done needs a position past
    // the total, so 300'000 of 300'000 is still false.
    const Case cases[] = {
        {0, 250'000, 0, 0, false},          {100'000, 250'000, 40, 40, false}, {200'000, 250'000, 80, 80, false},
        {300'000, 250'000, 100, 120, true}, {100'000, 300'000, 33, 100.0 / 3, false},
        {200'000, 300'000, 66, 200.0 / 3, false}, {300'000, 300'000, 100, 100, false},
        {99'996, 100'000, 99, 99.996, false},
        {55'555'655'555, 300'000, 100, 55'555'655'555 / 3'000.0, true},  // after a stop
        {0, 0, 0, 0, false}, {100'000, 0, 0, 0, false},    // no size found: no failure, an empty bar
    };
    for (const Case& c : cases) {
        const ProgressShare share = scanProgress(c.current, c.total);
        EXPECT_EQ(share.barPosition, c.bar) << c.current << "/" << c.total;
        EXPECT_DOUBLE_EQ(share.percent, c.percent) << c.current << "/" << c.total;
        EXPECT_EQ(share.done, c.done) << c.current << "/" << c.total;
    }
}

TEST(SaveProgress, OneStepPerEntry) {
    for (int j = 1; j <= 4; ++j) {
        EXPECT_DOUBLE_EQ(saveProgress(j, 4).percent, 25.0 * j);
        EXPECT_EQ(saveProgress(j, 4).barPosition, 25 * j);
        // Stays false even at 4 of 4, where the percent is already 100.
        EXPECT_FALSE(saveProgress(j, 4).done);
    }
    EXPECT_EQ(saveProgress(1, 3).barPosition, 33);
    EXPECT_EQ(saveProgress(2, 3).barPosition, 66);
    EXPECT_DOUBLE_EQ(saveProgress(2, 3).percent, 200.0 / 3);
    EXPECT_EQ(saveProgress(3, 3).barPosition, 100);
    // A count of zero must give an empty bar, not a division by zero.
    EXPECT_EQ(saveProgress(1, 0).barPosition, 0);
}

}  // namespace
}  // namespace vantrel
