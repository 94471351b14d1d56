// The preview: the entry copied whole into the preview file and played in the preview area
// by the real libmpv (vo=null, ao=null without a display), the order of the player's calls,
// the refusals and failures, and the repaints after a move.

#include <filesystem>

#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QLabel>
#include <gtest/gtest.h>

#include "DiskImage.h"
#include "OutputFixture.h"
#include "SmallFileSystem.h"
#include "shell/MpvPlayer.h"
#include "window/WindowTexts.h"
#include "shell/WindowCore.h"

namespace vantrel::shell::testing {
namespace {

using vantrel::testing::readWholeFile;

std::int64_t sectorsFor(std::size_t bytes) { return static_cast<std::int64_t>((bytes + 511) / 512); }

class PreviewTest : public OutputWindowTest {};

TEST_F(PreviewTest, TheRealPlayerPlaysTheCopyAndASecondSelectionEndsTheFirst) {
    const std::vector<std::uint8_t> shortClip = aviOfSeconds(dir.file("short.avi"), 3);
    const std::vector<std::uint8_t> longClip = aviOfSeconds(dir.file("long.avi"), 6);
    if (shortClip.empty() || longClip.empty()) GTEST_SKIP() << "ffmpeg is needed to make the AVI files";
    const ListedEntry first{64, sectorsFor(shortClip.size())};
    const ListedEntry second{first.startSector + first.sectorCount + 100, sectorsFor(longClip.size())};
    options.services.player = nullptr;  // the window's own libmpv player
    openWindow({first, second}, 8u << 20);
    vantrel::testing::writeBytesAt(image, 64 * 512, shortClip);
    vantrel::testing::writeBytesAt(image, static_cast<std::uint64_t>(second.startSector) * 512, longClip);
    PreviewPlayer& player = window->player();
    const auto playsFor = [&](double seconds) {
        const std::optional<double> duration = player.durationSeconds();
        return player.fileFormat() == "avi" && player.isPlaying() && duration && std::abs(*duration - seconds) < 0.5;
    };

    selectEntry(0);
    ASSERT_TRUE(waitUntil([&] { return playsFor(3); }))
        << "format " << player.fileFormat() << ", playing " << player.isPlaying();
    EXPECT_EQ(readWholeFile(previewFile()), entryBytes(first));

    selectEntry(1);
    ASSERT_TRUE(waitUntil([&] { return playsFor(6); }))
        << "format " << player.fileFormat() << ", playing " << player.isPlaying();
    EXPECT_EQ(readWholeFile(previewFile()), entryBytes(second));

    window.reset();
    EXPECT_FALSE(std::filesystem::exists(previewFile()));
}

TEST_F(PreviewTest, ClosesCopiesOpensAndPlaysAndKeepsTheCopyWhileItIsPlayed) {
    const std::vector<ListedEntry> entries = {{64, 6}, {100, 2000}};
    openWindow(entries);

    selectEntry(0);
    EXPECT_EQ(player.calls, (std::vector<std::string>{"close", "setVideoWindow", "open", "play"}));
    EXPECT_EQ(player.videoWindow, window->previewArea()->winId());
    EXPECT_EQ(player.openedFile, previewFile());
    EXPECT_EQ(player.bytesAtOpen.size(), 3072u);
    EXPECT_EQ(player.bytesAtOpen, entryBytes(entries[0]));
    EXPECT_EQ(readWholeFile(previewFile()), entryBytes(entries[0]));

    player.calls.clear();
    selectEntry(1);
    EXPECT_EQ(player.calls, (std::vector<std::string>{"close", "setVideoWindow", "open", "play"}));
    EXPECT_EQ(player.bytesAtOpen, entryBytes(entries[1]));

    player.calls.clear();
    window.reset();
    EXPECT_EQ(player.calls, (std::vector<std::string>{"stop", "close", "shutdown"}));
    EXPECT_FALSE(std::filesystem::exists(previewFile()));
    EXPECT_TRUE(dialogs.calls.empty());
}

// A new scan clears the list: nothing listed may go on playing, and the placeholder shows
// again in place of the last frame of a file that is gone.
TEST_F(PreviewTest, ClearingTheListClosesThePlayerAndNoCurrentItemPlaysNothing) {
    openWindow({{64, 6}});
    selectEntry(0);
    ASSERT_TRUE(std::filesystem::exists(previewFile()));
    player.calls.clear();

    window->foundFiles().clearAll();
    EXPECT_EQ(player.calls, std::vector<std::string>{"close"});
    EXPECT_FALSE(std::filesystem::exists(previewFile()));
    EXPECT_EQ(window->previewArea()->text(), QString::fromUtf8(texts::kPreviewPlaceholder));

    player.calls.clear();
    window->previewSelected();
    EXPECT_TRUE(player.calls.empty());
    EXPECT_TRUE(dialogs.calls.empty());
}

// Taking the focus is nobody's choice of a file: the tree makes no row current by itself.
TEST_F(PreviewTest, FocusingTheTreeStartsNoPreview) {
    openWindow({{64, 6}, {100, 20}});
    for (const Qt::FocusReason reason : {Qt::PopupFocusReason, Qt::TabFocusReason, Qt::ActiveWindowFocusReason,
                                         Qt::OtherFocusReason}) {
        QFocusEvent focusIn(QEvent::FocusIn, reason);
        QApplication::sendEvent(tree, &focusIn);
        QApplication::processEvents();
        EXPECT_EQ(currentRow(tree), -1) << "focus reason " << reason;
    }
    EXPECT_EQ(window->foundFiles().selectedIndex(), -1);
    EXPECT_TRUE(player.calls.empty());
    EXPECT_FALSE(std::filesystem::exists(previewFile()));

    // A row the user chooses still plays.
    selectEntry(1);
    EXPECT_EQ(player.calls, (std::vector<std::string>{"close", "setVideoWindow", "open", "play"}));
}

TEST_F(PreviewTest, ATemporaryFolderOnTheScannedVolumeIsRefusedWithoutACopy) {
    std::vector<std::filesystem::path> foldersAsked;
    folderCheck = [&](const std::filesystem::path& folder, DriveLetter letter) {
        foldersAsked.push_back(folder);
        return onVolumeIf(letter == "C");
    };
    openWindow({{64, 6}});

    selectEntry(0);

    EXPECT_EQ(foldersAsked, std::vector<std::filesystem::path>{temporaryFolder});
    EXPECT_FALSE(std::filesystem::exists(previewFile()));
    EXPECT_EQ(player.calls, std::vector<std::string>{"close"});
    const QStringList warnings = dialogs.texts(DialogCall::Kind::warning);
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].contains(QString::fromStdString(previewFile().string())));
    EXPECT_TRUE(warnings[0].contains(QStringLiteral("正在扫描的驱动器 C:")));
    EXPECT_TRUE(warnings[0].contains(QStringLiteral("覆盖尚可恢复的数据")));
}

