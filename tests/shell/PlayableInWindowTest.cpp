// "保存可播放副本" in the window: a playable copy of each checked entry that needs one, the
// same copy `vantrel recover --playable` makes from the file as found, and none of a file that
// is complete.

#include <filesystem>

#include <QAction>
#include <QMenu>
#include <QProgressBar>
#include <gtest/gtest.h>

#include "DiskImage.h"
#include "EncodedClip.h"
#include "OutputFixture.h"
#include "playable/PlayableCopy.h"
#include "playable/PlayableFile.h"

namespace vantrel::shell::testing {
namespace {

using vantrel::testing::readWholeFile;

// The text must match exactly, so a menu item renamed or given a shortcut marker is not found. The
// caller has to test for nullptr before it triggers the result.
QAction* actionNamed(const QMenu* menu, const char* text) {
    for (QAction* action : menu->actions())
        if (action->text() == QString::fromUtf8(text)) return action;
    return nullptr;
}

class PlayableInWindowTest : public OutputWindowTest {};

// Lists one complete clip and the same unfinalised clip twice, checks the first two entries and
// expects a single copy, equal byte for byte to one made here directly through PlayableCopy.
TEST_F(PlayableInWindowTest, CopiesTheCheckedEntriesThatNeedItAsRecoverPlayableDoes) {
    if (!vantrel::testing::haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    const std::vector<std::uint8_t> complete = vantrel::testing::encodeClip(dir.file("complete.avi"), 2, false);
    const std::vector<std::uint8_t> unfinalised = vantrel::testing::encodeClip(dir.file("unfinalised.avi"), 3, true);
    // Rounds up to whole sectors: 1024 bytes give 2, 1025 bytes give 3. The rest of the last
    // sector keeps the image's pattern.
    const auto sectorsFor = [](std::size_t bytes) { return static_cast<std::int64_t>((bytes + 511) / 512); };
    const ListedEntry first{64, sectorsFor(complete.size())};
    const ListedEntry second{first.startSector + first.sectorCount + 50, sectorsFor(unfinalised.size())};
    const ListedEntry third{second.startSector + second.sectorCount + 50, sectorsFor(unfinalised.size())};
    openWindow({first, second, third}, 8u << 20);
    // The clips can be written only after openWindow, which fills the whole image with the pattern
    // and would overwrite them.
    vantrel::testing::writeBytesAt(image, static_cast<std::uint64_t>(first.startSector) * 512, complete);
    vantrel::testing::writeBytesAt(image, static_cast<std::uint64_t>(second.startSector) * 512, unfinalised);
    vantrel::testing::writeBytesAt(image, static_cast<std::uint64_t>(third.startSector) * 512, unfinalised);
    window->foundFiles().setChecked(0, true);
    window->foundFiles().setChecked(1, true);  // the third stays unchecked
    const std::filesystem::path folder = dir.file("playable");
    std::filesystem::create_directory(folder);
    dialogs.folderAnswer = QString::fromStdString(folder.string());

    QAction* item = actionNamed(window->recoverMenu(), "保存可播放副本");
    ASSERT_NE(item, nullptr);
    // The folder is read straight after this call without waiting, so the test relies on the
    // copies being finished when trigger returns.
    item->trigger();

    // Only the unfinalised entry's copy, made as recover --playable makes it from the saved file.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    // Comparing the whole listing also shows that the complete entry, the unchecked one and any
    // working file left nothing in the folder.
    EXPECT_EQ(names, std::vector<std::string>{entryName(1)});
    const std::filesystem::path asFound = dir.file("as-found.avi");
    // The reference starts from the entry's whole sectors, not from the clip, because the window
    // too reads the pattern bytes that follow the clip in its last sector.
    vantrel::testing::writeWholeFile(asFound, entryBytes(second));
    playable::FileByteSource source(asFound);
    playable::PlayableCopy copy = playable::PlayableCopy::read(source);
    ASSERT_TRUE(copy.needsCopy());
    ASSERT_TRUE(playable::writePlayableFile(copy, source, dir.file("by-recover.avi")).written);
    EXPECT_EQ(readWholeFile(folder / entryName(1)), readWholeFile(dir.file("by-recover.avi")));
    // Equal bytes would not reveal a mistake common to both copies; the packet count checks the
    // content separately, and the message must name the same 30 frames.
    EXPECT_EQ(vantrel::testing::probeVideo(folder / entryName(1)).packets, 30);

    ASSERT_FALSE(dialogs.calls.empty());
    const DialogCall& message = dialogs.calls.back();
    EXPECT_EQ(message.kind, DialogCall::Kind::inform);
    EXPECT_EQ(message.title, QStringLiteral("完成"));
    EXPECT_TRUE(message.text.startsWith(QStringLiteral("可播放副本已保存：1 个。"))) << message.text.toStdString();
    EXPECT_TRUE(message.text.contains(QString::fromStdString(entryName(1)) + QStringLiteral("：30 帧")));
    EXPECT_TRUE(message.text.contains(QStringLiteral("补写索引（")));
    EXPECT_TRUE(message.text.contains(QStringLiteral("1 个文件完整且一致，无需副本。")));
    EXPECT_EQ(window->progressBar()->value(), 100);
    EXPECT_TRUE(progressTimerRuns());
}

}  // namespace
}  // namespace vantrel::shell::testing
