// The handlers' sequences over the fake face: what a scan, a stop, a save, the sample export
// and the exit show and ask, in order, with the files they write.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "HandlersFixture.h"
#include "TempDir.h"

namespace vantrel::window::testing {
namespace {

using vantrel::testing::kThreeAviNames;
using vantrel::testing::readWholeFile;
using vantrel::testing::sectorsOf;

TEST_F(HandlersTest, TheWindowsCreationSelectsTheDriveAndStartsTheTimer) {
    openWindow();
    EXPECT_EQ(session.driveLetter(), DriveLetter('C'));
    // The volume is 8,192 sectors long; the last entry starts at sector 7000, which leaves the
    // 1,192 sectors that the sample test reads.
    EXPECT_EQ(session.scanState().totalSectors, 8192);
    EXPECT_EQ(face.timerPeriod, std::chrono::milliseconds(200));
    // The tick is made by hand, so the bar and the label are checked without waiting 200 ms for a
    // timer.
    handlers->onTick();
    EXPECT_EQ(face.barPosition, 0);
    EXPECT_EQ(face.percentLabel, "0%");
}

TEST_F(HandlersTest, AScanListsEveryEntryChecksThemAndSaysDone) {
    openWindow();
    std::vector<std::string> captionsDuring;
    // A function put in atPumps runs inside scanToEnd, at a pump the handlers make while they
    // work. The single caption expected below proves that it ran, and ran once.
    face.atPumps.push_back([&] {
        captionsDuring.push_back(face.scanCaption);
        EXPECT_FALSE(face.driveSelectorEnabled);
    });
    scanToEnd();
    EXPECT_EQ(captionsDuring, std::vector<std::string>{"停止"});
    EXPECT_EQ(face.scanCaption, "扫描");
    EXPECT_TRUE(face.driveSelectorEnabled);
    EXPECT_EQ(treeNames(), (std::vector<std::string>(std::begin(kThreeAviNames), std::end(kThreeAviNames))));
    for (std::int32_t i = 0; i < 3; ++i) EXPECT_TRUE(handlers->foundFiles().isChecked(i));
    EXPECT_EQ(face.messageTexts(), std::vector<std::string>{"扫描完成"});
    EXPECT_EQ(face.messages[0].title, "完成");
    // A tick after the scan must leave the bar full and show the word for done in place of a
    // percentage.
    handlers->onTick();
    EXPECT_EQ(face.barPosition, 100);
    EXPECT_EQ(face.percentLabel, "完成");
}

// The tree hears of rows in batches at the pumps, never twice and never out of order.
TEST_F(HandlersTest, RowsReachTheTreeInOrderedBatchesThatCoverTheListOnce) {
    openWindow();
    scanToEnd();
    // next is the row the coming batch has to start at. Batches (0, 2) and (2, 1) pass and end at
    // 3; a gap, a repeat or a swapped order breaks the equality with first.
    std::int32_t next = 0;
    for (const auto& [first, count] : face.rowBatches) {
        EXPECT_EQ(first, next);
        EXPECT_GT(count, 0);
        next = first + count;
    }
    EXPECT_EQ(next, 3);
}

// The second click runs inside the first one's pump: it stops, fills the bar, checks all;
// the running scan then ends with the one "扫描完成".
TEST_F(HandlersTest, AClickInsideTheScanStopsItWithOneCompletionMessage) {
    openWindow();
    // The empty function uses up the first pump, so the click arrives at the second one, with the
    // scan under way.
    face.atPumps.push_back([] {});
    face.atPumps.push_back([&] {
        handlers->toggleScan();
        EXPECT_EQ(face.scanCaption, "扫描");
        EXPECT_EQ(face.barPosition, 100);
    });
    scanToEnd();
    EXPECT_EQ(face.messageTexts(), std::vector<std::string>{"扫描完成"});
    // An undisturbed scan of this image lists three rows, so fewer than three proves that the stop
    // cut it short.
    EXPECT_LT(face.treeRows, 3);
    handlers->onTick();
    EXPECT_EQ(face.percentLabel, "完成");
}

TEST_F(HandlersTest, ASaveWritesTheCheckedEntriesWithItsOwnProgress) {
    openWindow();
    scanToEnd();
    handlers->setEntryChecked(1, false);
    face.folderAnswer = output;
    // The functions below fill these two vectors while saveChecked runs: one reading of the bar,
    // the label and the timer at each of three pumps.
    std::vector<std::pair<int, std::string>> progress;
    std::vector<bool> timerDuring;
    for (int i = 0; i < 3; ++i)
        face.atPumps.push_back([&] {
            progress.emplace_back(face.barPosition, face.percentLabel);
            timerDuring.push_back(face.timerPeriod.has_value());
        });
    handlers->saveChecked();
    EXPECT_EQ(sleeps.front(), std::chrono::milliseconds(500));
    // The timer has to be off during a save, because onTick writes to the same bar and label and
    // would overwrite the save's own progress.
    EXPECT_EQ(timerDuring, (std::vector<bool>{false, false, false}));
    EXPECT_EQ(face.barPosition, 100);
    EXPECT_EQ(face.percentLabel, "100%");
    // The steps are thirds, 1/3 and 2/3, though two entries are written. They do not follow the
    // bytes: entries of 40 and 6 sectors would give 86.96% after the first. The bar takes the
    // whole part, so 66.67% puts it at 66.
    EXPECT_EQ(progress[1], (std::pair<int, std::string>(33, "33.33%")));
    EXPECT_EQ(progress[2], (std::pair<int, std::string>(66, "66.67%")));
    EXPECT_EQ(face.messageTexts().back(), "保存完成");
    EXPECT_EQ(face.timerPeriod, std::chrono::milliseconds(200));
    EXPECT_EQ(vantrel::testing::filesIn(output), (std::set<std::string>{kThreeAviNames[0], kThreeAviNames[2]}));
    EXPECT_EQ(readWholeFile(output / kThreeAviNames[2]), sectorsOf(image, 7000, 6));
}

// folderAnswer is left unset here, which the fake face gives back as a cancelled dialog.
TEST_F(HandlersTest, ACancelledFolderDialogWritesNothingAndResumesTheTimer) {
    openWindow();
    scanToEnd();
    const std::size_t messagesBefore = face.messages.size();
    handlers->saveChecked();
    // The folder dialog must be the last call recorded, so nothing else is shown or asked after
    // the cancel.
    EXPECT_EQ(face.calls.back(), "folder:请不要保存到当前扫描的盘符 以免覆盖");
    EXPECT_EQ(face.messages.size(), messagesBefore);
    EXPECT_EQ(face.timerPeriod, std::chrono::milliseconds(200));
    EXPECT_TRUE(vantrel::testing::filesIn(output).empty());
}

TEST_F(HandlersTest, TheSampleProposesTheEntrysNumberAndWritesFiveMebibytes) {
    openWindow();
    scanToEnd();
    handlers->chooseEntry(2);
    face.sampleAnswer = output / "sample.bin";
    handlers->exportSample();
    ASSERT_EQ(face.sampleRequests.size(), 1u);
    const SampleDialogRequest& request = face.sampleRequests[0];
    // The proposed name is 10000000 plus the entry's row: row 2 gives 10000002.
    EXPECT_EQ(request.proposedName, "10000002");
    EXPECT_EQ(request.filterCaption, "AVI(镜像文件)");
    EXPECT_EQ(request.filterPatterns.front(), "*.AVI");
    EXPECT_EQ(request.defaultSuffix, "bin");
    const std::vector<std::uint8_t> sample = readWholeFile(output / "sample.bin");
    // 5,242,880 bytes are 10,240 sectors. The first 1,192 of them, 610,304 bytes, come from the
    // volume, and the other 4,632,576 bytes must be zeros.
    ASSERT_EQ(sample.size(), 5242880u);
    // The volume ends 1,192 sectors after the entry's start: zeros after that.
    const std::vector<std::uint8_t> onVolume = sectorsOf(image, 7000, 1192);
    EXPECT_TRUE(std::equal(onVolume.begin(), onVolume.end(), sample.begin()));
    EXPECT_TRUE(std::all_of(sample.begin() + static_cast<std::ptrdiff_t>(onVolume.size()), sample.end(),
                            [](std::uint8_t byte) { return byte == 0; }));
    EXPECT_EQ(face.calls.back(), "focus");
}

TEST_F(HandlersTest, CheckAllAndUncheckAllSetEveryEntry) {
    openWindow();
    scanToEnd();
    handlers->setEntryChecked(0, false);
    handlers->setAllChecked(true);
    for (std::int32_t i = 0; i < 3; ++i) EXPECT_TRUE(handlers->foundFiles().isChecked(i));
    // "反选" unchecks every entry, whatever the states were; twice is the same as once.
    handlers->setEntryChecked(1, false);
    // Entry 1 is unchecked and the others are checked at this point, so an inversion would leave
    // entry 1 checked after the first pass.
    for (int times = 0; times < 2; ++times) {
        handlers->setAllChecked(false);
        for (std::int32_t i = 0; i < 3; ++i) EXPECT_FALSE(handlers->foundFiles().isChecked(i));
    }
    // setAllChecked is called three times above, and each call has to make the face redraw its
    // check boxes.
    EXPECT_GE(face.checkRefreshes, 3);
}

TEST_F(HandlersTest, ExitAnsweredNoChangesNothing) {
    openWindow();
    scanToEnd();
    face.yesAnswer = false;
    handlers->exitProgram();
    EXPECT_EQ(face.questions, std::vector<std::string>{"确认退出|确认退出程序？"});
    // The bell must be the last call but one, so it sounds before the final call and not after it.
    EXPECT_EQ(face.calls[face.calls.size() - 2], "bell");
    EXPECT_FALSE(face.exitCode.has_value());
    EXPECT_FALSE(face.fakePlayer.isShutDown);
    EXPECT_EQ(face.treeRows, 3);
}

TEST_F(HandlersTest, ExitAnsweredYesEndsTheCompanionReleasesThePlayerThenEndsTheProcess) {
    options.companionImage = "companion.exe";
    openWindow();
    face.yesAnswer = true;
    handlers->exitProgram();
    // The half second is searched for among all recorded waits, since its place in their order is
    // not part of what is tested.
    EXPECT_NE(std::find(sleeps.begin(), sleeps.end(), std::chrono::milliseconds(500)), sleeps.end());
    EXPECT_EQ(face.terminated, std::vector<std::string>{"companion.exe"});
    EXPECT_TRUE(face.fakePlayer.isShutDown);
    // Destroying the window has to be the last call of all: nothing may touch the face once it is
    // gone.
    EXPECT_EQ(face.calls.back(), "destroy");
    EXPECT_EQ(face.exitCode, 0);
}

TEST_F(HandlersTest, AChosenEntryPlaysItsWholeCopyInThePreviewArea) {
    openWindow();
    scanToEnd();
    handlers->chooseEntry(0);
    EXPECT_EQ(face.fakePlayer.videoWindow, FakeFace::kPreviewArea);
    // bytesAtOpen holds what the file contained when the player opened it. The copy must therefore
    // be complete, all 40 sectors from sector 64, before the player gets it.
    EXPECT_EQ(face.fakePlayer.bytesAtOpen, sectorsOf(image, 64, 40));
    EXPECT_EQ(face.fakePlayer.calls.back(), "play");
    EXPECT_EQ(face.highlightedRow, 0);
    EXPECT_FALSE(face.verdictSummary.empty());
    // A new scan clears the list and the preview: the copy goes with the player's file.
    scanToEnd();
    EXPECT_FALSE(std::filesystem::exists(face.fakePlayer.openedFile));
    EXPECT_TRUE(face.verdictSummary.empty());
}

}  // namespace
}  // namespace vantrel::window::testing
