// The menu bar's items and shortcuts, the file tree's context menu, the link items and the
// exit command, answered No inside a running scan and Yes in a process of its own.

#include <cstdio>
#include <filesystem>

#include <QAbstractItemModel>
#include <QAction>
#include <QLabel>
#include <QApplication>
#include <QMenu>
#include <QTimer>
#include <QTreeView>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include "OutputFixture.h"
#include "DiskImage.h"
#include "RiffLayout.h"
#include "TempDir.h"
#include "window/LinkSettings.h"
#include "shell/WindowCore.h"

namespace vantrel::shell::testing {
namespace {

QAction* actionNamed(const QMenu* menu, const char* text) {
    for (QAction* action : menu->actions())
        if (action->text() == QString::fromUtf8(text)) return action;
    return nullptr;
}

class MenuTest : public OutputWindowTest {
protected:
    std::vector<Qt::CheckState> states() const { return treeCheckStates(*window); }
    std::vector<bool> listStates() const {
        std::vector<bool> checked;
        for (int i = 0; i < window->foundFiles().entryCount(); ++i) checked.push_back(window->foundFiles().isChecked(i));
        return checked;
    }
    void activate() {
        window->activateWindow();
        ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == window.get(); }, std::chrono::seconds(5)));
        tree->setFocus();
    }
};

TEST_F(MenuTest, TheRecoverMenuHoldsItsItemsWithTheirShortcuts) {
    openWindow({});
    struct Item {
        const char* text;
        QKeySequence shortcut;
    };
    const std::vector<Item> expected = {{"全选", QKeySequence(Qt::CTRL | Qt::Key_A)},
                                        {"反选", QKeySequence(Qt::CTRL | Qt::Key_Z)},
                                        {"", QKeySequence()},
                                        {"保存文件", QKeySequence()},
                                        {"保存可播放副本", QKeySequence()},
                                        {"导出5M样本预览视频", QKeySequence()},
                                        {"退出", QKeySequence(Qt::CTRL | Qt::Key_F4)}};
    const QList<QAction*> actions = window->recoverMenu()->actions();
    ASSERT_EQ(actions.size(), static_cast<qsizetype>(expected.size()));
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const QAction* action = actions[static_cast<qsizetype>(i)];
        EXPECT_EQ(action->isSeparator(), i == 2) << i;
        EXPECT_EQ(action->text(), QString::fromUtf8(expected[i].text)) << i;
        EXPECT_EQ(action->shortcut(), expected[i].shortcut) << i;
        EXPECT_TRUE(action->isEnabled() && action->isVisible() && !action->isChecked()) << i;
    }
}

TEST_F(MenuTest, TheToolsMenuOpensElevenAddressesInGroupsOfEightOneAndTwo) {
    openWindow({});
    const QList<QAction*> actions = window->toolsMenu()->actions();
    ASSERT_EQ(actions.size(), 13);
    std::vector<int> separators;
    for (int i = 0; i < actions.size(); ++i)
        if (actions[i]->isSeparator()) separators.push_back(i);
    EXPECT_EQ(separators, (std::vector<int>{8, 10}));

    std::vector<QUrl> expected;
    for (const links::ToolLink& link : links::kToolLinks) expected.emplace_back(QString::fromUtf8(link.address));
    for (QAction* action : actions)
        if (!action->isSeparator()) action->trigger();
    EXPECT_EQ(links.opened, expected);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_TRUE(expected[i].isValid() && expected[i].scheme() == QStringLiteral("https")) << i;
        EXPECT_EQ(actions[static_cast<qsizetype>(i < 8 ? i : i < 9 ? i + 1 : i + 2)]->text(),
                  QString::fromUtf8(links::kToolLinks[i].caption));
    }
}

TEST_F(MenuTest, AboutUsOpensTheInstalledReadme) {
    options.homeAddress = "";
    options.readmePath = dir.file("README.md");
    vantrel::testing::writeWholeFile(*options.readmePath, std::vector<std::uint8_t>{'#'});
    openWindow({});
    ASSERT_EQ(window->aboutMenu()->actions().size(), 1);
    QAction* about = actionNamed(window->aboutMenu(), "关于我们");
    ASSERT_NE(about, nullptr);
    about->trigger();
    ASSERT_EQ(links.opened.size(), 1u);
    ASSERT_TRUE(links.opened[0].isLocalFile());
    EXPECT_EQ(std::filesystem::path(links.opened[0].toLocalFile().toStdString()), *options.readmePath);
    EXPECT_TRUE(dialogs.calls.empty());
}

