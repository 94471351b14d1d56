/*
 * Forms the Qt side of the window: it turns signals from the controls into calls on handlers_, and
 * offers the methods that change the controls, show dialogs and end the window. Construction has a
 * fixed order: the controls, then the handlers that are given this window, then the bindings,
 * whose models read the handlers' found files, and windowCreated last. Closing takes two steps:
 * done() only passes a request on until closeWindow has set closingForGood_.
 */
#include "shell/MainWindow.h"

#include <cstdio>
#include <cstdlib>

#include <QComboBox>
#include <QCoreApplication>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>

#include "shell/DesktopServices.h"
#include "shell/Pictures.h"
#include "shell/QtPath.h"
#include "shell/WindowMenus.h"
#include "window/WindowTexts.h"

namespace vantrel::shell {
namespace {

// Starts from the build's settings. The pump values and the companion's name are always replaced,
// the home address and the readme path only when the options carry one.
window::HandlerOptions handlerOptions(const WindowOptions& options, const ShellServices& services) {
    window::HandlerOptions handler = window::HandlerOptions::fromBuildSettings();
    handler.pumpInterval = options.pumpInterval;
    handler.pumpCallsPerClockCheck = options.pumpCallsPerClockCheck;
    handler.companionImage = services.companionImage();
    if (options.homeAddress) handler.homeAddress = *options.homeAddress;
    if (options.readmePath) handler.readmePath = *options.readmePath;
    return handler;
}

// The sample dialog's filter in Qt's form: "AVI(镜像文件) (*.AVI *.avi)".
QString qtNameFilter(const window::SampleDialogRequest& request) {
    QStringList patterns;
    for (const std::string& pattern : request.filterPatterns) patterns << QString::fromStdString(pattern);
    return QString::fromStdString(request.filterCaption) + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) +
           QLatin1Char(')');
}

}  // namespace

MainWindow::MainWindow(RecoverySession& session, UserDialogs& dialogs, const WindowOptions& options, QWidget* parent)
    : QDialog(parent), session_(session), dialogs_(dialogs), options_(options), services_(options.services) {
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(QString::fromUtf8(texts::kWindowTitle));
    // A window of its own (with a taskbar button), a fixed frame and only the close box.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setWindowIcon(programIcon());
    setSizeGripEnabled(false);
    // The platform's user-interface font at the size the layout is made for.
    QFont uiFont = font();
    // Given in pixels, not points, so the text does not grow with the screen's font resolution and
    // overrun the fixed layout.
    uiFont.setPixelSize(12);
    setFont(uiFont);

    controls_ = buildWindowControls(*this);
    handlers_ = std::make_unique<window::WindowHandlers>(session_, *this, handlerOptions(options_, services_));
    fillWindowMenus(*this, controls_);
    bindControls();

    // The window and all its controls exist: the timer starts, the selector's drive is taken.
    handlers_->windowCreated();
}

MainWindow::~MainWindow() {
    // Sent first, while the controls and the handlers still exist for whoever listens.
    emit aboutToBeDestroyed();
    // The player goes while the preview area it draws into still exists. A scan still inside
    // a handler is stopped when the list leaves the session, with the handlers.
    handlers_->windowDestroying();
    // The models read the list that handlers_ gives out, so the views let go of them before the
    // handlers are reset. The models are children of the window and are deleted later with it.
    controls_.fileTree->setModel(nullptr);
    controls_.positionStoreView->setModel(nullptr);
    handlers_.reset();
}

