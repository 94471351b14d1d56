#pragma once
// The preview's player on Windows: MCI's AVI device (winmm and the system's video
// decoders, which every Windows has; nothing of ours beside the library). Named by its
// device type, it opens the preview file although the file has no extension, and draws into
// a child window of its own inside the window it is given, fitted with its proportions.
// One file at a time, under one alias.

#include <filesystem>
#include <optional>
#include <string>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "window/PreviewPlayer.h"

namespace vantrel::winshell {

class MciPlayer final : public window::PreviewPlayer {
public:
    MciPlayer() = default;
    ~MciPlayer() override { close(); }
    MciPlayer(const MciPlayer&) = delete;
    MciPlayer& operator=(const MciPlayer&) = delete;

    void setVideoWindow(window::NativeWindowHandle window) override;
    bool open(const std::filesystem::path& file) override;
    void play() override;
    void stop() override;
    void close() override;
    void shutdown() override;
    std::string fileFormat() const override;
    std::optional<double> durationSeconds() const override;
    bool isPlaying() const override;

    // The device's reason for the last command that failed.
    const std::wstring& lastError() const { return lastError_; }

private:
    bool send(const std::wstring& command, std::wstring* answer = nullptr) const;
    void fitIntoVideoWindow();

    HWND videoWindow_ = nullptr;
    bool open_ = false;
    bool shutDown_ = false;
    mutable std::wstring lastError_;
};

}  // namespace vantrel::winshell
