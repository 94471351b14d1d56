#include <gtest/gtest.h>

#include "carve/ProgressArithmetic.h"
#include "carve/ThrottledPump.h"

namespace vantrel {
namespace {

TEST(PercentText, TwoDecimalsAtMostHalvesAwayFromZero) {
    struct Case { double x; const char* text; };
    const Case cases[] = {
        {100.0 / 3, "33.33%"}, {200.0 / 3, "66.67%"}, {40, "40%"}, {100, "100%"}, {0, "0%"},
        {99.996, "100%"}, {12.5, "12.5%"}, {0.125, "0.13%"}, {7.05, "7.05%"}, {0.004, "0%"},
    };
    for (const Case& c : cases) EXPECT_EQ(percentText(c.x), c.text) << c.x;
}

TEST(ScanProgress, StepsThroughChunksAndEndsDoneOrFull) {
    struct Case { std::int64_t current, total; int bar; const char* label; };
    const Case cases[] = {
        {0, 250'000, 0, "0%"},          {100'000, 250'000, 40, "40%"}, {200'000, 250'000, 80, "80%"},
        {300'000, 250'000, 100, "完成"}, {100'000, 300'000, 33, "33.33%"}, {200'000, 300'000, 66, "66.67%"},
        {300'000, 300'000, 100, "100%"}, {99'996, 100'000, 99, "100%"},
        {55'555'655'555, 300'000, 100, "完成"},  // after a stop
        {0, 0, 0, "0%"}, {100'000, 0, 0, "0%"},    // no size found: no failure, an empty bar
    };
    for (const Case& c : cases) {
        const ProgressView view = scanProgress(c.current, c.total);
        EXPECT_EQ(view.barPosition, c.bar) << c.current << "/" << c.total;
        EXPECT_EQ(view.label, c.label) << c.current << "/" << c.total;
    }
}

TEST(SaveProgress, OneStepPerEntry) {
    const char* labels[] = {"25%", "50%", "75%", "100%"};
    for (int j = 1; j <= 4; ++j) {
        EXPECT_EQ(saveProgress(j, 4).label, labels[j - 1]);
        EXPECT_EQ(saveProgress(j, 4).barPosition, 25 * j);
    }
    EXPECT_EQ(saveProgress(1, 3).barPosition, 33);
    EXPECT_EQ(saveProgress(2, 3).barPosition, 66);
    EXPECT_EQ(saveProgress(2, 3).label, "66.67%");
    EXPECT_EQ(saveProgress(3, 3).barPosition, 100);
}

TEST(ThrottledPump, DispatchesOnlyOnceTheIntervalHasPassed) {
    int dispatches = 0;
    ThrottledPump everyCall([&] { ++dispatches; }, std::chrono::microseconds(0), 1);
    for (int i = 0; i < 10; ++i) everyCall.pump();
    EXPECT_EQ(dispatches, 10);

    dispatches = 0;
    ThrottledPump hourly([&] { ++dispatches; }, std::chrono::hours(1), 1);
    for (int i = 0; i < 1000; ++i) hourly.pump();
    EXPECT_EQ(dispatches, 1);  // the first call finds no earlier dispatch

    dispatches = 0;
    ThrottledPump counted([&] { ++dispatches; }, std::chrono::microseconds(0), 100);
    for (int i = 0; i < 1000; ++i) counted.pump();
    EXPECT_EQ(dispatches, 10);
}

}  // namespace
}  // namespace vantrel
