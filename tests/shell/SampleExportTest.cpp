// The 5 MiB sample: the bytes from the current entry's start whatever its length, zeros past
// the volume's end, the sample dialog's proposal, cancel, and the failures.

#include <filesystem>
#include <optional>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QRegularExpression>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include "DiskImage.h"
#include "OutputFixture.h"
#include "SmallFileSystem.h"
#include "window/WindowTexts.h"
#include "shell/WindowCore.h"

namespace vantrel::shell::testing {
namespace {

using vantrel::testing::readWholeFile;

constexpr std::size_t kSampleBytes = 5'242'880;

class SampleExportTest : public OutputWindowTest {
protected:
    QAction* exportItem() const {
        for (QAction* action : window->recoverMenu()->actions())
            if (action->text() == QStringLiteral("导出5M样本预览视频")) return action;
        return nullptr;
    }

    void expectTheWindowHasTheFocus() {
        EXPECT_TRUE(waitUntil([&] { return QApplication::activeWindow() == window.get(); }, std::chrono::seconds(5)));
        EXPECT_TRUE(window->hasFocus() || window->isAncestorOf(QApplication::focusWidget()));
    }
};

TEST_F(SampleExportTest, WritesFiveMiBFromTheCurrentEntryStartAndProposesItsNumber) {
    // A 6-sector entry: its 3,072 bytes and what follows on the volume.
    openWindow({{64, 6}, {20'000, 30}}, 16u << 20);
    selectEntry(1);
    const auto sampleFile = dir.file("sample.bin");
    vantrel::testing::writeWholeFile(sampleFile, std::vector<std::uint8_t>(kSampleBytes + 4096, 0x55));
    dialogs.saveFileAnswer = QString::fromStdString(sampleFile.string());
    selectEntry(0);
    dialogs.calls.clear();

    ASSERT_NE(exportItem(), nullptr);
    exportItem()->trigger();

    ASSERT_EQ(dialogs.calls.size(), 1u);
    EXPECT_EQ(dialogs.calls[0].kind, DialogCall::Kind::saveFile);
    EXPECT_EQ(dialogs.calls[0].text, QStringLiteral("10000000"));
    EXPECT_EQ(dialogs.calls[0].nameFilter, QStringLiteral("AVI(镜像文件) (*.AVI *.avi)"));
    EXPECT_EQ(dialogs.calls[0].defaultSuffix, QStringLiteral("bin"));
    EXPECT_EQ(readWholeFile(sampleFile), vantrel::testing::readBytesAt(image, 64 * 512, kSampleBytes));
    expectTheWindowHasTheFocus();
}

// The dialog matches names case-sensitively on Linux; the filter lets both spellings show.
TEST(SampleFilter, MatchesUpperAndLowerCaseAviNames) {
    // The patterns as Qt's file dialog takes them from a filter: the list in its last brackets.
    const QRegularExpressionMatch filter =
        QRegularExpression(QStringLiteral("^(.*)\\(([^()]*)\\)$")).match(QString::fromUtf8(texts::kSampleFilterCaption) + QStringLiteral(" (*.AVI *.avi)"));
    ASSERT_TRUE(filter.hasMatch());
    const QStringList wildcards = filter.captured(2).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString& name : {QStringLiteral("clip.AVI"), QStringLiteral("clip.avi")}) {
        bool matched = false;
        for (const QString& wildcard : wildcards)
            matched = matched || QRegularExpression::fromWildcard(wildcard, Qt::CaseSensitive).match(name).hasMatch();
        EXPECT_TRUE(matched) << name.toStdString();
    }
    EXPECT_FALSE(QRegularExpression::fromWildcard(QStringLiteral("*.avi"), Qt::CaseSensitive).match(QStringLiteral("clip.bin")).hasMatch());
}

TEST_F(SampleExportTest, AnEntryNearTheVolumeEndGivesZerosPastIt) {
    // 4 MiB image, entry 1 MiB before its end.
    openWindow({{6144, 20}, {7000, 10}});
    selectEntry(1);
    const auto sampleFile = dir.file("near-end.bin");
    dialogs.saveFileAnswer = QString::fromStdString(sampleFile.string());

    window->exportSample();

    std::vector<std::uint8_t> expected = vantrel::testing::readBytesAt(image, 7000 * 512, kSampleBytes);
    ASSERT_EQ(expected.size(), (8192u - 7000u) * 512u);
    expected.resize(kSampleBytes, 0);
    EXPECT_EQ(readWholeFile(sampleFile), expected);
    EXPECT_EQ(dialogs.calls.back().text, QStringLiteral("10000001"));
}

TEST_F(SampleExportTest, CancellingWritesNothingAndTheWindowTakesTheFocus) {
    openWindow({{64, 6}});
    selectEntry(0);
    dialogs.saveFileAnswer.reset();
    dialogs.calls.clear();

    window->exportSample();

    ASSERT_EQ(dialogs.calls.size(), 1u);
    EXPECT_EQ(dialogs.calls[0].kind, DialogCall::Kind::saveFile);
    std::vector<std::string> written;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        if (entry.path().extension() == ".bin") written.push_back(entry.path().string());
    EXPECT_TRUE(written.empty());
    expectTheWindowHasTheFocus();
}

TEST_F(SampleExportTest, WithoutACurrentItemNothingHappens) {
    openWindow({{64, 6}});
    window->exportSample();
    EXPECT_TRUE(dialogs.calls.empty());
}

struct WriteFailureCase {
    const char* name;
    const char* reason;
};

void PrintTo(const WriteFailureCase& c, std::ostream* out) { *out << c.name; }

class SampleWriteFailureTest : public SampleExportTest, public ::testing::WithParamInterface<WriteFailureCase> {};

TEST_P(SampleWriteFailureTest, NamesTheFileAndTheReason) {
    openWindow({{64, 6}});
    selectEntry(0);
    // A full disk: a file system of 64 KB cannot take the 5 MiB sample.
    std::filesystem::path target = dir.file("missing") / "s.bin";
    std::optional<vantrel::testing::SmallFileSystem> small;
    if (std::string(GetParam().name) == "full") {
        small.emplace(dir.file("small"), 64 * 1024);
        if (!small->ready()) GTEST_SKIP() << small->whyNot();
        target = small->path() / "full.bin";
    }
    dialogs.saveFileAnswer = QString::fromStdString(target.string());
    dialogs.calls.clear();

    window->exportSample();

    const QStringList warnings = dialogs.texts(DialogCall::Kind::warning);
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_EQ(warnings[0], QStringLiteral("无法写入样本文件 %1：%2")
                               .arg(QString::fromStdString(target.string()), QString::fromUtf8(GetParam().reason)));
    EXPECT_FALSE(std::filesystem::exists(dir.file("missing")));
    if (small) {
        EXPECT_TRUE(std::filesystem::is_empty(small->path())) << "nothing half-written is left";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SampleWriteFailureTest,
                         ::testing::Values(WriteFailureCase{"full", "磁盘空间不足"},
                                           WriteFailureCase{"missingFolder", "文件夹不存在"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The sample dialog asked before an existing file was chosen: only then is it replaced, in
// one step. A link is replaced as a link, never followed; the image being read is refused.
TEST_F(SampleExportTest, ReplacesAChosenFileButNeverTheSourceOrALinksTarget) {
    openWindow({{64, 6}});
    selectEntry(0);
    const auto existing = dir.file("existing.bin");
    vantrel::testing::writeWholeFile(existing, std::vector<std::uint8_t>(100, 1));
    const auto victim = dir.file("victim.bin");
    vantrel::testing::writeWholeFile(victim, std::vector<std::uint8_t>(10, 2));
    const auto link = dir.file("link.bin");
    std::filesystem::create_symlink(victim, link);
    const std::vector<std::uint8_t> imageBefore = readWholeFile(image);

    for (const auto& target : {existing, link}) {
        dialogs.saveFileAnswer = QString::fromStdString(target.string());
        window->exportSample();
        EXPECT_EQ(readWholeFile(target).size(), kSampleBytes) << target;
        EXPECT_FALSE(std::filesystem::is_symlink(target)) << target;
    }
    EXPECT_EQ(readWholeFile(victim), std::vector<std::uint8_t>(10, 2));
    EXPECT_EQ(dialogs.count(DialogCall::Kind::warning), 0);

    dialogs.saveFileAnswer = QString::fromStdString(image.string());
    window->exportSample();
    const QStringList warnings = dialogs.texts(DialogCall::Kind::warning);
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].contains(QStringLiteral("is the source being read"))) << warnings[0].toStdString();
    EXPECT_EQ(readWholeFile(image), imageBefore);
}

TEST_F(SampleExportTest, ADriveThatCannotBeOpenedIsTheDriveErrorAndNoDialog) {
    openWindow({{64, 6}});
    selectEntry(0);
    std::filesystem::remove(image);
    dialogs.calls.clear();

    window->exportSample();

    ASSERT_EQ(dialogs.calls.size(), 1u);
    EXPECT_EQ(dialogs.calls[0].kind, DialogCall::Kind::error);
    EXPECT_TRUE(dialogs.calls[0].text.startsWith(QStringLiteral("无法读取驱动器 C:，样本没有导出。")));
}

TEST_F(SampleExportTest, ARightClickedItemThatIsNotCurrentLeavesTheCurrentOneExported) {
    openWindow({{64, 6}, {200, 6}}, 8u << 20);
    selectEntry(0);
    const auto sampleFile = dir.file("current.bin");
    dialogs.saveFileAnswer = QString::fromStdString(sampleFile.string());
    dialogs.calls.clear();
    const QPoint secondItem = rowRect(tree, 1).center();

    // Through the window system, as a real press comes: that is where the context menu starts.
    QTest::mousePress(window->windowHandle(), Qt::RightButton, {}, tree->viewport()->mapTo(window.get(), secondItem));
    ASSERT_TRUE(waitUntil([&] { return window->recoverMenu()->isVisible(); }, std::chrono::seconds(5)));
    EXPECT_EQ(currentRow(tree), 0);
    exportItem()->trigger();
    window->recoverMenu()->close();

    ASSERT_EQ(dialogs.count(DialogCall::Kind::saveFile), 1);
    EXPECT_EQ(dialogs.calls[0].text, QStringLiteral("10000000"));
    EXPECT_EQ(readWholeFile(sampleFile), vantrel::testing::readBytesAt(image, 64 * 512, kSampleBytes));
}

}  // namespace
}  // namespace vantrel::shell::testing
