// The window as it is built: settings, every control at its place with its font and text.

#include <QAbstractItemView>
#include <QComboBox>
#include <QFontInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QTreeView>
#include <gtest/gtest.h>

#include "FakeDialogs.h"
#include "ShellFixture.h"
#include "shell/WindowCore.h"
#include "window/WindowTexts.h"

namespace vantrel::shell::testing {
namespace {

class LayoutTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        attach(writeImage(dir.file("card.img"), kThreeAviImageBytes, {}));
        window = std::make_unique<MainWindow>(session, dialogs);
    }
    FakeDialogs dialogs;
    std::unique_ptr<MainWindow> window;
};

TEST_F(LayoutTest, WindowSettings) {
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Vantrel v1.4 （Orlusk）"));

    const auto* menuBar = window->findChild<QMenuBar*>();
    ASSERT_NE(menuBar, nullptr);
    const int menuBarHeight = menuBar->height();
    EXPECT_GT(menuBarHeight, 0);
    const QSize size(634, menuBarHeight + 455);
    EXPECT_EQ(window->size(), size);
    // Fixed frame: the user cannot resize it.
    EXPECT_EQ(window->minimumSize(), size);
    EXPECT_EQ(window->maximumSize(), size);

    const Qt::WindowFlags flags = window->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowSystemMenuHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowContextHelpButtonHint));
    EXPECT_EQ(window->windowType(), Qt::Window);  // its own taskbar button

    const QList<QSize> iconSizes = window->windowIcon().availableSizes();
    ASSERT_TRUE(iconSizes.contains(QSize(32, 32)));
    EXPECT_TRUE(window->windowIcon().pixmap(32, 32).toImage().hasAlphaChannel());
    EXPECT_EQ(window->windowIcon().pixmap(32, 32).toImage().depth(), 32);

    QStringList menuTitles;
    for (QAction* action : menuBar->actions()) menuTitles << action->text();
    EXPECT_EQ(menuTitles, (QStringList{QStringLiteral("恢复"), QStringLiteral("工具"), QStringLiteral("关于")}));
    EXPECT_EQ(window->recoverMenu()->title(), QStringLiteral("恢复"));
}

struct PlacedControl {
    const char* formName;
    const char* className;
    const char* parentName;
    QRect geometry;
};

TEST_F(LayoutTest, EveryControlAtItsPlaceBelowTheMenuBar) {
    const PlacedControl controls[] = {
        {"驱动器框1", "QComboBox", "client", QRect(5, 8, 139, 22)},
        {"按钮1", "QPushButton", "client", QRect(156, 8, 56, 24)},
        {"按钮3", "QPushButton", "client", QRect(214, 8, 56, 24)},
        {"进度条1", "QProgressBar", "client", QRect(288, 8, 288, 22)},
        {"透明标签1", "QLabel", "client", QRect(586, 8, 43, 22)},
        {"树型框1", "QTreeView", "client", QRect(5, 40, 227, 390)},
        {"标签1", "QLabel", "client", QRect(256, 40, 360, 40)},
        {"超级链接框1", "QLabel", "client", QRect(540, 72, 72, 16)},
        {"外形框1", "QFrame", "client", QRect(264, 96, 344, 312)},
        {"透明标签2", "QLabel", "外形框1", QRect(0, 0, 344, 312)},
        {"代码编辑框1", "QListView", "client", QRect(567, 115, 56, 272)},
        {"目录编辑框1", "QLineEdit", "client", QRect(288, 472, 72, 24)},
        {"状态条1", "QStatusBar", "client", QRect(0, 435, 634, 20)},
    };
    const auto* client = window->findChild<QWidget*>(QStringLiteral("client"));
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->geometry(), QRect(0, window->findChild<QMenuBar*>()->height(), 634, 455));
    for (const PlacedControl& expected : controls) {
        SCOPED_TRACE(expected.formName);
        const auto* widget = control<QWidget>(*window, expected.formName);
        ASSERT_NE(widget, nullptr);
        EXPECT_TRUE(widget->inherits(expected.className));
        EXPECT_EQ(widget->parentWidget()->objectName(), QString::fromUtf8(expected.parentName));
        EXPECT_EQ(widget->geometry(), expected.geometry);
    }
}

