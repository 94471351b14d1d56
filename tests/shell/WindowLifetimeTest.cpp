// One window per call, as zerava runs it: the module state outlives the window, a new
// window starts empty, Esc and the close box end the call, also while a scan runs.

#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QTreeView>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include "DiskImage.h"
#include "FakeDialogs.h"
#include "ShellFixture.h"
#include "disk/ScanState.h"
#include "platform/DeviceTable.h"
#include "shell/RunWindow.h"

namespace vantrel::shell::testing {
namespace {

// Closes every visible top-level window after the time given and fails the test, so that a
// window that does not close ends the test instead of hanging it.
class Watchdog {
public:
    explicit Watchdog(std::chrono::milliseconds limit) {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, [] {
            ADD_FAILURE() << "the window did not close in time";
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (widget->isVisible()) widget->close();
        });
        timer_.start(limit);
    }

private:
    QTimer timer_;
};

enum class CloseBy { escapeKey, closeBox };

class WindowLifetimeTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        image = writeImage(dir.file("card.img"), kThreeAviImageBytes, threeAvis());
        attach(image);
    }

    static void closeWindow(MainWindow& window, CloseBy how) {
        if (how == CloseBy::escapeKey)
            QTest::keyClick(&window, Qt::Key_Escape);
        else
            window.close();
    }

    FakeDialogs dialogs;
    std::filesystem::path image;
};