// No home page, no installed README: never a file of the build tree; a message says where
// the documentation is.
TEST_F(MenuTest, AboutUsWithoutAReadmeSaysWhereTheDocumentationIs) {
    options.homeAddress = "";
    options.readmePath = dir.file("nowhere") / "README.md";
    openWindow({});
    actionNamed(window->aboutMenu(), "关于我们")->trigger();
    EXPECT_TRUE(links.opened.empty());
    ASSERT_EQ(dialogs.calls.size(), 1u);
    EXPECT_EQ(dialogs.calls[0].kind, DialogCall::Kind::inform);
    EXPECT_EQ(dialogs.calls[0].title, QStringLiteral("关于我们"));
    EXPECT_TRUE(dialogs.calls[0].text.contains(QStringLiteral("/usr/share/doc/vantrel/")));
}

TEST_F(MenuTest, ALinkThatCannotBeOpenedSaysSo) {
    openWindow({});
    links.opens = false;
    window->toolsMenu()->actions().constFirst()->trigger();
    ASSERT_EQ(dialogs.calls.size(), 1u);
    EXPECT_EQ(dialogs.calls[0].kind, DialogCall::Kind::warning);
    EXPECT_TRUE(dialogs.calls[0].text.contains(QString::fromUtf8(links::kToolLinks[0].address)));
}

TEST_F(MenuTest, TheDecoderLinkOpensItsAddress) {
    openWindow({});
    auto* link = control<QLabel>(*window, "超级链接框1");
    emit link->linkActivated(QString::fromUtf8(links::kDecoderAddress));
    ASSERT_EQ(links.opened.size(), 1u);
    EXPECT_EQ(links.opened[0], QUrl(QString::fromUtf8(links::kDecoderAddress)));
}

TEST_F(MenuTest, CheckAllAndUncheckAllFromTheMenuAndNotAnInversion) {
    openWindow({{64, 6}, {100, 6}, {200, 6}});
    window->foundFiles().setChecked(1, true);

    actionNamed(window->recoverMenu(), "全选")->trigger();
    EXPECT_EQ(states(), std::vector<Qt::CheckState>(3, Qt::Checked));
    EXPECT_EQ(listStates(), std::vector<bool>(3, true));

    window->foundFiles().setAllChecked(false);
    window->foundFiles().setChecked(0, true);
    for (int twice = 0; twice < 2; ++twice) {
        actionNamed(window->recoverMenu(), "反选")->trigger();
        EXPECT_EQ(states(), std::vector<Qt::CheckState>(3, Qt::Unchecked)) << twice;
        EXPECT_EQ(listStates(), std::vector<bool>(3, false)) << twice;
    }
}

