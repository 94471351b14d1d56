#include "shell/MainWindow.h"

#include <chrono>
#include <thread>

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "platform/SectorSize.h"
#include "session/ThrottledPump.h"
#include "shell/ExitSequence.h"
#include "shell/Pictures.h"
#include "shell/PreviewController.h"
#include "shell/QtPath.h"
#include "window/ScanMessages.h"
#include "window/WindowTexts.h"
#include "window/VerdictText.h"
#include "shell/WindowMenus.h"
#include "text/PercentText.h"

namespace vantrel::shell {

MainWindow::MainWindow(RecoverySession& session, UserDialogs& dialogs, const WindowOptions& options, QWidget* parent)
    : QDialog(parent),
      session_(session),
      dialogs_(dialogs),
      options_(options),
      services_(options.services),
      foundFiles_(session.scanState()) {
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

    controls_ = buildWindowControls(*this);
    fillWindowMenus(*this, controls_, services_.links());
    bindControls();
    controls_.progressTimer->start(kProgressTickMs);

    // The window and all its controls exist: take the selector's drive.
    selectDrive();
}

MainWindow::~MainWindow() {
    emit aboutToBeDestroyed();
    // The player goes while the preview area it draws into still exists. A scan still inside
    // this window's handler is stopped when the list leaves the session (listAttachment_).
    preview_->shutdown();
}

void MainWindow::bindControls() {
    fileTreeBinding_.emplace(foundFiles_, *controls_.fileTree, *controls_.positionStoreView, QIcon(entryPicture()));
    preview_ = std::make_unique<PreviewController>(session_, services_.player(), *controls_.previewArea, this);
    connect(&*fileTreeBinding_, &FileTreeBinding::currentIndexChanged, this, &MainWindow::selectedEntryChanged);
    connect(&*fileTreeBinding_, &FileTreeBinding::listCleared, this, [this] {
        preview_->clear();
        showSelectedVerdict();
    });
    // A file's verdict comes when the scan has read past its end, which may be long after the
    // user selected it.
    connect(&*fileTreeBinding_, &FileTreeBinding::verdictChanged, this, [this](int index) {
        if (index == foundFiles_.selectedIndex()) showSelectedVerdict();
    });
    connect(this, &MainWindow::selectedEntryChanged, this, [this] {
        showSelectedVerdict();
        previewSelected();
    });
    connect(controls_.driveSelector, &QComboBox::currentIndexChanged, this, [this] { selectDrive(); });
    connect(controls_.scanButton, &QPushButton::clicked, this, [this] { toggleScan(); });
    connect(controls_.saveButton, &QPushButton::clicked, this, [this] { saveChecked(); });
    connect(controls_.progressTimer, &QTimer::timeout, this, [this] { onTick(); });
}

DriveLetter MainWindow::selectedDriveLetter() const {
    return DriveLetter(controls_.driveSelector->currentData().toChar().toLatin1());
}

void MainWindow::selectDrive() {
    controls_.driveSelector->setToolTip(controls_.driveSelector->currentText());
    session_.selectDrive(selectedDriveLetter());
}

void MainWindow::onTick() {
    const ScanState& state = session_.scanState();
    showProgress(scanProgress(state.currentSector, state.totalSectors));
}

void MainWindow::showSelectedVerdict() {
    QLabel& panel = *controls_.verdictPanel;
    const std::int32_t index = foundFiles_.selectedIndex();
    if (index < 0 || index >= foundFiles_.entryCount()) {
        panel.clear();
        panel.setToolTip({});
        return;
    }
    const EntryVerdict& verdict = foundFiles_.entryVerdict(index);
    const std::int64_t entryBytes = foundFiles_.entryLength(index) * kSectorBytes;
    const std::int32_t fragments = foundFiles_.entryFragmentCount(index);
    const QString summary = QString::fromStdString(verdictSummary(verdict, entryBytes, fragments));
    // The panel is narrow; the tooltip always carries the whole story.
    const int room = panel.contentsRect().width() - 2 * panel.margin() - 4;
    panel.setText(panel.fontMetrics().elidedText(summary, Qt::ElideRight, room));
    panel.setToolTip(QString::fromStdString(verdictDetails(verdict, entryBytes, fragments)));
}

void MainWindow::suspendProgress() { controls_.progressTimer->stop(); }

void MainWindow::resumeProgress() { controls_.progressTimer->start(kProgressTickMs); }

void MainWindow::showProgress(const ProgressShare& share) {
    controls_.progressBar->setValue(share.barPosition);
    const std::string label = share.done ? texts::kDoneLabel : percentText(share.percent);
    controls_.percentLabel->setText(QString::fromStdString(label));
}

std::optional<QString> MainWindow::chooseFolder() {
    std::optional<QString> folder = dialogs_.chooseFolder(this, QString::fromUtf8(texts::kFolderPrompt));
    if (folder) controls_.folderChooser->setText(*folder);
    return folder;
}

// The Scan button's caption is the scan's state: "扫描" at rest, "停止" while a scan runs. The
// scan pumps events, so a second click runs this handler again inside the first one; that
// nested run only stops the scan and returns.
void MainWindow::toggleScan() {
    if (controls_.scanButton->text() == QString::fromUtf8(texts::kStopCaption)) {
        stopScan();
        return;
    }
    const DriveLetter driveLetter = session_.driveLetter();
    switch (session_.scanRefusal()) {
        case ScanRefusal::none: break;
        case ScanRefusal::noDrive: showError(texts::kNoDrive); return;
        // A volume that cannot be opened would scan as empty; the user's list stays as it is.
        case ScanRefusal::cannotOpen: showError(unreadableDriveMessage(driveLetter)); return;
        // The caption already reads "扫描" while a stopped scan unwinds; a scan started now
        // would run nested inside it, over the same list and position.
        case ScanRefusal::alreadyRunning:
        case ScanRefusal::noList: return;
    }

    showScanRunning(true);
    const Presence window(this);
    ThrottledPump pump(
        [&session = session_, window] {
            QCoreApplication::processEvents();
            if (window.gone()) session.stop();
        },
        options_.pumpInterval, options_.pumpCallsPerClockCheck);
    const ScanResult result = session_.scan(pump);
    if (window.gone()) return;

    if (result.driveLost())
        showError(driveLostMessage(driveLetter));
    else
        showMessage({MessageText::Icon::information, texts::kDoneTitle, scanDoneMessage(result.totals)});
    if (window.exists()) showScanRunning(false);
}

// The nested run of a second click: the scan ends at its next sector test, and the running
// scan's own finish then shows the one completion message.
void MainWindow::stopScan() {
    session_.stop();
    controls_.progressBar->setValue(100);
    showScanRunning(false);
    foundFiles_.setAllChecked(true);
}

void MainWindow::showScanRunning(bool running) {
    controls_.driveSelector->setEnabled(!running);
    controls_.scanButton->setText(QString::fromUtf8(running ? texts::kStopCaption : texts::kScanCaption));
}

// Every checked entry into a folder the user chooses, with the progress bar and the percent
// label driven by the save itself (the progress timer rests).
void MainWindow::saveChecked() {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    suspendProgress();
    const std::optional<QString> chosen = chooseFolder();
    if (!chosen) {
        resumeProgress();
        return;
    }
    const std::filesystem::path folder = pathFromQString(*chosen);
    const DriveLetter driveLetter = session_.driveLetter();
    // Held open from the question to the last file: the folder asked about is the one written
    // into, whatever its path leads to meanwhile.
    const auto held = std::make_shared<const platform::OpenFolder>(folder);
    // Saving onto the volume being scanned can overwrite files that are still to be found;
    // where that cannot be told, the user is asked all the same, told that it cannot.
    const platform::FolderPlacement placement = session_.folderPlacement(*held).placement;
    const std::string question = placement == platform::FolderPlacement::onVolume
                                     ? saveOnScannedVolumeQuestion(folder, driveLetter)
                                     : saveMaybeOnScannedVolumeQuestion(folder, driveLetter);
    if (placement != platform::FolderPlacement::offVolume &&
        !dialogs_.askYesNo(this, QString::fromUtf8(texts::kSaveOnScannedVolumeTitle), QString::fromStdString(question))) {
        resumeProgress();
        return;
    }

    // The pump before every entry can close or even destroy the window: the save then stops
    // between two files.
    const Presence window(this);
    SaveHooks hooks;
    hooks.beforeEntry = [] { QCoreApplication::processEvents(); };
    hooks.cancelled = [window] { return window.gone(); };
    hooks.progress = [this, window](const ProgressShare& share) {
        if (window.exists()) showProgress(share);
    };
    const SaveReport report = session_.saveChecked(held, hooks);
    if (window.gone()) return;
    showMessage(saveOutcomeMessage(report, driveLetter));
    if (window.exists()) resumeProgress();
}

void MainWindow::previewSelected() {
    // A list that was just cleared has no current item. Returning before the pump also keeps
    // a scan's clearing of the list free of nested events.
    if (foundFiles_.selectedIndex() < 0) return;
    // A selection made during the pump below is served by this run, which reads the index
    // after it; a second run nested inside would copy over the file being played.
    if (previewRunning_) return;
    previewRunning_ = true;
    preview_->closePlayer();
    const Presence window(this);
    QCoreApplication::processEvents();
    if (!window.exists()) return;
    previewRunning_ = false;
    if (window.gone()) return;
    if (const std::optional<MessageText> problem = preview_->play(foundFiles_.selectedIndex())) showMessage(*problem);
}

void MainWindow::refreshPreviewArea() { preview_->refreshArea(); }

void MainWindow::stopPreview() { preview_->stop(); }

// The first 5 MiB from the current entry's start sector, whatever the entry's length, into a
// file named in the sample dialog.
void MainWindow::exportSample() {
    const Presence window(this);
    QCoreApplication::processEvents();
    if (window.gone()) return;
    const DriveLetter driveLetter = session_.driveLetter();
    const SampleResult result =
        session_.exportSample(foundFiles_.selectedIndex(), [this, window](const std::string& proposedName) {
            const std::optional<QString> chosen =
                dialogs_.chooseSaveFile(this, QString::fromStdString(proposedName),
                                        QString::fromUtf8(texts::kSampleFilterCaption) + QStringLiteral(" (*.AVI *.avi)"), QString::fromUtf8(texts::kSampleSuffix));
            // A window destroyed meanwhile wants nothing written any more.
            if (!chosen || !window.exists()) return std::optional<std::filesystem::path>();
            return std::optional<std::filesystem::path>(pathFromQString(*chosen));
        });
    if (!window.exists() || result.outcome == SampleResult::Outcome::noEntry) return;
    if (result.outcome == SampleResult::Outcome::driveFailed) showError(sampleDriveMessage(driveLetter));
    if (result.outcome == SampleResult::Outcome::writeFailed)
        showMessage({MessageText::Icon::warning, texts::kWarningTitle,
                     sampleWriteFailedMessage(result.file, result.problem)});
    if (!window.exists()) return;
    activateWindow();
    setFocus();
}

void MainWindow::exitProgram() { ExitSequence(dialogs_, services_).run(this); }

void MainWindow::checkAll(bool checked) { foundFiles_.setAllChecked(checked); }

void MainWindow::done(int result) {
    closing_ = true;
    session_.stop();
    // Hiding the window takes the preview area off the screen; the player must have let go
    // of it before that, or ending it can wait for ever on a window that is no longer shown.
    preview_->shutdown();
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

void MainWindow::showError(const std::string& text) {
    showMessage({MessageText::Icon::error, texts::kErrorTitle, text});
}

}  // namespace vantrel::shell
