#include "shell/WindowControls.h"

#include <algorithm>

#include <QAbstractItemView>
#include <QComboBox>
#include <QDialog>
#include <QFont>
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

#include "platform/DeviceTable.h"
#include "window/DriveCaption.h"
#include "window/DriveRightsNotice.h"
#include "shell/FileTree.h"
#include "window/LinkSettings.h"
#include "window/WindowTexts.h"
#include "shell/WindowCore.h"


namespace vantrel::shell {
namespace {

QFont pixelFont(const QString& family, int pixelSize, bool bold = false) {
    QFont font(family);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

QFont songtiFont() { return pixelFont(QStringLiteral("宋体"), 14); }

template <typename Control>
Control* place(Control* control, const char* formName, int left, int top, int width, int height) {
    control->setObjectName(QString::fromUtf8(formName));
    control->setGeometry(left, top, width, height);
    return control;
}

// The label keeps its 43 pixels; its font gets as small as the widest percentage needs,
// since the substitute fonts draw digits wider than the font the layout was made for.
QFont fittedPercentFont(const QLabel& label) {
    QFont font = songtiFont();
    const int available = label.contentsRect().width();
    for (int pixels = font.pixelSize(); pixels > 6; --pixels) {
        font.setPixelSize(pixels);
        if (QFontMetrics(font).horizontalAdvance(QString::fromLatin1(WindowControls::kWidestPercentText)) <= available)
            break;
    }
    return font;
}

QMenu* addMenu(QMenuBar& menuBar, const char* caption, const char* name) {
    QMenu* menu = menuBar.addMenu(QString::fromUtf8(caption));
    menu->setObjectName(QString::fromLatin1(name));
    return menu;
}

void fillDriveSelector(QComboBox& selector) {
    const platform::DeviceTable& table = platform::DeviceTable::instance();
    int widestCaption = 0;
    const QFontMetrics metrics(selector.font());
    for (const platform::Volume& volume : table.volumes()) {
        const QString caption = QString::fromStdString(driveCaption(volume, table.driveAt(volume.driveIndex)));
        selector.addItem(caption, QChar::fromLatin1(volume.letter));
        // The closed selector is too narrow for a whole caption: the tooltip shows it all.
        selector.setItemData(selector.count() - 1, caption, Qt::ToolTipRole);
        widestCaption = std::max(widestCaption, metrics.horizontalAdvance(caption));
    }
    // Its list opens wide enough to read every caption (the box keeps its own size).
    selector.view()->setMinimumWidth(widestCaption + 32);
    selector.view()->setTextElideMode(Qt::ElideNone);
    selector.setToolTip(selector.currentText());
}

}  // namespace

WindowControls buildWindowControls(QDialog& window) {
    WindowControls c;
    c.menuBar = new QMenuBar(&window);
    c.menuBar->setObjectName(QStringLiteral("menuBar"));
    c.menuBar->setNativeMenuBar(false);
    c.recoverMenu = addMenu(*c.menuBar, texts::kRecoverMenu, "recoverMenu");
    c.toolsMenu = addMenu(*c.menuBar, texts::kToolsMenu, "toolsMenu");
    c.aboutMenu = addMenu(*c.menuBar, texts::kAboutMenu, "aboutMenu");
    const int menuBarHeight = c.menuBar->sizeHint().height();
    c.menuBar->setGeometry(0, 0, WindowControls::kClientWidth, menuBarHeight);

    auto* client = new QWidget(&window);
    client->setObjectName(QStringLiteral("client"));
    client->setGeometry(0, menuBarHeight, WindowControls::kClientWidth, WindowControls::kClientHeight);

    c.driveSelector = place(new QComboBox(client), "驱动器框1", 5, 8, 139, 22);
    c.driveSelector->setFont(songtiFont());

    c.scanButton = place(new QPushButton(QString::fromUtf8(texts::kScanCaption), client), "按钮1", 156, 8, 56, 24);
    c.saveButton = place(new QPushButton(QString::fromUtf8(texts::kSaveCaption), client), "按钮3", 214, 8, 56, 24);
    // Enter in the window must not press a button on its own.
    c.scanButton->setAutoDefault(false);
    c.saveButton->setAutoDefault(false);

    c.progressBar = place(new QProgressBar(client), "进度条1", 288, 8, 288, 22);
    c.progressBar->setRange(0, 100);
    c.progressBar->setValue(0);
    c.progressBar->setTextVisible(false);

    c.percentLabel = place(new QLabel(client), "透明标签1", 586, 8, WindowControls::kPercentLabelWidth, 22);
    c.percentLabel->setFont(fittedPercentFont(*c.percentLabel));

    c.fileTree = place(new FileTree(client), "树型框1", 5, 40, 227, 390);
    c.fileTree->setFont(songtiFont());
    c.fileTree->setHeaderHidden(true);
    c.fileTree->setRootIsDecorated(false);
    // Every row is one line of the same font: the view need not measure each of them.
    c.fileTree->setUniformRowHeights(true);
    c.fileTree->setIconSize(QSize(16, 15));
    // The right button only pops up the Recover menu (WindowMenus.cpp); Qt's own context
    // menu event, which follows the press, must not open anything more.
    c.fileTree->setContextMenuPolicy(Qt::PreventContextMenu);

    c.hintLabel = place(new QLabel(QString::fromUtf8(texts::kHint), client), "标签1", 256, 40, 360, 40);
    // The layout gives the hint three lines of 360 pixels; at the window's 12 pixels the
    // first paragraph needs a few pixels more than that with the usual Linux fonts.
    QFont hintFont = c.hintLabel->font();
    hintFont.setPixelSize(11);
    c.hintLabel->setFont(hintFont);
    c.hintLabel->setWordWrap(true);
    c.hintLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    c.decoderLink = place(new QLabel(client), "超级链接框1", 540, 72, 72, 16);
    c.decoderLink->setTextFormat(Qt::RichText);
    c.decoderLink->setText(QStringLiteral("<a href=\"%1\">%2</a>")
                               .arg(QString::fromUtf8(window::links::kDecoderAddress).toHtmlEscaped(),
                                    QString::fromUtf8(texts::kDecoderLinkCaption)));
    c.decoderLink->setTextInteractionFlags(Qt::TextBrowserInteraction);
    // A click goes to the handlers (openDecoderLink), which say so when it cannot be opened.
    c.decoderLink->setOpenExternalLinks(false);

    auto* frame = place(new QFrame(client), "外形框1", 264, 96, 344, 312);
    frame->setFrameShape(QFrame::Box);
    frame->setFrameShadow(QFrame::Plain);
    c.previewFrame = frame;
    c.previewArea =
        place(new QLabel(QString::fromUtf8(texts::kPreviewPlaceholder), frame), "透明标签2", 0, 0, 344, 312);
    c.previewArea->setFont(pixelFont(QStringLiteral("幼圆"), 32, true));
    c.previewArea->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // The player draws into this widget's own window, so it must be a native one.
    c.previewArea->setAttribute(Qt::WA_NativeWindow);

    // The store's lines come from the list itself (FileTreeRows.h); the control is never shown.
    c.positionStoreView = place(new QListView(client), "代码编辑框1", 567, 115, 56, 272);
    c.positionStoreView->setUniformItemSizes(true);
    c.positionStoreView->setVisible(false);

    // Lies below the client area: only its folder-browse dialog is ever seen.
    c.folderChooser = place(new QLineEdit(client), "目录编辑框1", 288, 472, 72, 24);
    c.folderChooser->setPlaceholderText(QString::fromUtf8(texts::kFolderPrompt));
    // Out of sight, it must not take the focus, nor Ctrl+A and Ctrl+Z from the menu.
    c.folderChooser->setFocusPolicy(Qt::NoFocus);

    c.statusBar = place(new QStatusBar(client), "状态条1", 0, 435, WindowControls::kClientWidth, 20);
    c.statusBar->setSizeGripEnabled(false);
    // Blank until the user selects a found file; then what the file's bytes say about it.
    c.verdictPanel = new QLabel(c.statusBar);
    c.verdictPanel->setObjectName(QStringLiteral("statusPanel1"));
    c.verdictPanel->setFixedWidth(WindowControls::kVerdictPanelWidth);
    c.verdictPanel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    c.statusBar->addWidget(c.verdictPanel);
    // Drives this user cannot read stay listed; the notice says which they are.
    const QString notice = QString::fromStdString(
        driveRightsNotice(probeLetterAccess(platform::DeviceTable::instance()), texts::kStatusNotice));
    auto* noticePanel = new QLabel(notice, c.statusBar);
    noticePanel->setObjectName(QStringLiteral("statusPanel2"));
    noticePanel->setToolTip(notice);
    noticePanel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    c.statusBar->addWidget(noticePanel, 1);

    c.progressTimer = new QTimer(&window);
    c.progressTimer->setObjectName(QStringLiteral("时钟1"));

    fillDriveSelector(*c.driveSelector);
    window.setFixedSize(WindowControls::kClientWidth, menuBarHeight + WindowControls::kClientHeight);
    return c;
}

}  // namespace vantrel::shell
