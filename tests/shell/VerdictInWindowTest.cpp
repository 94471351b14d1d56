// What the window tells of a found file's own bytes: the tree item's tooltip carries the
// long form, and selecting the entry puts the short form into the status bar's first panel,
// which is blank while nothing is selected and again after a new scan clears the list.

#include <QLabel>
#include <QTreeView>
#include <gtest/gtest.h>

#include "DiskImage.h"
#include "EncodedClip.h"
#include "OutputFixture.h"

namespace vantrel::shell::testing {
namespace {

class VerdictInWindowTest : public OutputWindowTest {
protected:
    // An intact ffmpeg recording at sector 64 and, behind it, a hand-made AVI whose header
    // holds no movi list (damaged at its first byte). Returns false when ffmpeg is missing.
    bool scanRecordingAndHeaderOnlyFile() {
        const std::vector<std::uint8_t> clip = vantrel::testing::encodeClip(dir.file("clip.avi"), 2, false);
        if (clip.empty()) return false;
        const std::uint64_t headerOnlySector = 64 + clip.size() / 512 + 64;
        std::vector<PlantedFile> files{{64, clip}, {headerOnlySector, threeAvis().front().bytes}};
        image = writeImage(dir.file("card.img"), 8u << 20, files);
        attach(image);
        window = std::make_unique<MainWindow>(session, dialogs, options);
        window->show();
        tree = control<QTreeView>(*window, "树型框1");
        panel = window->verdictPanel();
        window->toggleScan();
        return true;
    }

    QLabel* panel = nullptr;
};

TEST_F(VerdictInWindowTest, SelectingAnEntryShowsItsVerdictAndTheTooltipTellsItAll) {
    if (!scanRecordingAndHeaderOnlyFile()) GTEST_SKIP() << "ffmpeg is needed to make the recording";
    ASSERT_EQ(rowCount(tree), 2);
    EXPECT_TRUE(panel->text().isEmpty()) << "blank until the user selects an entry";

    // 2 s at 10 frames a second, 160x120, MJPEG (what encodeClip makes).
    const QString recordingTip = rowToolTip(tree, 0);
    EXPECT_EQ(recordingTip, QStringLiteral("完整 · 160×120 · MJPG · 10 帧/秒 · 00:00:02"));
    EXPECT_TRUE(rowToolTip(tree, 1).startsWith(QStringLiteral("已损坏（第 0 字节起，0%）")))
        << rowToolTip(tree, 1).toStdString();

    selectEntry(0);
    EXPECT_EQ(panel->text(), QStringLiteral("完整 160×120 00:02"));
    EXPECT_EQ(panel->toolTip(), recordingTip);
    // The short form fits the fixed panel whole.
    EXPECT_LE(panel->fontMetrics().horizontalAdvance(panel->text()), panel->contentsRect().width());

    selectEntry(1);
    EXPECT_EQ(panel->text(), QStringLiteral("已损坏 0%"));
}

TEST_F(VerdictInWindowTest, ANewScanBlanksThePanel) {
    if (!scanRecordingAndHeaderOnlyFile()) GTEST_SKIP() << "ffmpeg is needed to make the recording";
    selectEntry(0);
    ASSERT_FALSE(panel->text().isEmpty());
    window->toggleScan();
    EXPECT_TRUE(panel->text().isEmpty());
    EXPECT_TRUE(panel->toolTip().isEmpty());
}

}  // namespace
}  // namespace vantrel::shell::testing
