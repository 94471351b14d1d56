// A call that ends is waited for; one that does not end within its limit is left to run on
// its own while the caller goes on.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "shell/BoundedCall.h"

namespace vantrel::shell::testing {
namespace {

TEST(BoundedCall, WaitsForACallThatEnds) {
    bool ran = false;
    EXPECT_TRUE(finishWithin(std::chrono::seconds(30), [&ran] { ran = true; }));
    EXPECT_TRUE(ran);
}

TEST(BoundedCall, LeavesACallThatDoesNotEndToItself) {
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        bool open = false;
        bool passed = false;
    };
    auto gate = std::make_shared<Gate>();
    const bool finished = finishWithin(std::chrono::milliseconds(50), [gate] {
        std::unique_lock lock(gate->mutex);
        gate->changed.wait(lock, [&] { return gate->open; });
        gate->passed = true;
        gate->changed.notify_all();
    });
    EXPECT_FALSE(finished);

    // Let it go and see it end on its own.
    std::unique_lock lock(gate->mutex);
    EXPECT_FALSE(gate->passed);
    gate->open = true;
    gate->changed.notify_all();
    EXPECT_TRUE(gate->changed.wait_for(lock, std::chrono::seconds(30), [&] { return gate->passed; }));
}

}  // namespace
}  // namespace vantrel::shell::testing
