// Files are finished on a thread of their own while the pass goes on; none is lost on the way
// and their outcomes come back in the order they were handed over.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <vector>

#include "output/FileFinisher.h"

namespace vantrel {
namespace {

TEST(FileFinisher, FinishesEachFileOnceInTheOrderHandedOverAndReportsInThatOrder) {
    std::vector<int> finishedOrder;  // written by the finisher's thread only, one file at a time
    const std::vector<bool> outcomes{true, false, true, true, false, true, true, true, false, true};
    std::vector<bool> reported;
    {
        FileFinisher finisher;
        for (int file = 0; file < static_cast<int>(outcomes.size()); ++file) {
            finisher.handOver([&, file] {
                finishedOrder.push_back(file);
                return bool(outcomes[static_cast<std::size_t>(file)]);
            });
            // Taken while others are still on their way: what comes is a prefix, in order.
            for (const bool outcome : finisher.takeFinished()) reported.push_back(outcome);
        }
        finisher.waitForAll();
        for (const bool outcome : finisher.takeFinished()) reported.push_back(outcome);
        EXPECT_TRUE(finisher.takeFinished().empty());
    }
    EXPECT_EQ(reported, outcomes);
    EXPECT_EQ(finishedOrder, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST(FileFinisher, FinishesEveryFileHandedOverBeforeItGoes) {
    // Whole files are never dropped, even when the pass ends (a stop) while they wait.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> finished{0};
    std::future<void> destroyed;
    {
        auto finisher = std::make_unique<FileFinisher>();
        finisher->handOver([&] {
            released.wait();
            ++finished;
            return true;
        });
        for (int file = 0; file < 3; ++file) finisher->handOver([&] { return ++finished, true; });
        destroyed = std::async(std::launch::async, [owned = std::move(finisher)]() mutable { owned.reset(); });
    }
    release.set_value();
    destroyed.get();
    EXPECT_EQ(finished.load(), 4);
}

TEST(FileFinisher, WaitingForAllWithNothingHandedOverReturns) {
    FileFinisher finisher;
    finisher.waitForAll();
    EXPECT_TRUE(finisher.takeFinished().empty());
}

}  // namespace
}  // namespace vantrel