TEST_F(WindowLifetimeTest, ASecondWindowStartsEmptyAndSelectsTheDriveAgain) {
    Watchdog watchdog(std::chrono::seconds(60));
    // First window: a full scan, then closed from inside the completion message's answer.
    runMainWindow(session, dialogs, pumpEverySector(), [&](MainWindow& window) {
        QTimer::singleShot(0, &window, [&window] { control<QPushButton>(window, "按钮1")->click(); });
        dialogs.onCall = [&window](const DialogCall&) { QTimer::singleShot(0, &window, [&window] { window.close(); }); };
    });
    ASSERT_EQ(dialogs.calls.size(), 1u);
    ASSERT_EQ(session.scanState().currentSector, 100'000);

    // The module state survived; the next window clears the position by selecting the drive.
    QStringList treeAtCreation{QStringLiteral("not looked at")};
    QStringList storeAtCreation{QStringLiteral("not looked at")};
    int barAtCreation = -1;
    std::int64_t sectorAtCreation = -1;
    QString labelAfterTick;
    runMainWindow(session, dialogs, {}, [&](MainWindow& window) {
        treeAtCreation = treeTexts(window);
        storeAtCreation = positionStoreLines(window);
        barAtCreation = control<QProgressBar>(window, "进度条1")->value();
        sectorAtCreation = session.scanState().currentSector;
        QTimer::singleShot(500, &window, [&] {
            labelAfterTick = control<QLabel>(window, "透明标签1")->text();
            window.close();
        });
    });
    EXPECT_TRUE(treeAtCreation.isEmpty());
    EXPECT_TRUE(storeAtCreation.isEmpty());
    EXPECT_EQ(barAtCreation, 0);
    EXPECT_EQ(sectorAtCreation, 0);
    EXPECT_EQ(session.scanState().driveLetter, "C");
    EXPECT_EQ(session.scanState().totalSectors, static_cast<std::int64_t>(kThreeAviImageBytes / 512));
    EXPECT_EQ(labelAfterTick, QStringLiteral("0%"));
    EXPECT_EQ(dialogs.calls.size(), 1u);
}

TEST_F(WindowLifetimeTest, TheTimerTicksBeforeAnyScan) {
    Watchdog watchdog(std::chrono::seconds(30));
    QString labelAtCreation = QStringLiteral("not looked at");
    QString labelAfterTicks;
    int barAfterTicks = -1;
    runMainWindow(session, dialogs, {}, [&](MainWindow& window) {
        labelAtCreation = control<QLabel>(window, "透明标签1")->text();
        // Half of the 8,192 sectors lie before the current sector.
        session.scanState().currentSector = 4096;
        QTimer::singleShot(600, &window, [&] {
            labelAfterTicks = control<QLabel>(window, "透明标签1")->text();
            barAfterTicks = control<QProgressBar>(window, "进度条1")->value();
            window.close();
        });
    });
    EXPECT_TRUE(labelAtCreation.isEmpty());
    EXPECT_EQ(labelAfterTicks, QStringLiteral("50%"));
    EXPECT_EQ(barAfterTicks, 50);
}

TEST_F(WindowLifetimeTest, SuspendedProgressLeavesTheBarToItsDriver) {
    Watchdog watchdog(std::chrono::seconds(30));
    QString labelWhileSuspended;
    QString labelAfterResume;
    runMainWindow(session, dialogs, {}, [&](MainWindow& window) {
        window.suspendProgress();
        window.percentLabel()->setText(QStringLiteral("25%"));
        QTimer::singleShot(600, &window, [&] {
            labelWhileSuspended = window.percentLabel()->text();
            window.resumeProgress();
            QTimer::singleShot(600, &window, [&] {
                labelAfterResume = window.percentLabel()->text();
                window.close();
            });
        });
    });
    EXPECT_EQ(labelWhileSuspended, QStringLiteral("25%"));
    EXPECT_EQ(labelAfterResume, QStringLiteral("0%"));
}

TEST_F(WindowLifetimeTest, TheWindowOpensCentredAndModal) {
    Watchdog watchdog(std::chrono::seconds(30));
    QPoint position;
    QRect available;
    bool modal = false;
    runMainWindow(session, dialogs, {}, [&](MainWindow& window) {
        QTimer::singleShot(100, &window, [&] {
            position = window.frameGeometry().topLeft();
            available = window.screen()->availableGeometry();
            modal = window.isModal() && QApplication::activeModalWidget() == &window;
            window.close();
        });
    });
    EXPECT_TRUE(modal);
    // The 640 x 498 outer frame is centred (to the pixel, rounding down).
    EXPECT_EQ(position, available.center() - QPoint(320, 249));
}

class CloseWhileIdleTest : public WindowLifetimeTest, public ::testing::WithParamInterface<CloseBy> {};

TEST_P(CloseWhileIdleTest, EndsTheCallWithoutAQuestion) {
    Watchdog watchdog(std::chrono::seconds(30));
    bool wasVisible = false;
    runMainWindow(session, dialogs, {}, [&](MainWindow& window) {
        QTimer::singleShot(100, &window, [&] {
            wasVisible = window.isVisible() && window.isModal();
            closeWindow(window, GetParam());
        });
    });
    EXPECT_TRUE(wasVisible);
    EXPECT_TRUE(dialogs.calls.empty());
}

INSTANTIATE_TEST_SUITE_P(Both, CloseWhileIdleTest, ::testing::Values(CloseBy::escapeKey, CloseBy::closeBox));

class CloseDuringScanTest : public WindowLifetimeTest, public ::testing::WithParamInterface<CloseBy> {};

TEST_P(CloseDuringScanTest, EndsTheScanAtItsNextPumpAndTheCall) {
    Watchdog watchdog(std::chrono::seconds(60));
    int entriesWhenClosed = -1;
    runMainWindow(session, dialogs, pumpEverySector(), [&](MainWindow& window) {
        auto* tree = control<QTreeView>(window, "树型框1");
        QObject::connect(tree->model(), &QAbstractItemModel::rowsInserted, &window, [&, tree] {
            if (entriesWhenClosed >= 0) return;
            entriesWhenClosed = rowCount(tree);
            QTimer::singleShot(0, &window, [&] { closeWindow(window, GetParam()); });
        });
        QTimer::singleShot(0, &window, [&window] { control<QPushButton>(window, "按钮1")->click(); });
    });
    // The call returned: the scan ended without its message and without a second entry.
    EXPECT_EQ(entriesWhenClosed, 1);
    EXPECT_TRUE(dialogs.calls.empty());
    EXPECT_TRUE(session.scanState().stopRequested);
    // The loop stepped past the sentinel once on its way out, and nothing set it again.
    EXPECT_EQ(session.scanState().currentSector, kStopSentinel + 100'000);
}

INSTANTIATE_TEST_SUITE_P(Both, CloseDuringScanTest, ::testing::Values(CloseBy::escapeKey, CloseBy::closeBox));

TEST_F(WindowLifetimeTest, DestroyingTheWindowInsideTheScanEndsTheScan) {
    Watchdog watchdog(std::chrono::seconds(60));
    auto* window = new MainWindow(session, dialogs, pumpEverySector());
    window->show();
    auto* tree = control<QTreeView>(*window, "树型框1");
    QObject::connect(tree->model(), &QAbstractItemModel::rowsInserted, window,
                     [window] { QTimer::singleShot(0, [window] { delete window; }); });
    QPointer<MainWindow> watched(window);
    // Not through the button: the window under the click goes away while the handler runs.
    window->toggleScan();
    EXPECT_TRUE(watched.isNull());
    EXPECT_TRUE(dialogs.calls.empty());
    EXPECT_TRUE(session.scanState().stopRequested);
}

TEST_F(WindowLifetimeTest, TheDriveSelectorNamesEachVolumeAndSelectsOnChange) {
    // A second drive with an MBR: a FAT32 partition of 2,048 sectors and one of 4,096.
    const auto parts = dir.file("parts.img");
    writeImage(parts, 8u << 20, {});
    vantrel::testing::writeMbr(parts, 0,
                               {vantrel::testing::MbrEntry{0x00, 0x0C, 2048, 2048},
                                vantrel::testing::MbrEntry{0x00, 0x07, 4096, 4096}, {}, {}});
    vantrel::testing::writeBytesAt(parts, 2048 * 512, vantrel::testing::bootSector(vantrel::testing::BootSectorKind::fat32, 2048));
    attach(parts);

    auto window = std::make_unique<MainWindow>(session, dialogs);
    auto* selector = control<QComboBox>(*window, "驱动器框1");
    QStringList captions;
    for (int i = 0; i < selector->count(); ++i) captions << selector->itemText(i);
    EXPECT_EQ(captions, (QStringList{QStringLiteral("C: card.img · 4 MB"), QStringLiteral("D: parts.img part 1 · 1 MB · FAT32"),
                                     QStringLiteral("E: parts.img part 2 · 2 MB")}));
    // The created window selected the first drive.
    EXPECT_EQ(session.scanState().driveLetter, "C");
    EXPECT_EQ(session.scanState().totalSectors, 8192);

    session.scanState().currentSector = 12345;
    selector->setCurrentIndex(2);
    EXPECT_EQ(window->selectedDriveLetter(), DriveLetter("E"));
    EXPECT_EQ(session.scanState().driveLetter, "E");
    EXPECT_EQ(session.scanState().totalSectors, 4096);
    EXPECT_EQ(session.scanState().currentSector, 0);
}

TEST_F(WindowLifetimeTest, WithoutAnyDriveTheScanSaysThereIsNothingToScan) {
    platform::DeviceTable::instance().clear();
    auto window = std::make_unique<MainWindow>(session, dialogs);
    EXPECT_EQ(control<QComboBox>(*window, "驱动器框1")->count(), 0);
    control<QPushButton>(*window, "按钮1")->click();
    ASSERT_EQ(dialogs.calls.size(), 1u);
    EXPECT_EQ(dialogs.calls[0].kind, DialogCall::Kind::error);
    EXPECT_EQ(control<QPushButton>(*window, "按钮1")->text(), QStringLiteral("扫描"));
}

}  // namespace
}  // namespace vantrel::shell::testing
