// Real clicks and keys in the window, through the X server (RealInputTestMain.cpp): a burst
// of row choices ends with the same row highlighted, playing, in the status panel and in the
// sample export; Esc pressed while handlers run inside one another closes the window.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include "OutputFixture.h"
#include "disk/Geometry.h"
#include "shell/WindowCore.h"
#include "window/VerdictText.h"

namespace vantrel::shell::testing {
namespace {

// xdotool with its arguments; false when it failed.
bool xdotool(const std::string& arguments) { return std::system(("xdotool " + arguments + " >/dev/null 2>&1").c_str()) == 0; }

// Input sent from a thread of its own while the window's thread runs its handlers (which
// block it for hundreds of milliseconds at a time, as a user's clicks meet them).
class InputScript {
public:
    ~InputScript() {
        if (thread_.joinable()) thread_.join();
    }
    void run(std::vector<std::string> commands, std::chrono::milliseconds apart) {
        thread_ = std::thread([this, commands = std::move(commands), apart] {
            for (const std::string& command : commands) {
                if (!xdotool(command)) failed_ = true;
                std::this_thread::sleep_for(apart);
            }
            done_ = true;
        });
    }
    bool done() const { return done_; }
    bool failed() const { return failed_; }

private:
    std::thread thread_;
    std::atomic<bool> done_{false};
    std::atomic<bool> failed_{false};
};

// Whether a handler was running when the window received Esc.
class EscapeWatch final : public QObject {
public:
    explicit EscapeWatch(MainWindow& window) : window_(window) { QCoreApplication::instance()->installEventFilter(this); }
    ~EscapeWatch() override { QCoreApplication::instance()->removeEventFilter(this); }
    bool busyWhenPressed = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
            !seen_) {
            seen_ = true;
            busyWhenPressed = window_.handlers().isBusy();
        }
        return false;
    }

private:
    MainWindow& window_;
    bool seen_ = false;
};

class RealInputTest : public OutputWindowTest {
protected:
    void SetUp() override {
        OutputWindowTest::SetUp();
        if (std::getenv("DISPLAY") == nullptr || !xdotool("getmouselocation")) GTEST_SKIP() << "no X display or xdotool";
    }

    // Three entries whose verdicts differ, so that the status panel tells them apart.
    void openThreeEntries() {
        openWindow({{64, 6}, {1000, 20}, {4000, 12}});
        EntryVerdict complete;
        complete.state = EntryState::complete;
        EntryVerdict damaged;
        damaged.state = EntryState::damaged;
        damaged.damagedAtByte = 1024;
        EntryVerdict unfinalised;
        unfinalised.state = EntryState::unfinalised;
        window->foundFiles().setEntryVerdict(0, complete);
        window->foundFiles().setEntryVerdict(1, damaged);
        window->foundFiles().setEntryVerdict(2, unfinalised);
        window->move(0, 0);
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        waitUntil([] { return false; }, std::chrono::milliseconds(200));
    }

    // "mousemove X Y click 1" at the middle of the row, in screen coordinates.
    std::string clickOnRow(int row) const {
        const QPoint point = tree->viewport()->mapToGlobal(rowRect(tree, row).center());
        return "mousemove " + std::to_string(point.x()) + " " + std::to_string(point.y()) + " click 1";
    }

    std::string expectedSummary(int row) const {
        const FoundFileList& list = window->foundFiles();
        return window::verdictSummary(list.entryVerdict(row), list.entryLength(row) * kSectorBytes,
                                      list.entryFragmentCount(row));
    }

    std::vector<ListedEntry> entries{{64, 6}, {1000, 20}, {4000, 12}};
};

TEST_F(RealInputTest, ABurstOfClicksEndsOnTheLastChoiceEverywhere) {
    openThreeEntries();
    // Thirty clicks 150 ms apart over the three rows, the last on row 1.
    std::vector<std::string> clicks;
    for (int i = 0; i < 30; ++i) clicks.push_back(clickOnRow((i + 2) % 3));
    ASSERT_EQ((29 + 2) % 3, 1);
    InputScript script;
    script.run(clicks, std::chrono::milliseconds(150));
    ASSERT_TRUE(waitUntil([&] { return script.done(); }, std::chrono::seconds(60)));
    ASSERT_FALSE(script.failed());
    // Let the last click's preview finish, however slow the machine.
    waitUntil([&] { return player.bytesAtOpen == entryBytes(entries[1]) && !window->handlers().isBusy(); },
              std::chrono::seconds(20));
    waitUntil([] { return false; }, std::chrono::milliseconds(300));

    EXPECT_EQ(window->foundFiles().selectedIndex(), 1);
    EXPECT_EQ(currentRow(tree), 1);
    const QModelIndexList highlighted = tree->selectionModel()->selectedRows();
    ASSERT_EQ(highlighted.size(), 1);
    EXPECT_EQ(highlighted[0].row(), 1);
    EXPECT_EQ(player.bytesAtOpen, entryBytes(entries[1]));
    EXPECT_EQ(window->verdictPanel()->toolTip().isEmpty(), false);
    EXPECT_EQ(window->verdictPanel()->text().toStdString(), expectedSummary(1));

    dialogs.calls.clear();
    window->exportSample();
    ASSERT_EQ(dialogs.count(DialogCall::Kind::saveFile), 1);
    EXPECT_EQ(dialogs.texts(DialogCall::Kind::saveFile)[0], QStringLiteral("10000001"));
}

