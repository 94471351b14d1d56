#pragma once
// The main window on Windows: the Windows common controls at the layout's places, one face
// of the window's handlers (window/WindowHandlers.h), as the Qt window is on Linux. It makes
// the controls, shows what the handlers tell it and passes every user action on to them;
// it has no handler logic of its own. zerava makes one per call and runs it modally (run).
//
// Everything runs on the thread that called zerava. The handlers pump messages through
// processPendingEvents, so they nest; a close asked for inside one waits, hidden, until the
// handlers have unwound (WindowHandlers decides when; closeWindow carries it out).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <commctrl.h>

#include "session/RecoverySession.h"
#include "window/WindowFace.h"
#include "window/WindowHandlers.h"
#include "winshell/FileTreeView.h"
#include "winshell/MciPlayer.h"
#include "winshell/NativeControls.h"
#include "winshell/NativeDialogs.h"
#include "winshell/NativeMenus.h"

namespace vantrel::winshell {

struct NativeWindowOptions {
    window::HandlerOptions handlers = window::HandlerOptions::fromBuildSettings();
    // Write "window shown: <drives>" on standard output and close as soon as it is shown.
    bool closeWhenShown = false;
};

class NativeWindow final : public window::WindowFace {
public:
    NativeWindow(RecoverySession& session, NativeDialogs& dialogs, NativeWindowOptions options);
    ~NativeWindow() override;
    NativeWindow(const NativeWindow&) = delete;
    NativeWindow& operator=(const NativeWindow&) = delete;

    // Registers the window classes; false when the system refuses them.
    static bool registerClasses(HINSTANCE instance);

    // Makes the window and its controls (then the handlers' created event), shows it centred
    // on the screen and dispatches messages until it has been destroyed. Other windows of
    // the thread are disabled meanwhile, as for a modal dialog.
    void run();

    // WindowFace.
    DriveLetter selectedDriveLetter() const override;
    void setDriveSelectorEnabled(bool enabled) override;
    void setScanCaption(const std::string& caption) override;
    void showProgress(int barPosition, const std::string& label) override;
    void startProgressTimer(std::chrono::milliseconds period) override;
    void stopProgressTimer() override;
    void treeCleared() override;
    void treeRowsAdded(std::int32_t firstIndex, std::int32_t count) override;
    void treeChecksChanged() override;
    void treeRowChanged(std::int32_t index) override;
    void highlightTreeRow(std::int32_t index) override;
    void showEntryVerdict(const std::string& summary, const std::string& details) override;
    std::optional<std::filesystem::path> chooseFolder(const std::string& prompt) override;
    std::optional<std::filesystem::path> chooseSampleFile(const window::SampleDialogRequest& request) override;
    void showMessage(const window::MessageText& message) override;
    bool askYesNo(const std::string& title, const std::string& question) override;
    window::NativeWindowHandle previewAreaWindow() override;
    void repaintPreviewArea(int times, std::chrono::milliseconds apart) override;
    window::PreviewPlayer& player() override { return player_; }
    void processPendingEvents() override;
    void closeWindow() override;
    void destroyWindowAndEndProcess(int exitCode) override;
    void takeFocus() override;
    void ringBell() override;
    bool openAddress(const std::string& address) override;
    int terminateProcesses(const std::string& imageName) override;

private:
    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK previewAreaProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handleNotify(const NMHDR& header, LPARAM lParam);
    void handleCommand(int id, int code);
    void create();
    void fillDriveSelector();
    void reportShown();
    // One message: accelerators, the dialog keys (Tab, Esc, Enter), then the ordinary dispatch.
    void dispatch(MSG& message);

    RecoverySession& session_;
    NativeDialogs& dialogs_;
    NativeWindowOptions options_;

    HWND window_ = nullptr;
    WindowFonts fonts_;
    WindowMenus menus_;
    NativeControls controls_;
    MciPlayer player_;
    std::unique_ptr<window::WindowHandlers> handlers_;
    std::unique_ptr<FileTreeView> treeView_;
    int repaintsLeft_ = 0;
    bool destroying_ = false;
};

}  // namespace vantrel::winshell