TEST_F(PreviewTest, ADriveThatCannotBeOpenedIsReportedAndNothingPlays) {
    openWindow({{64, 6}});
    std::filesystem::remove(image);

    selectEntry(0);

    EXPECT_EQ(player.calls, std::vector<std::string>{"close"});
    EXPECT_FALSE(std::filesystem::exists(previewFile()));
    const QStringList errors = dialogs.texts(DialogCall::Kind::error);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral("无法读取驱动器 C:，无法预览。"))) << errors[0].toStdString();
}

TEST_F(PreviewTest, ACopyThatCannotBeWrittenIsReportedAndNothingPlays) {
    openWindow({{64, 200}});
    // A full disk: the temporary folder holds 16 KB, the entry 100 KB.
    vantrel::testing::SmallFileSystem small(temporaryFolder, 16 * 1024);
    if (!small.ready()) GTEST_SKIP() << small.whyNot();

    selectEntry(0);

    EXPECT_EQ(player.calls, std::vector<std::string>{"close"});
    const QStringList warnings = dialogs.texts(DialogCall::Kind::warning);
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_EQ(warnings[0], QStringLiteral("无法写入预览临时文件 %1：磁盘空间不足\n\n没有播放。")
                               .arg(QString::fromStdString(previewFile().string())));
    EXPECT_TRUE(std::filesystem::is_empty(temporaryFolder)) << "nothing half-written is left";
}

// The temporary folder is shared with every other user: a link planted at the preview's name
// is not followed, and the copy goes under the next free name.
TEST_F(PreviewTest, ALinkAtThePreviewsNameIsNotFollowed) {
    openWindow({{64, 6}});
    const auto victim = dir.file("victim.bin");
    vantrel::testing::writeWholeFile(victim, std::vector<std::uint8_t>(10, 2));
    std::filesystem::create_symlink(victim, previewFile());

    selectEntry(0);

    ASSERT_TRUE(waitUntil([&] { return !player.openedFile.empty(); }));
    EXPECT_EQ(player.openedFile, temporaryFolder / "amr-2");
    EXPECT_EQ(player.bytesAtOpen, entryBytes({64, 6}));
    EXPECT_EQ(readWholeFile(victim), std::vector<std::uint8_t>(10, 2));
    EXPECT_TRUE(std::filesystem::is_symlink(previewFile()));
}

TEST_F(PreviewTest, APlayerThatCannotStartIsReportedAndTheCopyRemoved) {
    player.openSucceeds = false;
    openWindow({{64, 6}});

    selectEntry(0);

    EXPECT_EQ(player.calls, (std::vector<std::string>{"close", "setVideoWindow", "open", "close"}));
    EXPECT_FALSE(std::filesystem::exists(previewFile()));
    EXPECT_EQ(dialogs.texts(DialogCall::Kind::warning), QStringList{QStringLiteral("播放器无法启动，无法预览。")});
}

// Counts the paint events a widget receives.
class PaintCounter final : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return QObject::eventFilter(watched, event);
    }
};

TEST_F(PreviewTest, MovingTheWindowRepaintsThePreviewAreaTenTimesAlsoWhenNothingPlays) {
    openWindow({});
    ASSERT_TRUE(waitUntil([&] { return window->previewArea()->isVisible(); }));
    waitUntil([] { return false; }, std::chrono::milliseconds(200));
    PaintCounter counter;
    window->previewArea()->installEventFilter(&counter);

    window->move(window->pos() + QPoint(15, 10));

    EXPECT_TRUE(waitUntil([&] { return counter.paints >= 10; }, std::chrono::seconds(5))) << counter.paints;
    waitUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(counter.paints, 10);
    EXPECT_TRUE(player.calls.empty());
}

TEST(MpvOutputs, FollowTheQtPlatform) {
    struct Case {
        const char* platform;
        const char* videoOutput;
        const char* audioOutput;
    };
    for (const Case& c : {Case{"xcb", "x11", ""}, Case{"offscreen", "null", "null"}, Case{"minimal", "null", "null"},
                          Case{"windows", "", ""}}) {
        const MpvOutputs outputs = mpvOutputsFor(QString::fromUtf8(c.platform));
        EXPECT_EQ(outputs.videoOutput, c.videoOutput) << c.platform;
        EXPECT_EQ(outputs.audioOutput, c.audioOutput) << c.platform;
    }
}

}  // namespace
}  // namespace vantrel::shell::testing
