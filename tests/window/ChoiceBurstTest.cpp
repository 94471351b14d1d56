// A burst of row choices, each arriving while the preview of the one before pumps events:
// afterwards the highlighted row, the file that plays, the status panel and the sample's
// entry are all the user's last choice, and only that one was copied and played.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "HandlersFixture.h"
#include "TempDir.h"
#include "disk/Geometry.h"
#include "window/VerdictText.h"

namespace vantrel::window::testing {
namespace {

using vantrel::testing::sectorsOf;

class ChoiceBurstTest : public HandlersTest, public ::testing::WithParamInterface<std::vector<std::int32_t>> {};

TEST_P(ChoiceBurstTest, EndsOnTheLastChoiceEverywhere) {
    const std::vector<std::int32_t>& choices = GetParam();
    openWindow();
    scanToEnd();
    // Each choice after the first comes in the pump of the one before it.
    for (std::size_t i = 1; i < choices.size(); ++i)
        face.atPumps.push_back([this, row = choices[i]] { handlers->chooseEntry(row); });
    handlers->chooseEntry(choices.front());

    const std::int32_t last = choices.back();
    EXPECT_EQ(handlers->foundFiles().selectedIndex(), last);
    EXPECT_EQ(face.highlightedRow, last);
    const FoundFileList& list = handlers->foundFiles();
    EXPECT_EQ(face.fakePlayer.bytesAtOpen, sectorsOf(image, list.entryStart(last), list.entryLength(last)));
    EXPECT_EQ(std::count(face.fakePlayer.calls.begin(), face.fakePlayer.calls.end(), "open"), 1);
    EXPECT_EQ(face.verdictSummary, verdictSummary(list.entryVerdict(last), list.entryLength(last) * kSectorBytes));

    face.sampleAnswer = output / "sample.bin";
    handlers->exportSample();
    ASSERT_EQ(face.sampleRequests.size(), 1u);
    EXPECT_EQ(face.sampleRequests[0].proposedName, list.entryName(last).substr(0, 8));
}

INSTANTIATE_TEST_SUITE_P(Handlers, ChoiceBurstTest,
                         ::testing::Values(std::vector<std::int32_t>{1, 2, 0}, std::vector<std::int32_t>{2, 1, 2, 0, 1, 0},
                                           std::vector<std::int32_t>{0, 0, 2}));

// Choices made while the scan runs play and highlight too, and the last one stays.
TEST_F(HandlersTest, ChoicesInsideARunningScanEndOnTheLastOne) {
    openWindow();
    std::function<void()> chooseOnceListed;
    chooseOnceListed = [&] {
        if (handlers->foundFiles().entryCount() == 0) {
            face.atPumps.push_back(chooseOnceListed);
            return;
        }
        handlers->chooseEntry(0);
    };
    face.atPumps.push_back(chooseOnceListed);
    scanToEnd();
    EXPECT_EQ(face.highlightedRow, 0);
    EXPECT_EQ(face.fakePlayer.bytesAtOpen, sectorsOf(image, 64, 40));
}

}  // namespace
}  // namespace vantrel::window::testing
