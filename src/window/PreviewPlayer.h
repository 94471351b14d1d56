#pragma once
// The media player of the preview: it renders a file into a native window given to it.
// Each face has its own (libmpv in the Qt window, the system's media services on Windows);
// tests stand in for it where no playback is needed.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace vantrel::window {

// A native window as the platform names it: an X11 window id, a Windows HWND.
using NativeWindowHandle = std::uintptr_t;

class PreviewPlayer {
public:
    virtual ~PreviewPlayer() = default;

    // The native window that receives the picture; takes effect for the next file opened.
    virtual void setVideoWindow(NativeWindowHandle window) = 0;
    // Opens the file, paused at its start; the format is recognised from the content (the
    // preview file has no extension). False when the player itself cannot run (the file's
    // own problems show later, not here).
    virtual bool open(const std::filesystem::path& file) = 0;
    virtual void play() = 0;
    // Pauses and rewinds; the file stays open.
    virtual void stop() = 0;
    // Ends playback and lets go of the file.
    virtual void close() = 0;
    // Releases the player for good. Must run while the video window still exists; later
    // calls of the other operations do nothing.
    virtual void shutdown() = 0;

    // What the player reports about the open file: the container format ("avi"), empty when
    // none is open or it is not recognised yet; the duration in seconds when known.
    virtual std::string fileFormat() const = 0;
    virtual std::optional<double> durationSeconds() const = 0;
    // A file is open, not paused and not at its end.
    virtual bool isPlaying() const = 0;
};

}  // namespace vantrel::window
