// The save in the window: the checked entries byte for byte into the chosen folder, the
// progress it shows, the cancel, and every way it can fail, each reported by file name.

#include <cstdlib>
#include <filesystem>

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include "DiskImage.h"
#include "OutputFixture.h"
#include "SmallFileSystem.h"
#include "output/PartialFile.h"
#include "platform/DeviceTable.h"

namespace vantrel::shell::testing {
namespace {

using vantrel::testing::readWholeFile;

// Entries of 6, 2,000 and 100 sectors inside a 4 MiB image.
const std::vector<ListedEntry> kThreeEntries = {{64, 6}, {100, 2000}, {3000, 100}};

class SaveInWindowTest : public OutputWindowTest {
protected:
    void openWithThree(const std::vector<bool>& checked) {
        openWindow(kThreeEntries);
        for (int i = 0; i < 3; ++i) window->foundFiles().setChecked(i, checked[static_cast<std::size_t>(i)]);
        outputFolder = dir.file("out");
        std::filesystem::create_directory(outputFolder);
        dialogs.folderAnswer = QString::fromStdString(outputFolder.string());
    }

    std::filesystem::path savedFile(int index) const { return outputFolder / entryName(index); }

    std::vector<std::string> folderContents() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(outputFolder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::filesystem::path outputFolder;
};

TEST_F(SaveInWindowTest, WritesTheCheckedEntriesByteForByteAndSaysSo) {
    openWithThree({true, false, true});
    bool timerRanDuringTheDialog = true;
    dialogs.onCall = [&](const DialogCall& call) {
        if (call.kind == DialogCall::Kind::folder) timerRanDuringTheDialog = progressTimerRuns();
    };

    window->saveButton()->click();

    EXPECT_EQ(readWholeFile(savedFile(0)), entryBytes(kThreeEntries[0]));
    EXPECT_EQ(readWholeFile(savedFile(0)).size(), 3072u);
    EXPECT_EQ(readWholeFile(savedFile(2)), entryBytes(kThreeEntries[2]));
    EXPECT_FALSE(std::filesystem::exists(savedFile(1)));
    EXPECT_EQ(folderContents(), (std::vector<std::string>{entryName(0), entryName(2)}));

    ASSERT_EQ(dialogs.calls.size(), 2u);
    EXPECT_EQ(dialogs.calls[0].kind, DialogCall::Kind::folder);
    EXPECT_EQ(dialogs.calls[0].text, QStringLiteral("请不要保存到当前扫描的盘符 以免覆盖"));
    EXPECT_EQ(dialogs.calls[1].kind, DialogCall::Kind::inform);
    EXPECT_EQ(dialogs.calls[1].title, QStringLiteral("完成"));
    EXPECT_EQ(dialogs.calls[1].text, QStringLiteral("保存完成"));
    EXPECT_FALSE(timerRanDuringTheDialog);
    EXPECT_TRUE(progressTimerRuns());
}

TEST_F(SaveInWindowTest, ThreeEntriesWithTheSecondCheckedStepThroughAThirdEach) {
    openWithThree({false, true, false});
    // What the bar and the label show whenever the save lets events run, and at its message.
    std::vector<std::pair<int, QString>> shown;
    const auto look = [&] {
        const std::pair<int, QString> now{window->progressBar()->value(), window->percentLabel()->text()};
        if (shown.empty() || shown.back() != now) shown.push_back(now);
    };
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, look);
    dialogs.onCall = [&](const DialogCall& call) {
        if (call.kind == DialogCall::Kind::folder) {
            window->progressBar()->setValue(0);
            window->percentLabel()->clear();
            watcher.start(0);
        }
        if (call.kind == DialogCall::Kind::inform) look();
    };

    window->saveButton()->click();

