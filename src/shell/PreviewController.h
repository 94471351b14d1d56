#pragma once
// The preview: an entry copied whole into the preview file (by the session) and played by
// the player in the preview area; the area repainted after the window moved; the player
// stopped when the list is cleared and released when the window goes.
//
// The copy is deleted when the player lets go of it (the next preview, a cleared list, the
// window's end), not right after the file is handed over: mpv opens it on its own thread
// some time after loadfile, and a file deleted before that would not play.

#include <cstdint>
#include <filesystem>
#include <optional>

#include <QObject>

#include "session/RecoverySession.h"
#include "window/OutputMessages.h"
#include "window/PreviewPlayer.h"
#include "shell/WindowCore.h"

class QLabel;
class QTimer;

namespace vantrel::shell {

class PreviewController final : public QObject {
public:
    PreviewController(RecoverySession& session, PreviewPlayer& player, QLabel& previewArea, QObject* parent);

    // Copies the entry and plays it. Returns the message to show when it could not be played
    // (the copy refused or failed, the player could not start); nothing otherwise.
    std::optional<MessageText> play(std::int32_t entry);
    // Ends playback and deletes the copy the player held.
    void closePlayer();
    // The list was cleared: nothing listed plays any more, and the placeholder shows again.
    void clear();
    // Ten repaints of the area, 10 ms apart, from a timer so that dragging the window stays
    // smooth; a move during the ten starts them again.
    void refreshArea();
    // Stop, then close the player (stopPreview).
    void stop();
    // stop(), then releases the player for good. Must run while the preview area is still a
    // window on screen: a player left drawing into a window that was taken away may never
    // finish shutting down. Later calls do nothing.
    void shutdown();

private:
    void repaintOnce();

    RecoverySession& session_;
    PreviewPlayer& player_;
    QLabel& previewArea_;
    QTimer* repaintTimer_;
    int repaintsLeft_ = 0;
    bool shutDown_ = false;
    // The preview copy the player was given; deleted when the player lets go of it.
    std::optional<std::filesystem::path> fileInUse_;
};

}  // namespace vantrel::shell
