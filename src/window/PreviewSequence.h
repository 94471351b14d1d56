#pragma once
// The preview's own steps: an entry copied whole into the preview file (by the session) and
// played by the face's player in the preview area; the player stopped when the list is
// cleared and released when the window goes.
//
// The copy is deleted when the player lets go of it (the next preview, a cleared list, the
// window's end), not right after the file is handed over: a player opens the file on its
// own thread some time after it was given it, and a file deleted before that would not play.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "session/RecoverySession.h"
#include "window/MessageText.h"
#include "window/WindowFace.h"

namespace vantrel::window {

class PreviewSequence {
public:
    using Sleep = std::function<void(std::chrono::milliseconds)>;

    PreviewSequence(RecoverySession& session, WindowFace& face, Sleep sleep);

    // Copies the entry and plays it. Returns the message to show when it could not be played
    // (the copy refused or failed, the player could not start); nothing otherwise.
    std::optional<MessageText> play(std::int32_t entry);
    // Ends playback and deletes the copy the player held.
    void closePlayer();
    // The list was cleared: nothing listed plays any more, and the placeholder shows again.
    void clear();
    // Stop, then close the player (stopPreview).
    void stop();
    // stop(), then releases the player for good. Must run while the preview area is still a
    // window on screen. Later calls do nothing, and no later play() plays.
    void shutdown();
    bool isShutDown() const { return shutDown_; }

private:
    RecoverySession& session_;
    WindowFace& face_;
    Sleep sleep_;
    bool shutDown_ = false;
    // The preview copy the player was given; deleted when the player lets go of it.
    std::optional<std::filesystem::path> fileInUse_;
};

}  // namespace vantrel::window
