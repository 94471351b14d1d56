// The Scan button in the window: a full scan, Stop from inside the running scan, the
// unreadable drive, the drive that goes away, the file tree bound to the list.

#include <filesystem>
#include <memory>

#include <QAbstractItemModel>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTimer>
#include <QTreeView>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include "FakeDialogs.h"
#include "ShellFixture.h"
#include "platform/DeviceTable.h"

namespace vantrel::shell::testing {
namespace {

QStringList toQStringList(const std::vector<std::string>& texts) {
    QStringList list;
    for (const std::string& text : texts) list << QString::fromStdString(text);
    return list;
}

class ScanInWindowTest : public WindowTest {
protected:
    void openWindow(const std::vector<PlantedFile>& files, std::uint64_t imageBytes = kThreeAviImageBytes) {
        image = writeImage(dir.file("card.img"), imageBytes, files);
        attach(image);
        window = std::make_unique<MainWindow>(session, dialogs, pumpEverySector());
        window->show();
        scanButton = control<QPushButton>(*window, "按钮1");
        selector = control<QComboBox>(*window, "驱动器框1");
        tree = control<QTreeView>(*window, "树型框1");
        bar = control<QProgressBar>(*window, "进度条1");
    }

    // Runs action synchronously inside the scan, right after the entry at index was added,
    // the first time only.
    void whenEntryAdded(int index, std::function<void()> action) {
        auto done = std::make_shared<bool>(false);
        QObject::connect(tree->model(), &QAbstractItemModel::rowsInserted, window.get(),
                         [index, action, done](const QModelIndex&, int first, int) {
                             if (first != index || *done) return;
                             *done = true;
                             action();
                         });
    }

    QStringList dialogTexts(DialogCall::Kind kind) const {
        QStringList texts;
        for (const DialogCall& call : dialogs.calls)
            if (call.kind == kind) texts << call.text;
        return texts;
    }