    const std::vector<std::pair<int, QString>> expected = {
        {0, QString()}, {33, QStringLiteral("33.33%")}, {66, QStringLiteral("66.67%")}, {100, QStringLiteral("100%")}};
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(folderContents(), std::vector<std::string>{entryName(1)});
    EXPECT_EQ(readWholeFile(savedFile(1)), entryBytes(kThreeEntries[1]));
}

TEST_F(SaveInWindowTest, AnEmptyListShowsTheDialogAndSaysSaveCompleteAtOnce) {
    openWithThree({false, false, false});
    window->foundFiles().clearAll();
    window->saveButton()->click();
    EXPECT_EQ(dialogs.count(DialogCall::Kind::folder), 1);
    EXPECT_EQ(dialogs.texts(DialogCall::Kind::inform), QStringList{QStringLiteral("保存完成")});
    EXPECT_TRUE(folderContents().empty());
    EXPECT_TRUE(progressTimerRuns());
}

TEST_F(SaveInWindowTest, NothingCheckedWritesNothingButRunsTheBarToTheEnd) {
    openWithThree({false, false, false});
    window->saveButton()->click();
    EXPECT_TRUE(folderContents().empty());
    EXPECT_EQ(dialogs.texts(DialogCall::Kind::inform), QStringList{QStringLiteral("保存完成")});
    EXPECT_EQ(window->progressBar()->value(), 100);
    EXPECT_EQ(window->percentLabel()->text(), QStringLiteral("100%"));
}

TEST_F(SaveInWindowTest, CancellingTheFolderDialogWritesNothingAndSaysNothing) {
    openWithThree({true, true, true});
    dialogs.folderAnswer.reset();
    window->saveButton()->click();
    EXPECT_TRUE(folderContents().empty());
    ASSERT_EQ(dialogs.calls.size(), 1u);
    EXPECT_EQ(dialogs.calls[0].kind, DialogCall::Kind::folder);
    EXPECT_TRUE(progressTimerRuns());
}

TEST_F(SaveInWindowTest, TheMenuItemRunsTheSameSave) {
    openWithThree({false, false, true});
    QAction* item = nullptr;
    for (QAction* action : window->recoverMenu()->actions())
        if (action->text() == QStringLiteral("保存文件")) item = action;
    ASSERT_NE(item, nullptr);
    item->trigger();
    EXPECT_EQ(folderContents(), std::vector<std::string>{entryName(2)});
    EXPECT_EQ(dialogs.texts(DialogCall::Kind::inform), QStringList{QStringLiteral("保存完成")});
}

TEST_F(SaveInWindowTest, AFolderThatIsAFileNamesEveryFileThatWasNotSaved) {
    openWithThree({true, true, false});
    const auto notAFolder = dir.file("plain-file");
    vantrel::testing::writeWholeFile(notAFolder, std::vector<std::uint8_t>(10, 1));
    dialogs.folderAnswer = QString::fromStdString(notAFolder.string());

    window->saveButton()->click();

    ASSERT_EQ(dialogs.count(DialogCall::Kind::inform), 0);
    const QStringList warnings = dialogs.texts(DialogCall::Kind::warning);
    ASSERT_EQ(warnings.size(), 1);
    const QString& text = warnings[0];
    EXPECT_TRUE(text.contains(QStringLiteral("已保存 0 个文件，2 个文件保存失败"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromStdString(entryName(0)) + QStringLiteral("：文件夹不存在")));
    EXPECT_TRUE(text.contains(QString::fromStdString(entryName(1)) + QStringLiteral("：文件夹不存在")));
    EXPECT_EQ(std::filesystem::file_size(notAFolder), 10u);
    EXPECT_TRUE(progressTimerRuns());
}

// A file of the same name (an earlier save's) is kept as it was; the entry goes under the next
// free name, and the message says so.
TEST_F(SaveInWindowTest, AFileOfTheSameNameIsKeptAndTheEntrySavedBesideIt) {
    openWithThree({true, false, false});
    vantrel::testing::writeWholeFile(savedFile(0), std::vector<std::uint8_t>(100'000, 0x77));
    const std::string numbered = vantrel::numberedFileName(entryName(0), 2);

    window->saveButton()->click();

    EXPECT_EQ(readWholeFile(savedFile(0)), std::vector<std::uint8_t>(100'000, 0x77));
    EXPECT_EQ(readWholeFile(outputFolder / numbered), entryBytes(kThreeEntries[0]));
    const QStringList informs = dialogs.texts(DialogCall::Kind::inform);
    ASSERT_EQ(informs.size(), 1);
    EXPECT_TRUE(informs[0].startsWith(QStringLiteral("保存完成"))) << informs[0].toStdString();
    EXPECT_TRUE(informs[0].contains(QString::fromStdString(entryName(0) + " → " + numbered))) << informs[0].toStdString();
}

TEST_F(SaveInWindowTest, AFullDiskIsReportedAndTheFilesSavedBeforeStay) {
    openWithThree({true, true, false});
    // The second file (1 MB) does not fit on a file system of 200 KB; the first does.
    vantrel::testing::SmallFileSystem small(outputFolder, 200 * 1024);
    if (!small.ready()) GTEST_SKIP() << small.whyNot();

    window->saveButton()->click();

    EXPECT_EQ(readWholeFile(savedFile(0)), entryBytes(kThreeEntries[0]));
    const QStringList warnings = dialogs.texts(DialogCall::Kind::warning);
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].contains(QStringLiteral("已保存 1 个文件，1 个文件保存失败"))) << warnings[0].toStdString();
    EXPECT_TRUE(warnings[0].contains(QString::fromStdString(entryName(1)) + QStringLiteral("：磁盘空间不足")));
    EXPECT_FALSE(warnings[0].contains(QString::fromStdString(entryName(0))));
    EXPECT_EQ(dialogs.count(DialogCall::Kind::inform), 0);
    EXPECT_EQ(folderContents(), (std::vector<std::string>{entryName(0)}));
}

// A read-only disk: the reason in Chinese, not the system's English words.
TEST_F(SaveInWindowTest, AReadOnlyDiskIsReportedInChinese) {
    openWithThree({true, false, false});
    vantrel::testing::SmallFileSystem small(outputFolder, 1024 * 1024);
    if (!small.ready()) GTEST_SKIP() << small.whyNot();
    const std::string remount = "mount -o remount,ro '" + outputFolder.string() + "' 2>/dev/null";
    if (std::system(remount.c_str()) != 0) GTEST_SKIP() << "the test file system cannot be made read-only";

    window->saveButton()->click();

    const QStringList warnings = dialogs.texts(DialogCall::Kind::warning);
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].contains(QString::fromStdString(entryName(0)) + QStringLiteral("：磁盘或文件系统是只读的")))
        << warnings[0].toStdString();
    EXPECT_FALSE(warnings[0].contains(QStringLiteral("Read-only"))) << warnings[0].toStdString();
}

TEST_F(SaveInWindowTest, ADriveThatCannotBeOpenedIsTheDriveErrorAndNoFileIsLeft) {
    openWithThree({true, true, true});
    std::filesystem::remove(image);

    window->saveButton()->click();

    EXPECT_TRUE(folderContents().empty());
    const QStringList errors = dialogs.texts(DialogCall::Kind::error);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral("无法读取驱动器 C:，文件没有保存。"))) << errors[0].toStdString();
    EXPECT_TRUE(errors[0].contains(QStringLiteral("管理员（root）权限")));
    EXPECT_EQ(dialogs.count(DialogCall::Kind::inform), 0);
    EXPECT_TRUE(progressTimerRuns());
}

TEST_F(SaveInWindowTest, ADriveLostBetweenTwoFilesKeepsTheFirstAndNamesTheRest) {
    openWithThree({true, true, true});
    const std::vector<std::uint8_t> firstEntry = entryBytes(kThreeEntries[0]);
    // The save lets events run before each entry; the second time, the drive goes away.
    int pumps = 0;
    QTimer remover;
    QObject::connect(&remover, &QTimer::timeout, [&] {
        if (++pumps == 2) std::filesystem::remove(image);
    });
    dialogs.onCall = [&](const DialogCall& call) {
        if (call.kind == DialogCall::Kind::folder) remover.start(0);
    };

    window->saveButton()->click();

    EXPECT_EQ(folderContents(), std::vector<std::string>{entryName(0)});
    EXPECT_EQ(readWholeFile(savedFile(0)), firstEntry);
    const QStringList warnings = dialogs.texts(DialogCall::Kind::warning);
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].contains(QStringLiteral("已保存 1 个文件，1 个文件保存失败"))) << warnings[0].toStdString();
    EXPECT_TRUE(warnings[0].contains(QString::fromStdString(entryName(1)) + QStringLiteral("：无法读取驱动器 C:")));
    EXPECT_TRUE(warnings[0].contains(QStringLiteral("其余文件没有保存")));
}

