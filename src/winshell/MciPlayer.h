#pragma once
// The preview's player: MCI's AVI device, which every Windows has (winmm and the system's
// video decoders). Named by its device type, it opens the preview file although the file has
// no extension, and draws into a child window of its own inside the window it is given.
// One file at a time, under one alias.

#include <filesystem>
#include <string>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace vantrel::winshell {

class MciPlayer {
public:
    MciPlayer() = default;
    ~MciPlayer() { close(); }
    MciPlayer(const MciPlayer&) = delete;
    MciPlayer& operator=(const MciPlayer&) = delete;

    // Opens the file into the video window, fitted to it with its proportions kept, and
    // plays it from the start. False, with the device's reason in lastError(), when the file
    // cannot be opened or played; nothing is left open then.
    bool play(const std::filesystem::path& file, HWND videoWindow);
    void stop();
    // Stops and releases the file.
    void close();
    bool isOpen() const { return open_; }
    // The device's own window, a child of the video window; null when nothing is open.
    HWND deviceWindow() const;
    const std::wstring& lastError() const { return lastError_; }

private:
    bool send(const std::wstring& command, std::wstring* answer = nullptr);

    bool open_ = false;
    std::wstring lastError_;
};

}  // namespace vantrel::winshell
