// The Scan button's handler. Its caption is the scan's state: "扫描" at rest, "停止" while a
// scan runs. The scan pumps events, so a second click runs this handler again inside the
// first one; that nested run only stops the scan and returns.

#include <QComboBox>
#include <QCoreApplication>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>

#include "carve/AviCarver.h"
#include "carve/ThrottledPump.h"
#include "shell/MainWindow.h"
#include "shell/ScanMessages.h"
#include "shell/ShellTexts.h"

namespace vantrel::shell {

void MainWindow::toggleScan() {
    ScanState& state = module_.scanState;
    if (scanButton_->text() == QString::fromUtf8(texts::kStopCaption)) {
        stopScan();
        return;
    }
    // The caption already reads "扫描" while a stopped scan unwinds; a scan started now would
    // run nested inside it, over the same list and position.
    if (scanRunning_) return;

    const std::string driveLetter = state.driveLetter;
    if (driveLetter.empty()) {
        dialogs_.reportError(this, QString::fromUtf8(texts::kErrorTitle), QString::fromUtf8(texts::kNoDrive));
        return;
    }
    // A volume that cannot be opened would scan as empty and end in "扫描完成"; the list the
    // user has stays as it is.
    if (!module_.reader.canOpen(driveLetter)) {
        dialogs_.reportError(this, QString::fromUtf8(texts::kErrorTitle),
                             QString::fromStdString(unreadableDriveMessage(driveLetter)));
        return;
    }

    beginScan(state);
    foundFiles_.clearAll();
    driveSelector_->setEnabled(false);
    scanButton_->setText(QString::fromUtf8(texts::kStopCaption));
    scanRunning_ = true;

    // The window may be closed, or even destroyed, inside the pump: from then on the scan only
    // stops, and nothing below touches a control.
    const QPointer<MainWindow> window(this);
    ThrottledPump pump(
        [window, &state] {
            QCoreApplication::processEvents();
            if ((!window || window->windowClosing()) && !state.stopRequested) requestStop(state);
        },
        options_.pumpInterval, options_.pumpCallsPerClockCheck);
    const ScanTotals totals = module_.carver.run(state, foundFiles_, pump);
    if (!window) return;
    if (closing_) {
        scanRunning_ = false;
        return;
    }

    foundFiles_.setAllChecked(true);
    if (!totals.volumeOpened) {
        dialogs_.reportError(this, QString::fromUtf8(texts::kErrorTitle),
                             QString::fromStdString(driveLostMessage(driveLetter)));
    } else {
        dialogs_.inform(this, QString::fromUtf8(texts::kDoneTitle),
                        QString::fromStdString(scanDoneMessage(totals)));
    }
    if (!window) return;
    driveSelector_->setEnabled(true);
    scanButton_->setText(QString::fromUtf8(texts::kScanCaption));
    scanRunning_ = false;
}

// The nested run of a second click: the scan ends at its next sector test, and the running
// scan's own finish then shows the one completion message.
void MainWindow::stopScan() {
    requestStop(module_.scanState);
    driveSelector_->setEnabled(true);
    progressBar_->setValue(100);
    scanButton_->setText(QString::fromUtf8(texts::kScanCaption));
    foundFiles_.setAllChecked(true);
}

}  // namespace vantrel::shell
