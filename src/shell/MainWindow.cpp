#include "shell/MainWindow.h"

#include <QComboBox>
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QTreeWidget>

#include "carve/ProgressArithmetic.h"
#include "disk/VolumeSizer.h"
#include "platform/DeviceTable.h"
#include "shell/DriveCaption.h"
#include "shell/DriveRightsNotice.h"
#include "shell/Pictures.h"
#include "shell/ShellTexts.h"

#ifndef VANTREL_DECODER_URL
#error "VANTREL_DECODER_URL must be set by the build"
#endif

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

}  // namespace

MainWindow::MainWindow(ModuleState& module, UserDialogs& dialogs, const WindowOptions& options, QWidget* parent)
    : QDialog(parent),
      module_(module),
      dialogs_(dialogs),
      options_(options),
      services_(options.services),
      foundFiles_(module.scanState) {
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(QString::fromUtf8(texts::kWindowTitle));
    // A window of its own (with a taskbar button), a fixed frame and only the close box.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setWindowIcon(programIcon());
    setSizeGripEnabled(false);
    // The platform's user-interface font at the size the layout is made for.
    QFont uiFont = font();
    uiFont.setPixelSize(12);
    setFont(uiFont);

    buildMenuBar();
    const int menuBarHeight = menuBar_->sizeHint().height();
    menuBar_->setGeometry(0, 0, kClientWidth, menuBarHeight);
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    client->setGeometry(0, menuBarHeight, kClientWidth, kClientHeight);
    buildControls(client);
    fillMenus();
    setFixedSize(kClientWidth, menuBarHeight + kClientHeight);

    fileTreeBinding_.emplace(foundFiles_, *fileTree_, *positionStoreView_, QIcon(entryPicture()));
    connect(&*fileTreeBinding_, &FileTreeBinding::currentIndexChanged, this, &MainWindow::selectedEntryChanged);
    connect(this, &MainWindow::selectedEntryChanged, this, [this] { previewSelected(); });

    fillDriveSelector();
    connect(driveSelector_, &QComboBox::currentIndexChanged, this, [this] { selectDrive(); });
    connect(scanButton_, &QPushButton::clicked, this, [this] { toggleScan(); });
    connect(saveButton_, &QPushButton::clicked, this, [this] { saveChecked(); });
    connect(progressTimer_, &QTimer::timeout, this, [this] { onTick(); });
    progressTimer_->start(kProgressTickMs);

    // The window and all its controls exist: take the selector's drive.
    selectDrive();
}

MainWindow::~MainWindow() {
    emit aboutToBeDestroyed();
    // The player goes while the preview area it draws into still exists.
    stopPreview();
    services_.player().shutdown();
    // A scan still inside this window's handler must not go on with the list that ends here.
    if (scanRunning_) requestStop(module_.scanState);
}

void MainWindow::buildMenuBar() {
    menuBar_ = new QMenuBar(this);
    menuBar_->setObjectName(QStringLiteral("menuBar"));
    menuBar_->setNativeMenuBar(false);
    recoverMenu_ = menuBar_->addMenu(QString::fromUtf8(texts::kRecoverMenu));
    recoverMenu_->setObjectName(QStringLiteral("recoverMenu"));
    toolsMenu_ = menuBar_->addMenu(QString::fromUtf8(texts::kToolsMenu));
    toolsMenu_->setObjectName(QStringLiteral("toolsMenu"));
    aboutMenu_ = menuBar_->addMenu(QString::fromUtf8(texts::kAboutMenu));
    aboutMenu_->setObjectName(QStringLiteral("aboutMenu"));
}

