#pragma once
// Stand-ins for the window's player, browser and process list that record what they were
// asked, so that tests see the order of the calls without playing or opening anything.

#include <filesystem>
#include <string>
#include <vector>

#include <QUrl>

#include "TempDir.h"
#include "shell/LinkOpener.h"
#include "window/PreviewPlayer.h"
#include "window/ProcessTerminator.h"
#include "shell/WindowCore.h"

namespace vantrel::shell::testing {

class FakePlayer final : public PreviewPlayer {
public:
    std::vector<std::string> calls;
    // The file's bytes when it was opened (the copy the player was given).
    std::vector<std::uint8_t> bytesAtOpen;
    std::filesystem::path openedFile;
    window::NativeWindowHandle videoWindow = 0;
    bool openSucceeds = true;

    void setVideoWindow(window::NativeWindowHandle window) override {
        calls.push_back("setVideoWindow");
        videoWindow = window;
    }
    bool open(const std::filesystem::path& file) override {
        calls.push_back("open");
        openedFile = file;
        bytesAtOpen = vantrel::testing::readWholeFile(file);
        return openSucceeds;
    }
    void play() override { calls.push_back("play"); }
    void stop() override { calls.push_back("stop"); }
    void close() override { calls.push_back("close"); }
    void shutdown() override { calls.push_back("shutdown"); }
    std::string fileFormat() const override { return {}; }
    std::optional<double> durationSeconds() const override { return std::nullopt; }
    bool isPlaying() const override { return false; }
};

class FakeLinks final : public LinkOpener {
public:
    std::vector<QUrl> opened;
    bool opens = true;
    bool openLink(const QUrl& address) override {
        opened.push_back(address);
        return opens;
    }
};

class FakeProcesses final : public ProcessTerminator {
public:
    std::vector<std::string> names;
    int terminateByImageName(const std::string& imageName) override {
        names.push_back(imageName);
        return 0;
    }
};

}  // namespace vantrel::shell::testing
