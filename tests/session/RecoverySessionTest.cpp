// The recovery session without any face: what a scan, a stop, the save, the preview copy
// and the sample export do and report, and how the list a face attaches lives with it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "AppFixtures.h"
#include "TempDir.h"
#include "disk/Geometry.h"
#include "platform/DeviceTable.h"
#include "session/RecoverySession.h"

namespace vantrel::testing {
namespace {

namespace fs = std::filesystem;

class SessionTest : public ThreeAviImageTest {
protected:
    // Every test gets a temporary-files folder of its own: the preview's copy goes there, and
    // a copy another program left in the shared folder must not decide a test.
    void SetUp() override {
        ThreeAviImageTest::SetUp();
        temporary = dir.file("tmp");
        fs::create_directory(temporary);
        if (const char* saved = std::getenv("TMPDIR")) savedTmpdir = saved;
        ::setenv("TMPDIR", temporary.c_str(), 1);
        ASSERT_EQ(platform::DeviceTable::instance().attachImage(image.string()), std::nullopt);
        ASSERT_EQ(session.selectDrive("C"), SizeSource::volumeReport);
    }

    void TearDown() override {
        if (savedTmpdir) ::setenv("TMPDIR", savedTmpdir->c_str(), 1);
        else ::unsetenv("TMPDIR");
        ThreeAviImageTest::TearDown();
    }

    fs::path temporary;
    std::optional<std::string> savedTmpdir;

    // A pump that dispatches at every call, running what a test wants inside the scan.
    ThrottledPump everyCall(std::function<void()> dispatch) {
        return ThrottledPump(std::move(dispatch), std::chrono::microseconds(0), 1);
    }

    std::vector<std::string> listedNames() const {
        std::vector<std::string> names;
        for (std::int32_t i = 0; i < list.entryCount(); ++i) names.push_back(list.entryName(i));
        return names;
    }

    std::vector<bool> checkStates() const {
        std::vector<bool> states;
        for (std::int32_t i = 0; i < list.entryCount(); ++i) states.push_back(list.isChecked(i));
        return states;
    }