TEST_F(SaveInWindowTest, UnreadableSectorsAreSavedAsZerosAndCounted) {
    openWithThree({true, true, false});
    // Eight sectors inside the second entry.
    platform::DeviceTable::instance().markUnreadable(0, 500 * 512, 8 * 512);

    window->saveButton()->click();

    std::vector<std::uint8_t> expected = entryBytes(kThreeEntries[1]);
    std::fill_n(expected.begin() + (500 - 100) * 512, 8 * 512, std::uint8_t{0});
    EXPECT_EQ(readWholeFile(savedFile(1)), expected);
    EXPECT_EQ(readWholeFile(savedFile(0)), entryBytes(kThreeEntries[0]));
    const QStringList warnings = dialogs.texts(DialogCall::Kind::warning);
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].startsWith(QStringLiteral("保存完成，共 2 个文件。"))) << warnings[0].toStdString();
    EXPECT_TRUE(warnings[0].contains(QStringLiteral("有 8 个扇区无法读取，已按全零写入文件")));
}

TEST_F(SaveInWindowTest, ClosingTheWindowDuringTheSaveStopsItBetweenTwoFiles) {
    openWithThree({true, true, true});
    int pumps = 0;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (++pumps == 2) window->close();
    });
    dialogs.onCall = [&](const DialogCall& call) {
        if (call.kind == DialogCall::Kind::folder) closer.start(0);
    };

    window->saveButton()->click();

    EXPECT_EQ(folderContents(), std::vector<std::string>{entryName(0)});
    EXPECT_EQ(readWholeFile(savedFile(0)), entryBytes(kThreeEntries[0]));
    EXPECT_EQ(dialogs.calls.size(), 1u);  // the folder dialog only
}