TEST_F(LayoutTest, InitialStateAndTexts) {
    EXPECT_TRUE(control<QComboBox>(*window, "驱动器框1")->isEnabled());
    EXPECT_EQ(control<QPushButton>(*window, "按钮1")->text(), QStringLiteral("扫描"));
    EXPECT_EQ(control<QPushButton>(*window, "按钮3")->text(), QStringLiteral("保存"));
    const auto* bar = control<QProgressBar>(*window, "进度条1");
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 100);
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(bar->orientation(), Qt::Horizontal);
    EXPECT_TRUE(control<QLabel>(*window, "透明标签1")->text().isEmpty());
    EXPECT_EQ(rowCount(control<QTreeView>(*window, "树型框1")), 0);
    EXPECT_EQ(control<QTreeView>(*window, "树型框1")->iconSize(), QSize(16, 15));

    // Two paragraphs with one empty line between them.
    EXPECT_EQ(control<QLabel>(*window, "标签1")->text().split(QLatin1Char('\n')),
              (QStringList{QStringLiteral("右键文件名支持保存5mb视频以便预览 点击左侧文件名进行播放全部"), QString(),
                           QStringLiteral("如果视频无法预览 请下载安装avi解码器")}));

    // Each paragraph fits on one line, and the three lines fit in the label's height.
    const auto* hint = control<QLabel>(*window, "标签1");
    const QFontMetrics hintMetrics(hint->font());
    for (const QString& paragraph : hint->text().split(QLatin1Char('\n')))
        EXPECT_LE(hintMetrics.horizontalAdvance(paragraph), hint->width()) << paragraph.toStdString();
    EXPECT_LE(3 * hintMetrics.lineSpacing(), hint->height());

    const auto* link = control<QLabel>(*window, "超级链接框1");
    // The click goes to the handlers, which say so when the address cannot be opened.
    EXPECT_FALSE(link->openExternalLinks());
    EXPECT_TRUE(link->text().contains(QStringLiteral("href=\"%1\"").arg(QStringLiteral(VANTREL_DECODER_URL))));
    EXPECT_TRUE(link->text().contains(QStringLiteral(">解码器下载</a>")));

    // The placeholder: two lines, each after three line breaks.
    const QStringList placeholder = control<QLabel>(*window, "透明标签2")->text().split(QLatin1Char('\n'));
    ASSERT_EQ(placeholder.size(), 7);
    for (int line : {0, 1, 2, 4, 5}) EXPECT_TRUE(placeholder[line].isEmpty()) << line;
    EXPECT_FALSE(placeholder[3].isEmpty());
    EXPECT_FALSE(placeholder[6].isEmpty());

    const auto* store = control<QListView>(*window, "代码编辑框1");
    EXPECT_TRUE(store->isHidden());
    EXPECT_TRUE(positionStoreLines(*window).isEmpty());

    // The folder chooser lies below the client area, out of sight.
    const auto* chooser = control<QLineEdit>(*window, "目录编辑框1");
    EXPECT_FALSE(chooser->geometry().intersects(chooser->parentWidget()->rect()));
}

TEST_F(LayoutTest, StatusBarHasABlankPanelAndANotice) {
    const auto* statusBar = control<QStatusBar>(*window, "状态条1");
    const auto* blank = statusBar->findChild<QLabel*>(QStringLiteral("statusPanel1"));
    const auto* notice = statusBar->findChild<QLabel*>(QStringLiteral("statusPanel2"));
    ASSERT_NE(blank, nullptr);
    ASSERT_NE(notice, nullptr);
    EXPECT_FALSE(statusBar->isSizeGripEnabled());
    window->show();
    ASSERT_TRUE(waitUntil([&] { return notice->isVisible(); }));
    EXPECT_EQ(blank->width(), 144);
    EXPECT_TRUE(blank->text().isEmpty());
    EXPECT_FALSE(notice->text().isEmpty());
    EXPECT_GE(notice->x(), blank->x() + 144);
}

TEST_F(LayoutTest, FontsAreTheNamedOnesOrACjkSubstitute) {
    struct FontCase {
        const char* formName;
        QString family;
        int pixelSize;
        bool bold;
    };
    const FontCase cases[] = {
        {"驱动器框1", QStringLiteral("宋体"), 14, false},
        {"树型框1", QStringLiteral("宋体"), 14, false},
        {"透明标签2", QStringLiteral("幼圆"), 32, true},
    };
    for (const FontCase& expected : cases) {
        SCOPED_TRACE(expected.formName);
        const QFont font = control<QWidget>(*window, expected.formName)->font();
        EXPECT_EQ(font.family(), expected.family);
        EXPECT_EQ(font.pixelSize(), expected.pixelSize);
        EXPECT_EQ(font.bold(), expected.bold);
        // Whatever family stands in, it has the Chinese characters: no empty boxes.
        const QFontMetrics metrics(font);
        for (char32_t character : {U'扫', U'描', U'视', U'频', U'预', U'览'})
            EXPECT_TRUE(metrics.inFontUcs4(character)) << static_cast<std::uint32_t>(character);
    }
    // The default-font controls render Chinese too.
    const QFontMetrics hintMetrics(control<QLabel>(*window, "标签1")->font());
    EXPECT_TRUE(hintMetrics.inFontUcs4(U'解'));
}