// Esc pressed at different moments of a burst of clicks, each of which copies and plays a
// file inside the window's modal loop: the window always closes, at once or when the handler
// running has unwound, and the player lets go first.
class EscDuringClicksTest : public RealInputTest, public ::testing::WithParamInterface<int> {};

TEST_P(EscDuringClicksTest, ClosesTheWindow) {
    const int escAfterClicks = GetParam();
    openThreeEntries();
    player.calls.clear();
    std::vector<std::string> input;
    for (int i = 0; i < escAfterClicks; ++i) input.push_back(clickOnRow(i % 3));
    input.push_back("key Escape");
    for (int i = 0; i < 3; ++i) input.push_back(clickOnRow((i + 1) % 3));
    InputScript script;
    // The window's own modal loop, as zerava runs it; a close that is lost leaves it running,
    // and the watchdog then ends it.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, window.get(), [this] { window->closeWindow(); });
    QTimer::singleShot(0, window.get(), [&] {
        script.run(input, std::chrono::milliseconds(150));
        watchdog.start(10000);
    });
    window->exec();
    const bool closedInTime = watchdog.isActive();
    watchdog.stop();
    EXPECT_TRUE(closedInTime) << "the window was still open 10 s after Esc";
    EXPECT_FALSE(window->isVisible());
    EXPECT_NE(std::find(player.calls.begin(), player.calls.end(), "shutdown"), player.calls.end());
    EXPECT_TRUE(dialogs.calls.empty());
    // The rest of the script meets no window.
    waitUntil([&] { return script.done(); }, std::chrono::seconds(10));
}

INSTANTIATE_TEST_SUITE_P(Moments, EscDuringClicksTest, ::testing::Values(1, 2, 3, 5));

// Esc while a scan runs and a file chosen during it plays: the close arrives inside the
// scan's pump, with the preview's handler possibly nested in it. The scan stops without its
// completion message, the player lets go, and the window closes.
TEST_F(RealInputTest, EscWhileAScanRunsAndAFilePlaysClosesTheWindow) {
    // A large sparse volume, so that the scan runs for seconds, with three files at its start.
    image = dir.file("large.img");
    writeImage(image, 32ull << 30, threeAvis());
    attach(image);
    window = std::make_unique<MainWindow>(session, dialogs, options);
    window->show();
    window->move(0, 0);
    window->activateWindow();
    tree = control<QTreeView>(*window, "树型框1");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    waitUntil([] { return false; }, std::chrono::milliseconds(200));
    auto* scanButton = control<QPushButton>(*window, "按钮1");
    const QPoint scanPoint = scanButton->mapToGlobal(scanButton->rect().center());
    const std::string clickScan =
        "mousemove " + std::to_string(scanPoint.x()) + " " + std::to_string(scanPoint.y()) + " click 1";

    EscapeWatch escape(*window);
    InputScript script;
    bool closedInTime = false;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, window.get(), [this] { window->closeWindow(); });
    // The rows' places are known once the scan has listed them, inside the scan's pump.
    QTimer rowsListed;
    QObject::connect(&rowsListed, &QTimer::timeout, window.get(), [&] {
        if (rowCount(tree) < 3 || !window->isScanning()) return;
        rowsListed.stop();
        script.run({clickOnRow(1), clickOnRow(2), clickOnRow(0), "key Escape"}, std::chrono::milliseconds(150));
        watchdog.start(15000);
    });
    QTimer::singleShot(0, window.get(), [&] {
        ASSERT_TRUE(xdotool(clickScan));
        rowsListed.start(20);
    });
    window->exec();
    closedInTime = watchdog.isActive();
    watchdog.stop();
    ASSERT_TRUE(script.done() || waitUntil([&] { return script.done(); }, std::chrono::seconds(10)));
    EXPECT_TRUE(closedInTime) << "the window was still open 15 s after Esc";
    EXPECT_FALSE(window->isScanning());
    EXPECT_FALSE(window->isVisible());
    // Stopped by the close: no completion message, nothing asked.
    EXPECT_TRUE(dialogs.calls.empty()) << dialogs.calls.front().text.toStdString();
    EXPECT_NE(std::find(player.calls.begin(), player.calls.end(), "open"), player.calls.end());
    EXPECT_NE(std::find(player.calls.begin(), player.calls.end(), "shutdown"), player.calls.end());
    // The close came inside a handler, not after it.
    EXPECT_TRUE(escape.busyWhenPressed);
}

}  // namespace
}  // namespace vantrel::shell::testing