void MainWindow::buildControls(QWidget* client) {
    driveSelector_ = place(new QComboBox(client), "驱动器框1", 5, 8, 139, 22);
    driveSelector_->setFont(songtiFont());

    scanButton_ = place(new QPushButton(QString::fromUtf8(texts::kScanCaption), client), "按钮1", 156, 8, 56, 24);
    saveButton_ = place(new QPushButton(QString::fromUtf8(texts::kSaveCaption), client), "按钮3", 214, 8, 56, 24);
    // Enter in the window must not press a button on its own.
    scanButton_->setAutoDefault(false);
    saveButton_->setAutoDefault(false);

    progressBar_ = place(new QProgressBar(client), "进度条1", 288, 8, 288, 22);
    progressBar_->setRange(0, 100);
    progressBar_->setValue(0);
    progressBar_->setTextVisible(false);

    percentLabel_ = place(new QLabel(client), "透明标签1", 586, 8, 43, 22);
    percentLabel_->setFont(songtiFont());

    fileTree_ = place(new QTreeWidget(client), "树型框1", 5, 40, 227, 390);
    fileTree_->setFont(songtiFont());
    fileTree_->setHeaderHidden(true);
    fileTree_->setColumnCount(1);
    fileTree_->setRootIsDecorated(false);
    fileTree_->setIconSize(QSize(16, 15));
    // The right button only pops up the Recover menu (RecoverMenu.cpp); Qt's own context
    // menu event, which follows the press, must not open anything more.
    fileTree_->setContextMenuPolicy(Qt::PreventContextMenu);

    hintLabel_ = place(new QLabel(QString::fromUtf8(texts::kHint), client), "标签1", 256, 40, 360, 40);
    // The layout gives the hint three lines of 360 pixels; at the window's 12 pixels the
    // first paragraph needs a few pixels more than that with the usual Linux fonts.
    QFont hintFont = hintLabel_->font();
    hintFont.setPixelSize(11);
    hintLabel_->setFont(hintFont);
    hintLabel_->setWordWrap(true);
    hintLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    decoderLink_ = place(new QLabel(client), "超级链接框1", 540, 72, 72, 16);
    decoderLink_->setTextFormat(Qt::RichText);
    decoderLink_->setText(QStringLiteral("<a href=\"%1\">%2</a>")
                              .arg(QString::fromUtf8(VANTREL_DECODER_URL).toHtmlEscaped(),
                                   QString::fromUtf8(texts::kDecoderLinkCaption)));
    decoderLink_->setTextInteractionFlags(Qt::TextBrowserInteraction);
    decoderLink_->setOpenExternalLinks(true);

    auto* frame = place(new QFrame(client), "外形框1", 264, 96, 344, 312);
    frame->setFrameShape(QFrame::Box);
    frame->setFrameShadow(QFrame::Plain);
    previewFrame_ = frame;
    previewArea_ = place(new QLabel(QString::fromUtf8(texts::kPreviewPlaceholder), frame), "透明标签2", 0, 0, 344, 312);
    previewArea_->setFont(pixelFont(QStringLiteral("幼圆"), 32, true));
    previewArea_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // The player draws into this widget's own window, so it must be a native one.
    previewArea_->setAttribute(Qt::WA_NativeWindow);

    positionStoreView_ = place(new QPlainTextEdit(client), "代码编辑框1", 567, 115, 56, 272);
    positionStoreView_->setReadOnly(true);
    positionStoreView_->setVisible(false);

    // Lies below the client area: only its folder-browse dialog is ever seen.
    folderChooser_ = place(new QLineEdit(client), "目录编辑框1", 288, 472, 72, 24);
    folderChooser_->setPlaceholderText(QString::fromUtf8(texts::kFolderPrompt));
    // Out of sight, it must not take the focus, nor Ctrl+A and Ctrl+Z from the menu.
    folderChooser_->setFocusPolicy(Qt::NoFocus);

    statusBar_ = place(new QStatusBar(client), "状态条1", 0, 435, kClientWidth, 20);
    statusBar_->setSizeGripEnabled(false);
    auto* blankPanel = new QLabel(statusBar_);
    blankPanel->setObjectName(QStringLiteral("statusPanel1"));
    blankPanel->setFixedWidth(144);
    blankPanel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    statusBar_->addWidget(blankPanel);
    auto* noticePanel = new QLabel(QString::fromUtf8(texts::kStatusNotice), statusBar_);
    noticePanel->setObjectName(QStringLiteral("statusPanel2"));
    noticePanel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    statusBar_->addWidget(noticePanel, 1);

    progressTimer_ = new QTimer(this);
    progressTimer_->setObjectName(QStringLiteral("时钟1"));
    previewRepaintTimer_ = new QTimer(this);
    previewRepaintTimer_->setInterval(10);
    connect(previewRepaintTimer_, &QTimer::timeout, this, [this] { repaintPreviewAreaOnce(); });
}

void MainWindow::fillDriveSelector() {
    const platform::DeviceTable& table = platform::DeviceTable::instance();
    int widestCaption = 0;
    const QFontMetrics metrics(driveSelector_->font());
    for (const platform::Volume& volume : table.volumes()) {
        const QString caption = QString::fromStdString(driveCaption(volume, table.driveAt(volume.driveIndex)));
        driveSelector_->addItem(caption, QString(QChar::fromLatin1(volume.letter)));
        widestCaption = std::max(widestCaption, metrics.horizontalAdvance(caption));
    }
    // The closed selector is narrow; its list opens wide enough to read every caption.
    driveSelector_->view()->setMinimumWidth(widestCaption + 32);

    // Drives this user cannot read stay listed; the status bar says which they are.
    if (auto* notice = statusBar_->findChild<QLabel*>(QStringLiteral("statusPanel2"))) {
        const QString text = QString::fromStdString(driveRightsNotice(probeLetterAccess(table), texts::kStatusNotice));
        notice->setText(text);
        notice->setToolTip(text);
    }
}

QString MainWindow::selectedDriveLetter() const { return driveSelector_->currentData().toString(); }

void MainWindow::selectDrive() {
    VolumeSizer sizer(module_.reader);
    sizer.selectDrive(module_.scanState, selectedDriveLetter().toStdString());
}

void MainWindow::onTick() {
    const ScanState& state = module_.scanState;
    const ProgressView view = scanProgress(state.currentSector, state.totalSectors);
    progressBar_->setValue(view.barPosition);
    percentLabel_->setText(QString::fromStdString(view.label));
}

void MainWindow::suspendProgress() { progressTimer_->stop(); }

void MainWindow::resumeProgress() { progressTimer_->start(kProgressTickMs); }

std::optional<QString> MainWindow::chooseFolder() {
    std::optional<QString> folder = dialogs_.chooseFolder(this, QString::fromUtf8(texts::kFolderPrompt));
    if (folder) folderChooser_->setText(*folder);
    return folder;
}

void MainWindow::popUpRecoverMenu(const QPoint& treePosition) {
    recoverMenu_->popup(fileTree_->viewport()->mapToGlobal(treePosition));
}

void MainWindow::done(int result) {
    closing_ = true;
    if (scanRunning_) requestStop(module_.scanState);
    QDialog::done(result);
}

void MainWindow::moveEvent(QMoveEvent* event) {
    QDialog::moveEvent(event);
    refreshPreviewArea();
}

void MainWindow::showMessage(const MessageText& message) {
    const QString title = QString::fromStdString(message.title);
    const QString text = QString::fromStdString(message.text);
    switch (message.icon) {
        case MessageText::Icon::information: dialogs_.inform(this, title, text); break;
        case MessageText::Icon::warning: dialogs_.warn(this, title, text); break;
        case MessageText::Icon::error: dialogs_.reportError(this, title, text); break;
    }
}

}  // namespace vantrel::shell