TEST_F(MenuTest, CtrlAChecksAndCtrlZUnchecksEveryItem) {
    openWindow({{64, 6}, {100, 6}, {200, 6}});
    activate();
    window->foundFiles().setChecked(2, true);

    QTest::keyClick(window->windowHandle(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(states(), std::vector<Qt::CheckState>(3, Qt::Checked));
    QTest::keyClick(window->windowHandle(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(states(), std::vector<Qt::CheckState>(3, Qt::Unchecked));
    EXPECT_EQ(listStates(), std::vector<bool>(3, false));
}

TEST_F(MenuTest, CheckCommandsOnAnEmptyTreePassSilently) {
    openWindow({});
    actionNamed(window->recoverMenu(), "全选")->trigger();
    actionNamed(window->recoverMenu(), "反选")->trigger();
    EXPECT_TRUE(states().empty());
    EXPECT_TRUE(dialogs.calls.empty());
}

struct RightClickCase {
    const char* name;
    int entries;
    bool onAnItem;
};

void PrintTo(const RightClickCase& c, std::ostream* out) { *out << c.name; }

class ContextMenuTest : public MenuTest, public ::testing::WithParamInterface<RightClickCase> {};

TEST_P(ContextMenuTest, TheRightButtonPopsUpTheRecoverMenuAtTheMouseAndChangesNothing) {
    std::vector<ListedEntry> entries;
    for (int i = 0; i < GetParam().entries; ++i) entries.push_back({64 + 10 * i, 6});
    openWindow(entries);
    if (!entries.empty()) {
        selectEntry(0);
        window->foundFiles().setChecked(0, true);
    }
    player.calls.clear();
    const std::vector<Qt::CheckState> before = states();
    const QPoint inTree = GetParam().onAnItem ? rowRect(tree, 1).center() : QPoint(40, 300);

    QTest::mousePress(window->windowHandle(), Qt::RightButton, {}, tree->viewport()->mapTo(window.get(), inTree));

    QMenu* menu = window->recoverMenu();
    ASSERT_TRUE(waitUntil([&] { return menu->isVisible(); }, std::chrono::seconds(5)));
    EXPECT_EQ(menu->pos(), tree->viewport()->mapToGlobal(inTree));
    for (QAction* action : menu->actions()) EXPECT_TRUE(action->isEnabled());
    EXPECT_EQ(states(), before);
    if (!entries.empty()) {
        EXPECT_EQ(currentRow(tree), 0);
    }
    EXPECT_TRUE(player.calls.empty());  // no other entry was selected, so nothing was previewed
    menu->close();
}

INSTANTIATE_TEST_SUITE_P(Places, ContextMenuTest,
                         ::testing::Values(RightClickCase{"anItemNotCurrent", 3, true},
                                           RightClickCase{"belowTheItems", 3, false},
                                           RightClickCase{"anEmptyTree", 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MenuTest, ExitAnsweredNoInsideARunningScanLeavesEverything) {
    options.pumpInterval = std::chrono::microseconds(0);
    options.pumpCallsPerClockCheck = 1;
    attach(writeImage(dir.file("scan.img"), kThreeAviImageBytes, threeAvis()));
    window = std::make_unique<MainWindow>(session, dialogs, options);
    window->show();
    tree = control<QTreeView>(*window, "树型框1");
    bool asked = false;
    QObject::connect(tree->model(), &QAbstractItemModel::rowsInserted, window.get(), [&] {
        if (asked) return;
        asked = true;
        QTimer::singleShot(0, window.get(), [&] { actionNamed(window->recoverMenu(), "退出")->trigger(); });
    });
    dialogs.yesAnswer = false;

    window->toggleScan();

    ASSERT_EQ(dialogs.calls.size(), 2u);
    EXPECT_EQ(dialogs.calls[0].kind, DialogCall::Kind::question);
    EXPECT_EQ(dialogs.calls[0].title, QStringLiteral("确认退出"));
    EXPECT_EQ(dialogs.calls[0].text, QStringLiteral("确认退出程序？"));
    EXPECT_EQ(dialogs.calls[1].kind, DialogCall::Kind::inform);
    EXPECT_EQ(dialogs.calls[1].text, QStringLiteral("扫描完成"));
    EXPECT_EQ(treeTexts(*window).size(), 3);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(processes.names.empty());
}

TEST_F(MenuTest, CtrlF4AsksTheExitQuestion) {
    openWindow({});
    activate();
    dialogs.yesAnswer = false;
    QTest::keyClick(window->windowHandle(), Qt::Key_F4, Qt::ControlModifier);
    EXPECT_EQ(dialogs.texts(DialogCall::Kind::question), QStringList{QStringLiteral("确认退出程序？")});
    EXPECT_TRUE(window->isVisible());
}

// Prints what the exit command does to the companion processes, for the parent to read.
class PrintingProcesses final : public ProcessTerminator {
public:
    int terminateByImageName(const std::string& imageName) override {
        std::fprintf(stderr, "companion asked to end: %s\n", imageName.c_str());
        return 0;
    }
};

TEST_F(MenuTest, ExitAnsweredYesEndsTheProcessWithCodeZero) {
    // The child process starts afresh and runs this test up to the statement, so that the
    // threads of its mpv are its own: a clip plays in the real player, the exit is answered
    // Yes, and the process must end with code 0 after the companion step, with the window
    // and its preview copy gone.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto exitWhilePlaying = [this] {
        PrintingProcesses printing;
        options.services.processes = &printing;
        options.services.player = nullptr;
        options.services.companionImage = "vantrel-test-companion";
        std::vector<std::uint8_t> clip = aviOfSeconds(dir.file("clip.avi"), 5);
        const bool playable = !clip.empty();
        if (!playable) clip = vantrel::testing::simpleAvi(100'000);
        openWindow({{64, static_cast<std::int64_t>((clip.size() + 511) / 512)}});
        vantrel::testing::writeBytesAt(image, 64 * 512, clip);
        QObject::connect(window.get(), &QObject::destroyed, [preview = previewFile()] {
            std::fprintf(stderr, "window gone, preview copy %s\n",
                         std::filesystem::exists(preview) ? "kept" : "removed");
        });
        selectEntry(0);
        if (playable && !waitUntil([&] { return window->player().isPlaying(); })) return;
        std::fprintf(stderr, "preview copy %s\n", std::filesystem::exists(previewFile()) ? "made" : "missing");
        dialogs.yesAnswer = true;
        window.release()->exitProgram();
        std::fprintf(stderr, "the exit command returned\n");
    };
    EXPECT_EXIT(exitWhilePlaying(), ::testing::ExitedWithCode(0),
                "preview copy made\ncompanion asked to end: vantrel-test-companion\nwindow gone, preview copy removed");
}

}  // namespace
}  // namespace vantrel::shell::testing
