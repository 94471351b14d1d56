#pragma once
// Drives the real Windows window as a user does: vantrel.dll is loaded as the host loads
// it, zerava runs on a thread of its own (the window's thread, as the host's user-interface
// thread would be), and the test thread works the controls with the window messages the
// system sends for clicks (BM_CLICK, menu commands, tree selections) or with real input
// (SendInput: mouse clicks on a check box, Ctrl+A). The system's own dialogs are answered by
// finding them among the window thread's windows and pressing their buttons.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <commctrl.h>

namespace vantrel::testing {

class WindowDriver {
public:
    // Loads vantrel.dll from the test program's folder, attaches the images and opens the
    // window; fails the test when it does not appear.
    explicit WindowDriver(const std::vector<std::filesystem::path>& images);
    // Closes the window with its close box when it is still open and waits for zerava.
    ~WindowDriver();
    WindowDriver(const WindowDriver&) = delete;
    WindowDriver& operator=(const WindowDriver&) = delete;

    HWND window() const { return window_; }
    HWND control(int id) const { return GetDlgItem(window_, id); }
    std::wstring text(HWND control) const;
    // zerava has returned.
    bool finished() const { return WaitForSingleObject(thread_, 0) == WAIT_OBJECT_0; }
    bool waitFinished(std::chrono::milliseconds timeout) const;

    // A button clicked (BM_CLICK, posted: the handler may run long).
    void click(int buttonId) const;
    // A menu item chosen.
    void command(int commandId) const;
    // Ctrl plus a key, as real keyboard input to the window.
    void pressControlKey(WORD virtualKey) const;
    void pressKey(WORD virtualKey) const;
    // A real left click at a point of a control's client area.
    void clickAt(HWND control, POINT clientPoint) const;

    // The drive selector's rows.
    std::vector<std::wstring> driveCaptions() const;
    // Chooses the row whose caption holds part, as a user does in the selector; false when
    // there is none.
    bool chooseDrive(const std::wstring& part) const;
    // The file tree's items in order, with their check boxes.
    struct TreeRow {
        std::wstring name;
        bool checked = false;
        HTREEITEM item = nullptr;
    };
    std::vector<TreeRow> treeRows() const;
    // Makes the item the tree's current one, as a click on it does.
    void selectTreeItem(HTREEITEM item) const;
    // A real click on the item's name, as the user chooses a row.
    void clickTreeItem(HTREEITEM item) const;
    // A real click on the item's check box.
    void clickCheckBox(HTREEITEM item) const;

    // A dialog of the window's thread with that title, visible; waits up to timeout.
    HWND waitForDialog(const std::wstring& title, std::chrono::milliseconds timeout) const;
    // A dialog showing a static text that contains part.
    HWND waitForDialogShowing(const std::wstring& part, std::chrono::milliseconds timeout) const;
    // A message box's text.
    std::wstring messageText(HWND box) const;
    // Presses a dialog's button by its id (IDOK, IDYES, IDNO) and waits for the dialog to go.
    void press(HWND dialog, int buttonId) const;
    // Every visible dialog of the window's thread.
    std::vector<HWND> dialogs() const;

    // The window as the screen shows it, frame included, into a 24-bit BMP file.
    bool saveScreenshot(const std::filesystem::path& bmpFile) const;

    // Polls until the condition holds; false after timeout.
    static bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

private:
    static DWORD WINAPI runWindow(void* self);

    HMODULE library_ = nullptr;
    void (*zerava_)() = nullptr;
    HANDLE thread_ = nullptr;
    DWORD threadId_ = 0;
    HWND window_ = nullptr;
};

// The folder this test program lies in, where vantrel.dll and vantrel.exe are copied.
std::filesystem::path programFolder();

}  // namespace vantrel::testing
