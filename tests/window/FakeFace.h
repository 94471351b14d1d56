#pragma once
// A window face without a window: it records what the handlers show and ask, answers the
// dialogs as a test sets them, and runs the test's scripted user actions when the handlers
// pump events, as a real window would run clicks queued while a handler works.

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "window/WindowFace.h"
#include "window/WindowHandlers.h"

namespace vantrel::window::testing {

class FakePlayer final : public PreviewPlayer {
public:
    std::vector<std::string> calls;
    std::filesystem::path openedFile;
    std::vector<std::uint8_t> bytesAtOpen;  // the copy as it was when the player got it
    NativeWindowHandle videoWindow = 0;
    bool openSucceeds = true;
    bool isShutDown = false;

    void setVideoWindow(NativeWindowHandle window) override;
    bool open(const std::filesystem::path& file) override;
    void play() override { calls.push_back("play"); }
    void stop() override { calls.push_back("stop"); }
    void close() override { calls.push_back("close"); }
    void shutdown() override;
    std::string fileFormat() const override { return {}; }
    std::optional<double> durationSeconds() const override { return std::nullopt; }
    bool isPlaying() const override { return false; }
};

class FakeFace final : public WindowFace {
public:
    static constexpr NativeWindowHandle kPreviewArea = 0x5150;

    // The handlers this face serves, once made (the actions below call them).
    WindowHandlers* handlers = nullptr;

    // The controls' state as the handlers left it.
    DriveLetter driveLetter{'C'};
    bool driveSelectorEnabled = true;
    std::string scanCaption = "扫描";
    int barPosition = 0;
    std::string percentLabel;
    std::optional<std::chrono::milliseconds> timerPeriod;  // running when set
    std::int32_t treeRows = 0;
    std::vector<std::pair<std::int32_t, std::int32_t>> rowBatches;  // (first, count) as told
    int checkRefreshes = 0;
    std::int32_t highlightedRow = -1;
    std::string verdictSummary;
    std::string verdictDetails;
    int repaints = 0;

    // Dialog answers, and what was shown.
    std::optional<std::filesystem::path> folderAnswer;
    std::optional<std::filesystem::path> sampleAnswer;
    bool yesAnswer = false;
    std::vector<SampleDialogRequest> sampleRequests;
    std::vector<MessageText> messages;
    std::vector<std::string> questions;
    std::vector<std::string> opened;  // addresses
    bool addressesOpen = true;
    std::vector<std::string> terminated;

    // Every call in order ("message", "question", "closeWindow", "destroy", "bell", ...).
    std::vector<std::string> calls;
    bool closed = false;
    bool busyWhenClosed = false;
    std::optional<int> exitCode;
    FakePlayer fakePlayer;

    // Actions run one per pump, in order, as events queued by the user; each runs inside
    // the handler that pumps.
    std::deque<std::function<void()>> atPumps;
    // Runs once inside the next modal dialog or message box, as events its own loop serves.
    std::function<void()> insideDialog;
    int pumps = 0;

    DriveLetter selectedDriveLetter() const override { return driveLetter; }
    void setDriveSelectorEnabled(bool enabled) override { driveSelectorEnabled = enabled; }
    void setScanCaption(const std::string& caption) override { scanCaption = caption; }
    void showProgress(int bar, const std::string& label) override;
    void startProgressTimer(std::chrono::milliseconds period) override { timerPeriod = period; }
    void stopProgressTimer() override { timerPeriod.reset(); }
    void treeCleared() override;
    void treeRowsAdded(std::int32_t firstIndex, std::int32_t count) override;
    void treeChecksChanged() override { ++checkRefreshes; }
    void treeRowChanged(std::int32_t) override {}
    void highlightTreeRow(std::int32_t index) override { highlightedRow = index; }
    void showEntryVerdict(const std::string& summary, const std::string& details) override;
    std::optional<std::filesystem::path> chooseFolder(const std::string& prompt) override;
    std::optional<std::filesystem::path> chooseSampleFile(const SampleDialogRequest& request) override;
    void showMessage(const MessageText& message) override;
    bool askYesNo(const std::string& title, const std::string& question) override;
    NativeWindowHandle previewAreaWindow() override { return kPreviewArea; }
    void repaintPreviewArea(int times, std::chrono::milliseconds) override { repaints += times; }
    PreviewPlayer& player() override { return fakePlayer; }
    void processPendingEvents() override;
    void closeWindow() override;
    void destroyWindowAndEndProcess(int code) override;
    void takeFocus() override { calls.push_back("focus"); }
    void ringBell() override { calls.push_back("bell"); }
    bool openAddress(const std::string& address) override;
    int terminateProcesses(const std::string& imageName) override;

    // The texts of the messages shown.
    std::vector<std::string> messageTexts() const;

private:
    void runInsideDialog();
};

}  // namespace vantrel::window::testing