// The label keeps its 43 pixels; the font is as large as the widest percentage allows.
TEST_F(LayoutTest, PercentLabelFitsItsWidestText) {
    const auto* label = control<QLabel>(*window, "透明标签1");
    EXPECT_EQ(label->geometry(), QRect(586, 8, 43, 22));
    EXPECT_EQ(label->font().family(), QStringLiteral("宋体"));
    EXPECT_LE(label->font().pixelSize(), 14);
    const QFontMetrics metrics(label->font());
    for (const QString& text : {QStringLiteral("88.88%"), QStringLiteral("24.14%"), QStringLiteral("100%")})
        EXPECT_LE(metrics.horizontalAdvance(text), label->contentsRect().width()) << text.toStdString();
    // Not smaller than it has to be.
    QFont oneLarger = label->font();
    oneLarger.setPixelSize(label->font().pixelSize() + 1);
    if (label->font().pixelSize() < 14) {
        EXPECT_GT(QFontMetrics(oneLarger).horizontalAdvance(QStringLiteral("88.88%")), label->contentsRect().width());
    }
}

// The closed selector is too narrow for a caption: its list opens wider, and each caption is
// also its tooltip.
TEST_F(LayoutTest, DriveSelectorShowsWholeCaptions) {
    attach(writeImage(dir.file("a-rather-long-image-name-for-the-selector.img"), kThreeAviImageBytes, {}));
    window = std::make_unique<MainWindow>(session, dialogs);
    const auto* selector = control<QComboBox>(*window, "驱动器框1");
    EXPECT_EQ(selector->geometry(), QRect(5, 8, 139, 22));
    ASSERT_EQ(selector->count(), 2);
    const QFontMetrics metrics(selector->font());
    for (int i = 0; i < selector->count(); ++i) {
        const QString caption = selector->itemText(i);
        EXPECT_EQ(selector->itemData(i, Qt::ToolTipRole).toString(), caption);
        EXPECT_GT(selector->view()->minimumWidth(), metrics.horizontalAdvance(caption));
    }
    EXPECT_GT(metrics.horizontalAdvance(selector->itemText(1)), selector->width());
    EXPECT_EQ(selector->toolTip(), selector->currentText());
}

TEST_F(LayoutTest, PreviewAreaIsANativeWindowInsideTheFrame) {
    auto* area = window->previewArea();
    ASSERT_EQ(area, control<QLabel>(*window, "透明标签2"));
    EXPECT_TRUE(area->testAttribute(Qt::WA_NativeWindow));
    window->show();
    ASSERT_TRUE(waitUntil([&] { return area->isVisible(); }));
    EXPECT_NE(area->winId(), WId(0));
    EXPECT_NE(area->winId(), window->winId());
}

TEST_F(LayoutTest, ProgressTimerRunsFromCreationEvery200Ms) {
    const auto* timer = window->findChild<QTimer*>(QStringLiteral("时钟1"));
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 200);
}

TEST_F(LayoutTest, FolderChooserShowsItsPromptAndKeepsTheChoice) {
    dialogs.folderAnswer = QStringLiteral("/tmp/recovered");
    EXPECT_EQ(window->chooseFolder(texts::kFolderPrompt), std::optional<std::filesystem::path>("/tmp/recovered"));
    ASSERT_EQ(dialogs.calls.size(), 1u);
    EXPECT_EQ(dialogs.calls[0].kind, DialogCall::Kind::folder);
    EXPECT_EQ(dialogs.calls[0].text, QStringLiteral("请不要保存到当前扫描的盘符 以免覆盖"));
    EXPECT_EQ(control<QLineEdit>(*window, "目录编辑框1")->text(), QStringLiteral("/tmp/recovered"));

    dialogs.folderAnswer.reset();
    EXPECT_FALSE(window->chooseFolder(texts::kFolderPrompt).has_value());
    EXPECT_EQ(control<QLineEdit>(*window, "目录编辑框1")->text(), QStringLiteral("/tmp/recovered"));
}

}  // namespace
}  // namespace vantrel::shell::testing