    RecoverySession session;
    FoundFileList list{session.scanState()};
    std::optional<ListAttachment> attachment{std::in_place, session, list};
};

const std::vector<std::string> kNames(std::begin(kThreeAviNames), std::end(kThreeAviNames));

TEST_F(SessionTest, AScanListsEveryFileAllCheckedAndSaysHowFarItCame) {
    ThrottledPump pump = everyCall({});
    const ScanResult result = session.scan(pump);

    EXPECT_TRUE(result.ran());
    EXPECT_FALSE(result.stopped);
    EXPECT_FALSE(result.driveLost());
    EXPECT_EQ(result.entriesFound, 3);
    EXPECT_EQ(result.sectorsScanned, 8192);
    EXPECT_EQ(result.totals.unreadableSectors, 0);
    EXPECT_EQ(listedNames(), kNames);
    EXPECT_EQ(checkStates(), std::vector<bool>(3, true));
    EXPECT_FALSE(session.isScanning());
}

TEST_F(SessionTest, AStopFromInsideThePumpEndsTheScanWhereItStood) {
    bool stopAsked = false;
    ThrottledPump pump = everyCall([&] {
        EXPECT_TRUE(session.isScanning());
        if (!stopAsked && list.entryCount() == 1) {
            stopAsked = true;
            session.stop();
        }
    });
    const ScanResult result = session.scan(pump);

    EXPECT_TRUE(result.stopped);
    // The one chunk of the image was being scanned, but the file found proves the scan got
    // past its start.
    EXPECT_EQ(result.sectorsScanned, list.entryStart(0) + 1);
    EXPECT_EQ(result.entriesFound, 1);
    EXPECT_EQ(listedNames(), std::vector<std::string>{kNames[0]});
    EXPECT_EQ(checkStates(), std::vector<bool>{true});
    EXPECT_EQ(session.scanState().currentSector, kStopSentinel + kSectorsPerChunk);
    EXPECT_FALSE(session.isScanning());
}

TEST_F(SessionTest, AScanStartedInsideARunningScanIsRefusedAndChangesNothing) {
    std::optional<ScanResult> nested;
    ThrottledPump pump = everyCall([&] {
        if (nested || list.entryCount() == 0) return;
        ThrottledPump inner = everyCall({});
        nested = session.scan(inner);
    });
    const ScanResult result = session.scan(pump);

    ASSERT_TRUE(nested.has_value());
    EXPECT_EQ(nested->refusal, ScanRefusal::alreadyRunning);
    EXPECT_EQ(result.entriesFound, 3);
    EXPECT_EQ(listedNames(), kNames);
}

TEST_F(SessionTest, ScansThatCannotStartLeaveTheListAsItWas) {
    ThrottledPump pump = everyCall({});
    ASSERT_EQ(session.scan(pump).entriesFound, 3);

    struct Case {
        const char* name;
        std::function<void()> arrange;
        ScanRefusal refusal;
    };
    const fs::path moved = dir.file("moved.img");
    const std::vector<Case> cases = {
        {"no drive", [&] { session.selectWholeVolume(DriveLetter(), 8192); }, ScanRefusal::noDrive},
        {"a drive that cannot be opened",
         [&] {
             session.selectDrive("C");
             fs::rename(image, moved);
         },
         ScanRefusal::cannotOpen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        EXPECT_EQ(session.scanRefusal(), c.refusal);
        const ScanResult result = session.scan(pump);
        EXPECT_EQ(result.refusal, c.refusal);
        EXPECT_FALSE(result.driveLost());
        EXPECT_EQ(listedNames(), kNames);
    }
    // The command line reads a refused open as a volume that did not open.
    EXPECT_FALSE(session.scan(pump).totals.volumeOpened);

    attachment.reset();
    fs::rename(moved, image);
    EXPECT_EQ(session.scanRefusal(), ScanRefusal::noList);
}

TEST_F(SessionTest, TheListOfAFaceThatGoesStopsTheScanAndTheStateStays) {
    ThrottledPump pump = everyCall([&] {
        if (list.entryCount() == 1 && attachment) attachment.reset();
    });
    const ScanResult result = session.scan(pump);
    EXPECT_TRUE(result.stopped);
    EXPECT_EQ(session.list(), nullptr);
    EXPECT_TRUE(session.scanState().stopRequested);
    EXPECT_EQ(session.driveLetter(), DriveLetter("C"));

    // A new face, a new list: the session's state is the module's and carries on.
    FoundFileList next(session.scanState());
    const ListAttachment nextAttachment(session, next);
    session.selectDrive("C");
    ThrottledPump again = everyCall({});
    EXPECT_EQ(session.scan(again).entriesFound, 3);
    EXPECT_EQ(next.entryName(2), kNames[2]);
    EXPECT_EQ(list.entryCount(), 1);  // the old list was left as it was
}

TEST_F(SessionTest, SaveWritesTheCheckedEntriesAndReportsThem) {
    ThrottledPump pump = everyCall({});
    session.scan(pump);
    list.setChecked(1, false);
    fs::create_directory(output);

    const SaveReport report = session.saveChecked(output);
    EXPECT_TRUE(report.complete());
    EXPECT_EQ(report.filesWritten, 2);
    EXPECT_EQ(report.writtenFiles, (std::vector<std::string>{kNames[0], kNames[2]}));
    EXPECT_EQ(filesIn(output), (std::set<std::string>{kNames[0], kNames[2]}));
    EXPECT_EQ(readWholeFile(output / kNames[2]), sectorsOf(image, 7000, 6));
}

TEST_F(SessionTest, SaveReportsADriveThatWentAway) {
    ThrottledPump pump = everyCall({});
    session.scan(pump);
    fs::create_directory(output);
    fs::rename(image, dir.file("gone.img"));

    const SaveReport report = session.saveChecked(output);
    EXPECT_FALSE(report.volumeOpened);
    EXPECT_EQ(report.filesWritten, 0);
    EXPECT_TRUE(filesIn(output).empty());
}

TEST_F(SessionTest, ThePreviewCopyHoldsTheEntryInTheTemporaryFolder) {
    ThrottledPump pump = everyCall({});
    session.scan(pump);

    const PreviewCopyResult copy = session.previewCopy(0);
    EXPECT_EQ(copy.outcome, PreviewCopyResult::Outcome::copied);
    EXPECT_EQ(copy.file, temporary / "amr");
    EXPECT_EQ(readWholeFile(copy.file), sectorsOf(image, 64, 40));
    EXPECT_EQ(session.previewCopy(-1).outcome, PreviewCopyResult::Outcome::noEntry);
    EXPECT_EQ(session.previewCopy(3).outcome, PreviewCopyResult::Outcome::noEntry);
}

TEST_F(SessionTest, ThePreviewCopyIsNotMadeOnTheScannedVolume) {
    std::vector<std::pair<fs::path, DriveLetter>> asked;
    RecoverySession onTheVolume([&](const fs::path& folder, DriveLetter letter) {
        asked.emplace_back(folder, letter);
        return platform::FolderPlacementReport{platform::FolderPlacement::onVolume, {}};
    });
    FoundFileList ownList(onTheVolume.scanState());
    const ListAttachment own(onTheVolume, ownList);
    onTheVolume.selectDrive("C");
    ThrottledPump pump = everyCall({});
    onTheVolume.scan(pump);

    const PreviewCopyResult copy = onTheVolume.previewCopy(0);
    EXPECT_EQ(copy.outcome, PreviewCopyResult::Outcome::onScannedVolume);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].first, copy.file.parent_path());
    EXPECT_EQ(asked[0].second, DriveLetter("C"));
    EXPECT_FALSE(fs::exists(copy.file));
    EXPECT_TRUE(onTheVolume.folderOnScannedVolume(output));
}

// No one is asked about the preview's copy: a temporary folder whose place cannot be told
// is kept off just like one on the volume.
TEST_F(SessionTest, ThePreviewCopyIsNotMadeWhereItCannotBeToldWhetherTheFolderIsOnTheVolume) {
    RecoverySession unsure([](const fs::path&, DriveLetter) {
        return platform::FolderPlacementReport{platform::FolderPlacement::unknown, "the storage cannot be traced"};
    });
    FoundFileList ownList(unsure.scanState());
    const ListAttachment own(unsure, ownList);
    unsure.selectDrive("C");
    ThrottledPump pump = everyCall({});
    unsure.scan(pump);

    EXPECT_FALSE(unsure.folderOnScannedVolume(output));
    EXPECT_TRUE(unsure.folderMayLieOnScannedVolume(output));
    EXPECT_EQ(unsure.folderPlacement(output).whyUnknown, "the storage cannot be traced");
    const PreviewCopyResult copy = unsure.previewCopy(0);
    EXPECT_EQ(copy.outcome, PreviewCopyResult::Outcome::onScannedVolume);
    EXPECT_FALSE(fs::exists(copy.file));
}

// Someone else's file under the preview's name in the shared temporary folder stays as it is:
// the copy takes the next free name, and the result says which.
TEST_F(SessionTest, ThePreviewCopyLeavesAFileOfItsNameAlone) {
    ThrottledPump pump = everyCall({});
    session.scan(pump);
    const std::vector<std::uint8_t> theirs(100, 7);
    writeWholeFile(temporary / "amr", theirs);

    const PreviewCopyResult copy = session.previewCopy(0);
    EXPECT_EQ(copy.outcome, PreviewCopyResult::Outcome::copied);
    EXPECT_EQ(copy.file, temporary / "amr-2");
    EXPECT_EQ(readWholeFile(copy.file), sectorsOf(image, 64, 40));
    EXPECT_EQ(readWholeFile(temporary / "amr"), theirs);
}

// The path the dialog gives was asked about before a taken name was chosen: that file is
// replaced. A path given without a dialog never replaces anything.
TEST_F(SessionTest, TheSampleReplacesOnlyAFileTheDialogAskedAbout) {
    ThrottledPump pump = everyCall({});
    session.scan(pump);
    const fs::path chosen = dir.file("chosen.bin");
    const fs::path given = dir.file("given.bin");
    const std::vector<std::uint8_t> old(100, 1);
    writeWholeFile(chosen, old);
    writeWholeFile(given, old);

    const SampleResult replaced = session.exportSample(0, [&](const std::string&) { return std::optional(chosen); });
    EXPECT_EQ(replaced.outcome, SampleResult::Outcome::written);
    EXPECT_EQ(replaced.file, chosen);
    EXPECT_FALSE(replaced.renamed);
    EXPECT_EQ(readWholeFile(chosen).size(), kSampleBytes);

    const SampleResult kept = session.exportSample(0, given);
    EXPECT_EQ(kept.outcome, SampleResult::Outcome::written);
    EXPECT_TRUE(kept.renamed);
    EXPECT_EQ(kept.file, dir.file("given-2.bin"));
    EXPECT_EQ(readWholeFile(given), old);
    EXPECT_EQ(readWholeFile(kept.file).size(), kSampleBytes);
}

TEST_F(SessionTest, TheSampleIsReadBeforeItsPathIsAskedFor) {
    ThrottledPump pump = everyCall({});
    session.scan(pump);
    const fs::path sample = dir.file("sample.bin");

    std::string proposed;
    const SampleResult written = session.exportSample(2, [&](const std::string& name) -> std::optional<fs::path> {
        proposed = name;
        // Moving the image away now shows that the bytes were already read.
        fs::rename(image, dir.file("away.img"));
        return sample;
    });
    EXPECT_EQ(written.outcome, SampleResult::Outcome::written);
    EXPECT_EQ(proposed, "10000002");
    // Entry 3 starts 1,192 sectors before the 4 MiB image's end: zeros follow the image.
    std::vector<std::uint8_t> expected = sectorsOf(dir.file("away.img"), 7000, 8192 - 7000);
    expected.resize(kSampleBytes, 0);
    EXPECT_EQ(readWholeFile(sample), expected);

    // The drive is gone now: nothing is read, nothing asked, nothing written.
    bool asked = false;
    const SampleResult failed = session.exportSample(0, [&](const std::string&) -> std::optional<fs::path> {
        asked = true;
        return dir.file("never.bin");
    });
    EXPECT_EQ(failed.outcome, SampleResult::Outcome::driveFailed);
    EXPECT_FALSE(asked);
    EXPECT_FALSE(fs::exists(dir.file("never.bin")));
}

TEST_F(SessionTest, ASampleCancelledOrUnwritableLeavesNoFile) {
    ThrottledPump pump = everyCall({});
    session.scan(pump);
    EXPECT_EQ(session.exportSample(0, [](const std::string&) { return std::optional<fs::path>(); }).outcome,
              SampleResult::Outcome::cancelled);
    const SampleResult unwritable = session.exportSample(0, dir.file("no-such-folder") / "sample.bin");
    EXPECT_EQ(unwritable.outcome, SampleResult::Outcome::writeFailed);
    EXPECT_FALSE(unwritable.problem.empty());
    EXPECT_EQ(session.exportSample(-1, dir.file("x.bin")).outcome, SampleResult::Outcome::noEntry);
    EXPECT_FALSE(fs::exists(dir.file("x.bin")));
}

}  // namespace
}  // namespace vantrel::testing
