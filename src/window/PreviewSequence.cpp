#include "window/PreviewSequence.h"

#include "window/OutputMessages.h"
#include "window/WindowTexts.h"

namespace vantrel::window {
namespace {

MessageText copyProblem(const PreviewCopyResult& copy, DriveLetter driveLetter) {
    if (copy.outcome == PreviewCopyResult::Outcome::onScannedVolume)
        return {MessageText::Icon::warning, texts::kWarningTitle, previewOnScannedVolumeMessage(copy.file, driveLetter)};
    const bool driveError = copy.copy.outcome == CopyOutcome::cannotOpenVolume;
    return {driveError ? MessageText::Icon::error : MessageText::Icon::warning,
            driveError ? texts::kErrorTitle : texts::kWarningTitle,
            previewCopyFailedMessage(copy.copy, copy.file, driveLetter)};
}

}  // namespace

PreviewSequence::PreviewSequence(RecoverySession& session, WindowFace& face, Sleep sleep)
    : session_(session), face_(face), sleep_(std::move(sleep)) {}

std::optional<MessageText> PreviewSequence::play(std::int32_t entry) {
    if (shutDown_) return std::nullopt;
    const PreviewCopyResult copy = session_.previewCopy(entry);
    if (copy.outcome == PreviewCopyResult::Outcome::noEntry) return std::nullopt;
    if (copy.outcome != PreviewCopyResult::Outcome::copied) return copyProblem(copy, session_.driveLetter());
    fileInUse_ = copy.file;
    sleep_(std::chrono::milliseconds(500));

    PreviewPlayer& player = face_.player();
    player.setVideoWindow(face_.previewAreaWindow());
    if (!player.open(copy.file)) {
        closePlayer();
        return MessageText{MessageText::Icon::warning, texts::kWarningTitle, playerUnavailableMessage()};
    }
    player.play();
    return std::nullopt;
}

void PreviewSequence::closePlayer() {
    face_.player().close();
    if (!fileInUse_) return;
    std::error_code ignored;
    std::filesystem::remove(*fileInUse_, ignored);
    fileInUse_.reset();
}

void PreviewSequence::clear() {
    if (shutDown_ || !fileInUse_) return;
    closePlayer();
    face_.repaintPreviewArea(1, std::chrono::milliseconds(0));
}

void PreviewSequence::stop() {
    face_.player().stop();
    sleep_(std::chrono::milliseconds(10));
    closePlayer();
    sleep_(std::chrono::milliseconds(10));
}

void PreviewSequence::shutdown() {
    if (shutDown_) return;
    shutDown_ = true;
    stop();
    face_.player().shutdown();
}

}  // namespace vantrel::window
