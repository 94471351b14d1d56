// An E01 evidence set in the window: its media are one drive of the selector, scanned and
// saved from as a raw image is.

#include <filesystem>

#include <QComboBox>
#include <QPushButton>
#include <gtest/gtest.h>

#include "DiskImage.h"
#include "EncodedClip.h"
#include "EvidenceSet.h"
#include "FakeDialogs.h"
#include "RecordingImage.h"
#include "ShellFixture.h"

namespace vantrel::shell::testing {
namespace {

using vantrel::testing::readBytesAt;
using vantrel::testing::readWholeFile;

class EvidenceInWindowTest : public WindowTest {};

TEST_F(EvidenceInWindowTest, ListsTheMediaAsADriveAndSavesFromIt) {
#ifndef VANTREL_HAVE_LIBEWF
    GTEST_SKIP() << "this build reads no E01 files";
#endif
    if (!vantrel::testing::haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    if (!vantrel::testing::haveEwfacquire()) GTEST_SKIP() << "ewfacquire is not installed";
    const std::filesystem::path image = dir.file("card.img");
    const auto planted =
        vantrel::testing::makeRecordingImage(image, 6u << 20, {{100, 2}, {3000, 3}, {7000, 2}}, dir.path());
    vantrel::testing::EvidenceSet evidence;
    if (auto failed = vantrel::testing::acquireEvidence(image, dir.file("evidence"), "case", evidence)) FAIL() << *failed;
    ASSERT_GE(evidence.segments.size(), 3u);
    attach(evidence.firstSegment);
    folderCheck = [](const std::filesystem::path&, DriveLetter) { return onVolumeIf(false); };

    FakeDialogs dialogs;
    MainWindow window(session, dialogs, pumpEverySector());
    window.show();
    const auto* selector = control<QComboBox>(window, "驱动器框1");
    ASSERT_NE(selector, nullptr);
    ASSERT_EQ(selector->count(), 1);
    EXPECT_EQ(selector->itemText(0), QStringLiteral("C: case.E01 · 6 MB"));

    control<QPushButton>(window, "按钮1")->click();
    ASSERT_EQ(window.foundFiles().entryCount(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(window.foundFiles().entryVerdict(i).state, EntryState::complete);

    const std::filesystem::path output = dir.file("saved");
    std::filesystem::create_directory(output);
    dialogs.folderAnswer = QString::fromStdString(output.string());
    window.saveButton()->click();
    ASSERT_FALSE(dialogs.calls.empty());
    EXPECT_EQ(dialogs.calls.back().text, QStringLiteral("保存完成"));
    for (int i = 0; i < 3; ++i) {
        const std::int64_t start = window.foundFiles().entryStart(i);
        const std::int64_t length = window.foundFiles().entryLength(i);
        EXPECT_EQ(start, planted[static_cast<std::size_t>(i)].startSector);
        const std::vector<std::uint8_t> saved = readWholeFile(output / window.foundFiles().entryName(i));
        // The media's sectors, which are the raw image's.
        EXPECT_EQ(saved, readBytesAt(image, static_cast<std::uint64_t>(start) * 512, static_cast<std::uint64_t>(length) * 512));
    }
}

}  // namespace
}  // namespace vantrel::shell::testing
