// The preview: a change of the file tree's current item copies that entry into the preview
// file and plays it in the preview area; moving the window repaints the area; the window's
// end stops and closes the player.
//
// The copy is deleted when the player lets go of it (the next preview, the window's end),
// not right after the file is handed over: mpv opens it on its own thread some time after
// loadfile, and a file deleted before that would not play.

#include <chrono>
#include <thread>

#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QTimer>

#include "output/EntryCopier.h"
#include "output/PreviewCopy.h"
#include "shell/MainWindow.h"
#include "shell/ShellTexts.h"

namespace vantrel::shell {
namespace {

void sleepMs(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

}  // namespace

void MainWindow::closePlayer() {
    services_.player().close();
    if (!previewFileInUse_) return;
    std::error_code ignored;
    std::filesystem::remove(*previewFileInUse_, ignored);
    previewFileInUse_.reset();
}

void MainWindow::previewSelected() {
    // A list that was just cleared has no current item: what plays may go on. Returning
    // before the pump also keeps a scan's clearing of the list free of nested events.
    if (foundFiles_.selectedIndex() < 0) return;
    // A selection made during the pump below is served by this run, which reads the index
    // after it; a second run nested inside would copy over the file being played.
    if (previewRunning_) return;
    previewRunning_ = true;
    closePlayer();
    const QPointer<MainWindow> window(this);
    QCoreApplication::processEvents();
    if (!window) return;
    previewRunning_ = false;
    if (closing_) return;

    const std::int32_t index = foundFiles_.selectedIndex();
    if (index < 0) return;
    const std::string driveLetter = module_.scanState.driveLetter;
    const std::filesystem::path previewFile = previewFilePath();
    if (services_.folderOnScannedVolume(previewFile.parent_path(), driveLetter)) {
        dialogs_.warn(this, QString::fromUtf8(texts::kWarningTitle),
                      QString::fromStdString(previewOnScannedVolumeMessage(previewFile, driveLetter)));
        return;
    }
    const CopyResult copy = copyEntryToFile(module_.reader, driveLetter, foundFiles_.entryStart(index),
                                            foundFiles_.entryLength(index), previewFile);
    if (!copy.ok()) {
        const bool driveError = copy.outcome == CopyOutcome::cannotOpenVolume;
        const QString text = QString::fromStdString(previewCopyFailedMessage(copy, previewFile, driveLetter));
        if (driveError)
            dialogs_.reportError(this, QString::fromUtf8(texts::kErrorTitle), text);
        else
            dialogs_.warn(this, QString::fromUtf8(texts::kWarningTitle), text);
        return;
    }
    // A taken name (a leftover, or someone else's file in the shared folder) is never
    // replaced: the copy may have gone under the next free name.
    previewFileInUse_ = copy.savedPath;
    sleepMs(500);

    PreviewPlayer& player = services_.player();
    player.setVideoWindow(previewArea_->winId());
    if (!player.open(copy.savedPath)) {
        closePlayer();
        dialogs_.warn(this, QString::fromUtf8(texts::kWarningTitle), QString::fromStdString(playerUnavailableMessage()));
        return;
    }
    player.play();
}

void MainWindow::refreshPreviewArea() {
    // Ten repaints 10 ms apart, from a timer so that dragging the window stays smooth; a
    // move during the ten starts them again.
    previewRepaintsLeft_ = 10;
    previewRepaintTimer_->start();
}

void MainWindow::repaintPreviewAreaOnce() {
    if (previewRepaintsLeft_ <= 0) {
        previewRepaintTimer_->stop();
        return;
    }
    --previewRepaintsLeft_;
    previewArea_->repaint();
    if (previewRepaintsLeft_ == 0) previewRepaintTimer_->stop();
}

void MainWindow::stopPreview() {
    services_.player().stop();
    sleepMs(10);
    closePlayer();
    sleepMs(10);
}

}  // namespace vantrel::shell
