#include "shell/PreviewController.h"

#include <chrono>
#include <thread>

#include <QLabel>
#include <QTimer>

#include "window/WindowTexts.h"

namespace vantrel::shell {
namespace {

void sleepMs(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

MessageText copyProblem(const PreviewCopyResult& copy, DriveLetter driveLetter) {
    if (copy.outcome == PreviewCopyResult::Outcome::onScannedVolume)
        return {MessageText::Icon::warning, texts::kWarningTitle, previewOnScannedVolumeMessage(copy.file, driveLetter)};
    const bool driveError = copy.copy.outcome == CopyOutcome::cannotOpenVolume;
    return {driveError ? MessageText::Icon::error : MessageText::Icon::warning,
            driveError ? texts::kErrorTitle : texts::kWarningTitle,
            previewCopyFailedMessage(copy.copy, copy.file, driveLetter)};
}

}  // namespace

PreviewController::PreviewController(RecoverySession& session, PreviewPlayer& player, QLabel& previewArea,
                                     QObject* parent)
    : QObject(parent), session_(session), player_(player), previewArea_(previewArea), repaintTimer_(new QTimer(this)) {
    repaintTimer_->setInterval(10);
    connect(repaintTimer_, &QTimer::timeout, this, [this] { repaintOnce(); });
}

std::optional<MessageText> PreviewController::play(std::int32_t entry) {
    const PreviewCopyResult copy = session_.previewCopy(entry);
    if (copy.outcome == PreviewCopyResult::Outcome::noEntry) return std::nullopt;
    if (copy.outcome != PreviewCopyResult::Outcome::copied) return copyProblem(copy, session_.driveLetter());
    fileInUse_ = copy.file;
    sleepMs(500);

    player_.setVideoWindow(previewArea_.winId());
    if (!player_.open(copy.file)) {
        closePlayer();
        return MessageText{MessageText::Icon::warning, texts::kWarningTitle, playerUnavailableMessage()};
    }
    player_.play();
    return std::nullopt;
}

void PreviewController::closePlayer() {
    player_.close();
    if (!fileInUse_) return;
    std::error_code ignored;
    std::filesystem::remove(*fileInUse_, ignored);
    fileInUse_.reset();
}

void PreviewController::clear() {
    if (shutDown_ || !fileInUse_) return;
    closePlayer();
    previewArea_.update();
}

void PreviewController::refreshArea() {
    repaintsLeft_ = 10;
    repaintTimer_->start();
}

void PreviewController::repaintOnce() {
    if (repaintsLeft_ <= 0) {
        repaintTimer_->stop();
        return;
    }
    --repaintsLeft_;
    previewArea_.repaint();
    if (repaintsLeft_ == 0) repaintTimer_->stop();
}

void PreviewController::stop() {
    player_.stop();
    sleepMs(10);
    closePlayer();
    sleepMs(10);
}

void PreviewController::shutdown() {
    if (shutDown_) return;
    shutDown_ = true;
    stop();
    player_.shutdown();
}

}  // namespace vantrel::shell
