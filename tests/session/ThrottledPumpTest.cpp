#include <gtest/gtest.h>

#include "session/ThrottledPump.h"

namespace vantrel {
namespace {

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