    FakeDialogs dialogs;
    std::filesystem::path image;
    std::unique_ptr<MainWindow> window;
    QPushButton* scanButton = nullptr;
    QComboBox* selector = nullptr;
    QTreeView* tree = nullptr;
    QProgressBar* bar = nullptr;
};

TEST_F(ScanInWindowTest, FullScanListsEveryFileCheckedAndSaysSoOnce) {
    openWindow(threeAvis());
    bool stopCaptionDuringScan = false;
    bool selectorDisabledDuringScan = false;
    whenEntryAdded(0, [&] {
        stopCaptionDuringScan = scanButton->text() == QStringLiteral("停止");
        selectorDisabledDuringScan = !selector->isEnabled();
    });
    // The message comes after every entry was checked.
    std::vector<Qt::CheckState> statesAtMessage;
    dialogs.onCall = [&](const DialogCall&) { statesAtMessage = treeCheckStates(*window); };

    scanButton->click();

    EXPECT_EQ(treeTexts(*window), toQStringList(kThreeAviNames));
    EXPECT_EQ(positionStoreLines(*window), toQStringList(kThreeAviPositionLines));
    EXPECT_EQ(treeCheckStates(*window), std::vector<Qt::CheckState>(3, Qt::Checked));
    EXPECT_EQ(statesAtMessage, std::vector<Qt::CheckState>(3, Qt::Checked));
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(window->foundFiles().isChecked(i));
    ASSERT_EQ(dialogs.calls.size(), 1u);
    EXPECT_EQ(dialogs.calls[0].kind, DialogCall::Kind::inform);
    EXPECT_EQ(dialogs.calls[0].title, QStringLiteral("完成"));
    EXPECT_EQ(dialogs.calls[0].text, QStringLiteral("扫描完成"));
    EXPECT_TRUE(stopCaptionDuringScan);
    EXPECT_TRUE(selectorDisabledDuringScan);
    EXPECT_EQ(scanButton->text(), QStringLiteral("扫描"));
    EXPECT_TRUE(selector->isEnabled());
    EXPECT_FALSE(window->isScanning());
    // One chunk covers the 8,192-sector image.
    EXPECT_EQ(session.scanState().currentSector, 100'000);
    window->onTick();
    EXPECT_EQ(bar->value(), 100);
    EXPECT_EQ(control<QLabel>(*window, "透明标签1")->text(), QStringLiteral("完成"));
}

TEST_F(ScanInWindowTest, StopFromInsideTheScanKeepsWhatWasFoundAndSaysSoOnce) {
    openWindow(threeAvis());
    int barAfterStop = -1;
    QString captionAfterStop;
    // The click is queued, so it is served by the scan's next pump, as a user's click is.
    whenEntryAdded(0, [&] {
        QTimer::singleShot(0, window.get(), [&] {
            scanButton->click();
            barAfterStop = bar->value();
            captionAfterStop = scanButton->text();
        });
    });

    scanButton->click();

    EXPECT_EQ(captionAfterStop, QStringLiteral("扫描"));
    EXPECT_EQ(barAfterStop, 100);
    EXPECT_EQ(treeTexts(*window), QStringList{QString::fromStdString(kThreeAviNames[0])});
    EXPECT_EQ(positionStoreLines(*window), (QStringList{QStringLiteral("64"), QStringLiteral("402")}));
    EXPECT_EQ(treeCheckStates(*window), std::vector<Qt::CheckState>{Qt::Checked});
    EXPECT_EQ(dialogTexts(DialogCall::Kind::inform), QStringList{QStringLiteral("扫描完成")});
    EXPECT_EQ(dialogs.calls.size(), 1u);
    EXPECT_EQ(scanButton->text(), QStringLiteral("扫描"));
    EXPECT_TRUE(selector->isEnabled());
    EXPECT_FALSE(window->isScanning());
    // The stopped loop stepped past the sentinel once on its way out.
    EXPECT_EQ(session.scanState().currentSector, 55'555'555'555 + 100'000);
    window->onTick();
    EXPECT_EQ(bar->value(), 100);
    EXPECT_EQ(control<QLabel>(*window, "透明标签1")->text(), QStringLiteral("完成"));
}

TEST_F(ScanInWindowTest, AClickWhileTheStoppedScanUnwindsIsIgnored) {
    openWindow(threeAvis());
    bool secondClickServed = false;
    bool secondClickServedBeforeMessage = false;
    whenEntryAdded(0, [&] {
        QTimer::singleShot(0, window.get(), [&] {
            scanButton->click();  // Stop
            // Queued behind the stop: served by the stopped scan's last pump, while it unwinds.
            QTimer::singleShot(0, window.get(), [&] {
                scanButton->click();
                secondClickServed = true;
            });
        });
    });
    dialogs.onCall = [&](const DialogCall&) { secondClickServedBeforeMessage = secondClickServed; };

    scanButton->click();

    EXPECT_TRUE(secondClickServedBeforeMessage);
    // No second scan started: the one entry found before the Stop is still the list.
    EXPECT_EQ(treeTexts(*window), QStringList{QString::fromStdString(kThreeAviNames[0])});
    EXPECT_EQ(dialogs.calls.size(), 1u);
    EXPECT_EQ(scanButton->text(), QStringLiteral("扫描"));
    EXPECT_FALSE(window->isScanning());
}

TEST_F(ScanInWindowTest, ASecondScanStartsTheListAndTheNumbersAgain) {
    openWindow(threeAvis());
    scanButton->click();
    window->foundFiles().setAllChecked(false);
    scanButton->click();
    EXPECT_EQ(treeTexts(*window), toQStringList(kThreeAviNames));
    EXPECT_EQ(positionStoreLines(*window), toQStringList(kThreeAviPositionLines));
    EXPECT_EQ(treeCheckStates(*window), std::vector<Qt::CheckState>(3, Qt::Checked));
    EXPECT_EQ(dialogTexts(DialogCall::Kind::inform), (QStringList{QStringLiteral("扫描完成"), QStringLiteral("扫描完成")}));
}

TEST_F(ScanInWindowTest, AnUnreadableDriveIsReportedAndTheListIsKept) {
    openWindow(threeAvis());
    scanButton->click();
    ASSERT_EQ(treeTexts(*window).size(), 3);
    setRowChecked(tree, 1, false);  // as the user's click does
    dialogs.calls.clear();

    // The drive goes away (as a device without read rights would): the next Scan cannot open it.
    std::filesystem::remove(image);
    scanButton->click();

    ASSERT_EQ(dialogs.calls.size(), 1u);
    EXPECT_EQ(dialogs.calls[0].kind, DialogCall::Kind::error);
    EXPECT_EQ(dialogs.calls[0].title, QStringLiteral("错误"));
    EXPECT_TRUE(dialogs.calls[0].text.contains(QStringLiteral("无法读取驱动器 C:")));
    EXPECT_TRUE(dialogs.calls[0].text.contains(QStringLiteral("root")));
    EXPECT_TRUE(dialogs.calls[0].text.contains(QStringLiteral("管理员")));
    // Nothing started: the list, its check states and the caption are as they were.
    EXPECT_EQ(treeTexts(*window), toQStringList(kThreeAviNames));
    EXPECT_EQ(positionStoreLines(*window), toQStringList(kThreeAviPositionLines));
    EXPECT_EQ(treeCheckStates(*window), (std::vector<Qt::CheckState>{Qt::Checked, Qt::Unchecked, Qt::Checked}));
    EXPECT_FALSE(window->foundFiles().isChecked(1));
    EXPECT_EQ(scanButton->text(), QStringLiteral("扫描"));
    EXPECT_TRUE(selector->isEnabled());
    EXPECT_FALSE(window->isScanning());
}

TEST_F(ScanInWindowTest, ADriveThatGoesAwayDuringTheScanIsReportedNotCompleted) {
    // Two chunks: the second read finds the image gone.
    openWindow({threeAvis()[0]}, 60u << 20);
    whenEntryAdded(0, [&] { std::filesystem::remove(image); });

    scanButton->click();

    ASSERT_EQ(dialogs.calls.size(), 1u);
    EXPECT_EQ(dialogs.calls[0].kind, DialogCall::Kind::error);
    EXPECT_EQ(dialogs.calls[0].title, QStringLiteral("错误"));
    EXPECT_TRUE(dialogs.calls[0].text.contains(QStringLiteral("C:")));
    EXPECT_FALSE(dialogs.calls[0].text.contains(QStringLiteral("扫描完成")));
    EXPECT_EQ(treeTexts(*window), QStringList{QString::fromStdString(kThreeAviNames[0])});
    EXPECT_EQ(treeCheckStates(*window), std::vector<Qt::CheckState>{Qt::Checked});
    EXPECT_EQ(scanButton->text(), QStringLiteral("扫描"));
    EXPECT_TRUE(selector->isEnabled());
}

TEST_F(ScanInWindowTest, UnreadableSectorsAreCountedInTheMessage) {
    openWindow(threeAvis());
    // Sectors 6,000 to 6,007 fail; the rest of the volume is read.
    platform::DeviceTable::instance().markUnreadable(0, 6000 * 512, 8 * 512);

    scanButton->click();

    EXPECT_EQ(treeTexts(*window), toQStringList(kThreeAviNames));
    ASSERT_EQ(dialogs.calls.size(), 1u);
    EXPECT_EQ(dialogs.calls[0].kind, DialogCall::Kind::inform);
    const QString text = dialogs.calls[0].text;
    EXPECT_TRUE(text.startsWith(QStringLiteral("扫描完成\n\n"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("有 8 个扇区无法读取"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("第 6000 扇区"))) << text.toStdString();
}

TEST_F(ScanInWindowTest, AVolumeOfUnknownSizeEndsAtOnceWithAnEmptyList) {
    openWindow(threeAvis());
    scanButton->click();
    ASSERT_EQ(treeTexts(*window).size(), 3);
    dialogs.calls.clear();
    session.scanState().totalSectors = 0;

    scanButton->click();

    EXPECT_TRUE(treeTexts(*window).isEmpty());
    EXPECT_TRUE(positionStoreLines(*window).isEmpty());
    EXPECT_EQ(dialogTexts(DialogCall::Kind::inform), QStringList{QStringLiteral("扫描完成")});
}

TEST_F(ScanInWindowTest, CheckBoxClicksAndTheCurrentItemReachTheList) {
    openWindow(threeAvis());
    scanButton->click();
    ASSERT_EQ(rowCount(tree), 3);

    // A click on the check box of the second item.
    QStyleOptionViewItem option;
    option.initFrom(tree->viewport());
    option.rect = rowRect(tree, 1);
    option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay |
                      QStyleOptionViewItem::HasDecoration;
    option.decorationSize = tree->iconSize();
    const QRect checkBox = tree->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, tree);
    ASSERT_TRUE(checkBox.isValid());
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, checkBox.center());

    EXPECT_EQ(rowCheckState(tree, 1), Qt::Unchecked);
    EXPECT_TRUE(window->foundFiles().isChecked(0));
    EXPECT_FALSE(window->foundFiles().isChecked(1));
    EXPECT_TRUE(window->foundFiles().isChecked(2));

    // Checking everything from the list shows in the tree.
    window->foundFiles().setAllChecked(false);
    EXPECT_EQ(treeCheckStates(*window), std::vector<Qt::CheckState>(3, Qt::Unchecked));

    std::vector<int> announced;
    QObject::connect(window.get(), &MainWindow::selectedEntryChanged, [&](int index) { announced.push_back(index); });
    makeCurrent(tree, 2);
    EXPECT_EQ(window->foundFiles().selectedIndex(), 2);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier,
                      rowRect(tree, 0).center());
    QCoreApplication::processEvents();
    EXPECT_EQ(window->foundFiles().selectedIndex(), 0);
    EXPECT_EQ(announced, (std::vector<int>{2, 0}));
    // Choosing an item does not check it.
    EXPECT_EQ(treeCheckStates(*window), std::vector<Qt::CheckState>(3, Qt::Unchecked));

    // A new scan clears the selection with the list.
    scanButton->click();
    EXPECT_EQ(window->foundFiles().selectedIndex(), -1);
    EXPECT_EQ(announced.back(), -1);
}

TEST_F(ScanInWindowTest, EveryItemCarriesTheEntryPicture) {
    openWindow(threeAvis());
    scanButton->click();
    ASSERT_EQ(rowCount(tree), 3);
    for (int i = 0; i < 3; ++i) {
        const QIcon icon = rowIcon(tree, i);
        ASSERT_FALSE(icon.isNull());
        EXPECT_TRUE(icon.availableSizes().contains(QSize(16, 15)));
    }
}

}  // namespace
}  // namespace vantrel::shell::testing