void MainWindow::bindControls() {
    treeRows_ = new FileTreeRows(handlers_->foundFiles(), QIcon(entryPicture()), this);
    storeLines_ = new PositionStoreLines(handlers_->foundFiles(), this);
    // Has to come before the connection to selectionModel() below: setModel gives the view a new
    // selection model, and an earlier connection would stay with the old one.
    controls_.fileTree->setModel(treeRows_);
    controls_.positionStoreView->setModel(storeLines_);
    connect(treeRows_, &FileTreeRows::checkClicked, this,
            [this](int row, bool checked) { handlers_->setEntryChecked(row, checked); });
    // The row the user makes current is served from the event loop, after the tree has
    // finished its own handling of the click or key: the preview pumps events, and a click
    // served inside the tree's mouse handling would leave its highlight on an older row.
    connect(controls_.fileTree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                // Tested when the signal arrives, not in the queued call, because highlightTreeRow
                // has cleared the flag again by the time that runs.
                if (highlighting_) return;
                // Only the row number goes into the queued call. A QModelIndex must not be kept
                // that long, since a model reset in between would make it stale.
                const int row = current.isValid() ? current.row() : -1;
                QMetaObject::invokeMethod(
                    this,
                    [this, row] {
                        // Listeners learn of the row before chooseEntry starts, as that call may
                        // pump events and take a while.
                        emit selectedEntryChanged(row);
                        handlers_->chooseEntry(row);
                    },
                    Qt::QueuedConnection);
            });
    connect(controls_.driveSelector, &QComboBox::currentIndexChanged, this, [this] {
        controls_.driveSelector->setToolTip(controls_.driveSelector->currentText());
        handlers_->selectDrive();
    });
    connect(controls_.scanButton, &QPushButton::clicked, this, [this] { handlers_->toggleScan(); });
    connect(controls_.saveButton, &QPushButton::clicked, this, [this] { handlers_->saveChecked(); });
    connect(controls_.progressTimer, &QTimer::timeout, this, [this] { handlers_->onTick(); });
    connect(controls_.decoderLink, &QLabel::linkActivated, this, [this] { handlers_->openDecoderLink(); });

    repaintTimer_ = new QTimer(this);
    connect(repaintTimer_, &QTimer::timeout, this, [this] {
        // Counts down the series that repaintPreviewArea starts. With 3 repaints 50 ms apart it
        // paints after about 50, 100 and 150 ms, and the third tick also stops the timer.
        // repaint() paints at once, where update() calls could be merged into one.
        if (repaintsLeft_ > 0) {
            --repaintsLeft_;
            controls_.previewArea->repaint();
        }
        if (repaintsLeft_ <= 0) repaintTimer_->stop();
    });
}

DriveLetter MainWindow::selectedDriveLetter() const {
    // With no drive selected the item data is empty, and the conversion yields the character with
    // code 0.
    return DriveLetter(controls_.driveSelector->currentData().toChar().toLatin1());
}

void MainWindow::setDriveSelectorEnabled(bool enabled) { controls_.driveSelector->setEnabled(enabled); }

void MainWindow::setScanCaption(const std::string& caption) {
    controls_.scanButton->setText(QString::fromStdString(caption));
}

void MainWindow::showProgress(int barPosition, const std::string& label) {
    controls_.progressBar->setValue(barPosition);
    controls_.percentLabel->setText(QString::fromStdString(label));
}

void MainWindow::startProgressTimer(std::chrono::milliseconds period) {
    controls_.progressTimer->start(static_cast<int>(period.count()));
}

void MainWindow::stopProgressTimer() { controls_.progressTimer->stop(); }

void MainWindow::treeCleared() {
    // Read before the models are cleared, because the reset drops the current index. A selection
    // model sends no currentChanged on a reset, so the -1 is sent by hand below.
    const bool hadCurrent = controls_.fileTree->currentIndex().isValid();
    treeRows_->showCleared();
    storeLines_->showCleared();
    // A new scan takes the selection away with the list.
    if (hadCurrent) emit selectedEntryChanged(-1);
}

void MainWindow::treeRowsAdded(std::int32_t firstIndex, std::int32_t count) {
    treeRows_->showAdded(firstIndex, count);
    storeLines_->showAdded(firstIndex, count);
}

void MainWindow::treeChecksChanged() { treeRows_->showChecks(); }

void MainWindow::treeRowChanged(std::int32_t index) {
    treeRows_->showRowChanged(index);
    storeLines_->showEntryChanged(index);
}

// Moves the highlight from the program's side, without the move counting as the user's choice. A
// negative index takes the highlight away.
void MainWindow::highlightTreeRow(std::int32_t index) {
    QItemSelectionModel* selection = controls_.fileTree->selectionModel();
    const QModelIndex row = index >= 0 ? treeRows_->index(index) : QModelIndex();
    // A row that is current but not selected does not count as already shown. With index -1 and no
    // current row there is nothing to do.
    if (selection->currentIndex() == row && (!row.isValid() || selection->isSelected(row))) return;
    // currentChanged is delivered inside setCurrentIndex, so setting the flag around that one call
    // is enough to keep the row from being chosen again.
    highlighting_ = true;
    selection->setCurrentIndex(row, row.isValid() ? QItemSelectionModel::ClearAndSelect : QItemSelectionModel::Clear);
    highlighting_ = false;
}

