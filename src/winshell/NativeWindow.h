#pragma once
// The main window on Windows: the Windows common controls at the layout's places, a thin
// face over the recovery session like the Qt window on Linux. zerava makes one per call and
// runs it modally (run); it keeps nothing of its own between windows.
//
// Everything runs on the thread that called zerava. The scan and the save pump messages
// inside their loops, so handlers nest: a second Scan click, a timer tick, Esc or the close
// box run inside them. A close that arrives inside a handler takes the window off the screen
// at once and destroys it when the outermost handler has unwound, so no handler ever finds
// its controls gone under it.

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

#include "carve/FoundFileList.h"
#include "carve/ProgressArithmetic.h"
#include "session/RecoverySession.h"
#include "shell/OutputMessages.h"
#include "winshell/FileTreeView.h"
#include "winshell/MciPlayer.h"
#include "winshell/NativeControls.h"
#include "winshell/NativeDialogs.h"
#include "winshell/NativeMenus.h"

namespace vantrel::winshell {

struct NativeWindowOptions {
    // How often the scan's pump may dispatch messages, and how many of its calls pass
    // between two looks at the clock.
    std::chrono::microseconds pumpInterval = std::chrono::milliseconds(5);
    std::uint32_t pumpCallsPerClockCheck = 256;
    // Executable name the exit command ends first; empty ends nothing.
    std::string companionImage;
    // Write "window shown: <drives>" on standard output and close as soon as it is shown.
    bool closeWhenShown = false;
};

class NativeWindow {
public:
    static constexpr UINT kProgressTickMs = 200;

    NativeWindow(RecoverySession& session, NativeDialogs& dialogs, NativeWindowOptions options);
    ~NativeWindow();
    NativeWindow(const NativeWindow&) = delete;
    NativeWindow& operator=(const NativeWindow&) = delete;

    // Registers the window classes; false when the system refuses them.
    static bool registerClasses(HINSTANCE instance);

    // Makes the window and its controls (the created event selects the drive), shows it
    // centred on the screen and dispatches messages until it has been destroyed. Other
    // windows of the thread are disabled meanwhile, as for a modal dialog.
    void run();

    // The handlers.
    void toggleScan();
    void selectDrive();
    void onTick();
    void saveChecked();
    void previewSelected();
    void refreshPreviewArea();
    void stopPreview();
    void exportSample();
    void exitProgram();
    void checkAll(bool checked);

private:
    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK previewAreaProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handleNotify(const NMHDR& header, LPARAM lParam);
    void handleCommand(int id, int code);
    void create();
    void fillDriveSelector();

    // Runs the window's share of one message: accelerators, dialog keys (Tab, Esc), then the
    // ordinary dispatch.
    void dispatch(MSG& message);
    // Dispatches what is pending, without waiting.
    void pumpPendingMessages();
    // Esc, the close box: ask any scan to stop, let the player go, and destroy the window
    // now or, inside a handler, once that has unwound.
    void requestClose();
    bool closing() const { return closing_ || !window_; }

    DriveLetter selectedDriveLetter() const;
    void stopScan();
    void showScanRunning(bool running);
    void showProgress(const ProgressView& view);
    void showMessage(const shell::MessageText& message);
    void showError(const std::string& text);
    void showSelectedVerdict();
    void closePlayer();
    void openLink(const std::string& address);
    void openAbout();

    RecoverySession& session_;
    NativeDialogs& dialogs_;
    NativeWindowOptions options_;
    FoundFileList foundFiles_;
    std::optional<ListAttachment> listAttachment_;

    HWND window_ = nullptr;
    WindowFonts fonts_;
    WindowMenus menus_;
    NativeControls controls_;
    std::unique_ptr<FileTreeView> treeView_;
    MciPlayer player_;
    std::optional<std::filesystem::path> previewFileInUse_;

    int dispatchDepth_ = 0;  // window messages being handled, nested
    bool closing_ = false;
    bool closeDeferred_ = false;
    bool playerShutDown_ = false;
    bool previewRunning_ = false;
    int repaintsLeft_ = 0;
};

}  // namespace vantrel::winshell