class SaveOntoTheScannedVolumeTest : public SaveInWindowTest, public ::testing::WithParamInterface<bool> {};

TEST_P(SaveOntoTheScannedVolumeTest, AsksFirstAndSavesOnlyWhenTold) {
    const bool answer = GetParam();
    std::vector<std::filesystem::path> foldersAsked;
    folderCheck = [&](const std::filesystem::path& folder, DriveLetter letter) {
        foldersAsked.push_back(folder);
        return onVolumeIf(letter == "C");
    };
    openWithThree({true, false, false});
    dialogs.yesAnswer = answer;

    window->saveButton()->click();

    ASSERT_EQ(foldersAsked.size(), 1u);
    EXPECT_EQ(foldersAsked[0], outputFolder);
    const QStringList questions = dialogs.texts(DialogCall::Kind::question);
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions[0].contains(QString::fromStdString(outputFolder.string())));
    EXPECT_TRUE(questions[0].contains(QStringLiteral("驱动器 C:")));
    EXPECT_TRUE(questions[0].contains(QStringLiteral("覆盖尚未恢复的文件")));
    if (answer) {
        EXPECT_EQ(folderContents(), std::vector<std::string>{entryName(0)});
        EXPECT_EQ(dialogs.texts(DialogCall::Kind::inform), QStringList{QStringLiteral("保存完成")});
    } else {
        EXPECT_TRUE(folderContents().empty());
        EXPECT_EQ(dialogs.calls.size(), 2u);  // the folder and the question, no message
    }
    EXPECT_TRUE(progressTimerRuns());
}

INSTANTIATE_TEST_SUITE_P(YesAndNo, SaveOntoTheScannedVolumeTest, ::testing::Bool());

// Where it cannot be told whether the folder lies on the volume being scanned, the window
// asks just as for a folder on it; "No" saves nothing.
TEST_F(SaveInWindowTest, AFolderWhosePlaceCannotBeToldIsAskedAbout) {
    folderCheck = [](const std::filesystem::path&, DriveLetter) {
        return platform::FolderPlacementReport{platform::FolderPlacement::unknown, "the storage cannot be traced"};
    };
    openWithThree({true, false, false});
    dialogs.yesAnswer = false;

    window->saveButton()->click();

    const QStringList questions = dialogs.texts(DialogCall::Kind::question);
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions[0].startsWith(QStringLiteral("无法确定所选文件夹 ") + QString::fromStdString(outputFolder.string())))
        << questions[0].toStdString();
    EXPECT_TRUE(questions[0].contains(QStringLiteral("驱动器 C:")));
    EXPECT_TRUE(folderContents().empty());
}

}  // namespace
}  // namespace vantrel::shell::testing