void MainWindow::showEntryVerdict(const std::string& summary, const std::string& details) {
    // Leaves out the label's margin on both sides and 4 pixels to spare: a width of 200 with a
    // margin of 3 leaves 190 for the text.
    QLabel& panel = *controls_.verdictPanel;
    // The panel is narrow; the tooltip always carries the whole story.
    const int room = panel.contentsRect().width() - 2 * panel.margin() - 4;
    panel.setText(panel.fontMetrics().elidedText(QString::fromStdString(summary), Qt::ElideRight, room));
    panel.setToolTip(QString::fromStdString(details));
}

std::optional<std::filesystem::path> MainWindow::chooseFolder(const std::string& prompt) {
    const std::optional<QString> folder = dialogs_.chooseFolder(this, QString::fromStdString(prompt));
    // A cancelled dialog leaves the folder shown in the window as it was.
    if (!folder) return std::nullopt;
    controls_.folderChooser->setText(*folder);
    return pathFromQString(*folder);
}

std::optional<std::filesystem::path> MainWindow::chooseSampleFile(const window::SampleDialogRequest& request) {
    const std::optional<QString> chosen =
        dialogs_.chooseSaveFile(this, QString::fromStdString(request.proposedName), qtNameFilter(request),
                                QString::fromStdString(request.defaultSuffix));
    if (!chosen) return std::nullopt;
    return pathFromQString(*chosen);
}

void MainWindow::showMessage(const window::MessageText& message) {
    const QString title = QString::fromStdString(message.title);
    const QString text = QString::fromStdString(message.text);
    switch (message.icon) {
        case window::MessageText::Icon::information: dialogs_.inform(this, title, text); break;
        case window::MessageText::Icon::warning: dialogs_.warn(this, title, text); break;
        case window::MessageText::Icon::error: dialogs_.reportError(this, title, text); break;
    }
}

bool MainWindow::askYesNo(const std::string& title, const std::string& question) {
    return dialogs_.askYesNo(this, QString::fromStdString(title), QString::fromStdString(question));
}

window::NativeWindowHandle MainWindow::previewAreaWindow() {
    // winId() creates a native window for the widget if it has none yet, so the first call can do
    // more than read a value.
    return static_cast<window::NativeWindowHandle>(controls_.previewArea->winId());
}

// From a timer, so that dragging the window stays smooth.
void MainWindow::repaintPreviewArea(int times, std::chrono::milliseconds apart) {
    // A single repaint, or one without a usable period, is left to Qt's next paint. A series
    // already running goes on undisturbed.
    if (times <= 1 || apart.count() <= 0) {
        controls_.previewArea->update();
        return;
    }
    // A new series replaces what was left of the previous one, and start() begins the period
    // afresh.
    repaintsLeft_ = times;
    repaintTimer_->start(static_cast<int>(apart.count()));
}

// Waiting events are served inside the caller's own call, so clicks, timer ticks and close
// requests can reach handlers_ before this returns.
void MainWindow::processPendingEvents() { QCoreApplication::processEvents(); }

void MainWindow::closeWindow() {
    // Has to be set before any further done(), and is not reset here: from now on each done()
    // really closes the dialog.
    closingForGood_ = true;
    QDialog::done(QDialog::Rejected);
}

// The window must have been made with new. After the delete only the parameter may be used, no
// member.
void MainWindow::destroyWindowAndEndProcess(int exitCode) {
    // Nothing returns into the window afterwards: the process ends right here.
    delete this;
    std::fflush(nullptr);
    std::exit(exitCode);
}

void MainWindow::takeFocus() {
    activateWindow();
    setFocus();
}

void MainWindow::ringBell() { ringSystemBell(); }

bool MainWindow::openAddress(const std::string& address) {
    return services_.links().openLink(QUrl::fromEncoded(QByteArray::fromStdString(address)));
}

int MainWindow::terminateProcesses(const std::string& imageName) {
    return services_.processes().terminateByImageName(imageName);
}

// The close box and Escape both end up here through QDialog's reject(). Until closeWindow has run,
// the result is dropped and the window stays open while the handlers decide.
void MainWindow::done(int result) {
    if (closingForGood_) {
        QDialog::done(result);
        return;
    }
    handlers_->requestClose();
}

void MainWindow::moveEvent(QMoveEvent* event) {
    QDialog::moveEvent(event);
    // Runs for each move event of a drag, so it has to return quickly.
    handlers_->refreshPreviewArea();
}

}  // namespace vantrel::shell
