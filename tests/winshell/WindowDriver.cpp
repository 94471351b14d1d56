/*
 * Starts the window on its own thread, finds it by class name and then works it from the test
 * thread. Clicks and commands are posted, so a handler that runs long or opens a dialog does not
 * block the test; reads of texts, rows and states wait for the window's thread to answer. Because
 * posted work finishes later, the methods that need its result poll through waitUntil. The
 * constructor must have found window_ before the other methods can reach a control, and the
 * destructor dismisses open dialogs before it closes the window and waits for the thread.
 */
#include "WindowDriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <thread>

namespace vantrel::testing {
namespace {

constexpr const wchar_t* kMainWindowClass = L"VantrelMainWindow";

using AttachImage = int (*)(const char*, char*, std::size_t);

// A class name longer than 63 characters would be cut; the names compared in this code are far
// shorter.
std::wstring classOf(HWND window) {
    wchar_t name[64] = L"";
    GetClassNameW(window, name, 64);
    return name;
}

std::wstring windowTextOf(HWND window) {
    // One extra character makes room for the terminating null that GetWindowTextW writes. The
    // second resize drops it again and also copes with a text that became shorter between the two
    // calls.
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

// Taken by value because SendInput wants a writable array. One call inserts the whole sequence, so
// no other input can slip in between a press and its release.
void sendInputs(std::vector<INPUT> inputs) {
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

INPUT keyInput(WORD key, bool up) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    return input;
}

}  // namespace

std::filesystem::path programFolder() {
    // A null module means the running program itself, so the result does not depend on the current
    // directory.
    wchar_t path[MAX_PATH] = L"";
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return std::filesystem::path(path).parent_path();
}

// A constructor cannot use ASSERT, so failures are recorded with ADD_FAILURE. An early return
// leaves thread_ null, which tells the destructor that there is nothing to close.
WindowDriver::WindowDriver(const std::vector<std::filesystem::path>& images) {
    library_ = LoadLibraryW((programFolder() / L"vantrel.dll").c_str());
    if (!library_) {
        ADD_FAILURE() << "vantrel.dll cannot be loaded: error " << GetLastError();
        return;
    }
    zerava_ = reinterpret_cast<void (*)()>(reinterpret_cast<void*>(GetProcAddress(library_, "zerava")));
    auto attach = reinterpret_cast<AttachImage>(reinterpret_cast<void*>(GetProcAddress(library_, "vantrel_attach_image")));
    if (!zerava_ || !attach) {
        ADD_FAILURE() << "vantrel.dll lacks its entry points";
        return;
    }
    // The device table is the process's: an image stays attached for the later windows too.
    static std::vector<std::filesystem::path> attached;
    // The images are attached before the window's thread starts, so the drive selector can list
    // them from the beginning.
    for (const std::filesystem::path& image : images) {
        if (std::find(attached.begin(), attached.end(), image) != attached.end()) continue;
        attached.push_back(image);
        char error[512] = "";
        if (attach(image.string().c_str(), error, sizeof error) != 0) ADD_FAILURE() << error;
    }
    thread_ = CreateThread(nullptr, 0, runWindow, this, 0, &threadId_);
    const bool shown = waitUntil(
        [this] {
            // The callback has no captures, as a Windows callback must be a plain function, so the
            // driver's address travels in the LPARAM. Returning FALSE ends the search at the first
            // match.
            EnumThreadWindows(
                threadId_,
                [](HWND candidate, LPARAM self) -> BOOL {
                    // Visibility is required too: a window that exists but is not yet shown makes
                    // the poll go round again.
                    if (classOf(candidate) != kMainWindowClass || !IsWindowVisible(candidate)) return TRUE;
                    reinterpret_cast<WindowDriver*>(self)->window_ = candidate;
                    return FALSE;
                },
                reinterpret_cast<LPARAM>(this));
            return window_ != nullptr;
        },
        std::chrono::seconds(30));
    if (!shown) ADD_FAILURE() << "the window did not appear";
}

WindowDriver::~WindowDriver() {
    if (thread_) {
        if (!finished()) {
            // Whatever dialog is still up goes first, then the window by its close box.
            for (HWND dialog : dialogs()) PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
            if (IsWindow(window_)) PostMessageW(window_, WM_CLOSE, 0, 0);
        }
        // A window that a test has closed already passes here at once, since the handle of an
        // ended thread stays signalled.
        if (!waitFinished(std::chrono::seconds(30))) ADD_FAILURE() << "zerava did not return after the close";
        CloseHandle(thread_);
    }
    // The library stays loaded, as the host keeps it: the module state lives until the end.
}

// The thread ends when zerava returns, and that end is what finished and waitFinished watch for.
DWORD WINAPI WindowDriver::runWindow(void* self) {
    static_cast<WindowDriver*>(self)->zerava_();
    return 0;
}

bool WindowDriver::waitFinished(std::chrono::milliseconds timeout) const {
    return WaitForSingleObject(thread_, static_cast<DWORD>(timeout.count())) == WAIT_OBJECT_0;
}

bool WindowDriver::waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // The condition is tested before the deadline, so it runs at least once even with a zero
        // timeout, and a change during the last sleep still counts.
        if (condition()) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::wstring WindowDriver::text(HWND control) const { return windowTextOf(control); }

void WindowDriver::click(int buttonId) const { PostMessageW(control(buttonId), BM_CLICK, 0, 0); }

// A zero in the high word is what marks WM_COMMAND as a menu choice.
void WindowDriver::command(int commandId) const { PostMessageW(window_, WM_COMMAND, MAKEWPARAM(commandId, 0), 0); }

void WindowDriver::pressControlKey(WORD virtualKey) const {
    // Real keyboard input goes to the foreground window, so the window is brought there first. The
    // key is released before Ctrl, and Ctrl must come up or it would stay held for later input.
    SetForegroundWindow(window_);
    sendInputs({keyInput(VK_CONTROL, false), keyInput(virtualKey, false), keyInput(virtualKey, true),
                keyInput(VK_CONTROL, true)});
}

void WindowDriver::pressKey(WORD virtualKey) const {
    SetForegroundWindow(window_);
    sendInputs({keyInput(virtualKey, false), keyInput(virtualKey, true)});
}

void WindowDriver::clickAt(HWND target, POINT clientPoint) const {
    SetForegroundWindow(window_);
    // clientPoint is the method's own copy and is turned into screen coordinates in place, as
    // SetCursorPos expects them.
    ClientToScreen(target, &clientPoint);
    SetCursorPos(clientPoint.x, clientPoint.y);
    // The pause lets the window take in the cursor's move before the button goes down.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    INPUT down{};
    down.type = INPUT_MOUSE;
    down.mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    INPUT up = down;
    up.mi.dwFlags = MOUSEEVENTF_LEFTUP;
    sendInputs({down, up});
}

std::vector<std::wstring> WindowDriver::driveCaptions() const {
    HWND selector = control(1001);
    std::vector<std::wstring> captions;
    const LRESULT count = SendMessageW(selector, CB_GETCOUNT, 0, 0);
    for (LRESULT row = 0; row < count; ++row) {
        // CB_GETLBTEXTLEN does not count the terminating null, hence the extra character;
        // CB_GETLBTEXT returns the length without it, and the resize cuts it off.
        std::wstring caption(static_cast<std::size_t>(SendMessageW(selector, CB_GETLBTEXTLEN, row, 0)) + 1, L'\0');
        caption.resize(static_cast<std::size_t>(
            SendMessageW(selector, CB_GETLBTEXT, row, reinterpret_cast<LPARAM>(caption.data()))));
        captions.push_back(caption);
    }
    return captions;
}

bool WindowDriver::chooseDrive(const std::wstring& part) const {
    const std::vector<std::wstring> captions = driveCaptions();
    for (std::size_t row = 0; row < captions.size(); ++row) {
        if (captions[row].find(part) == std::wstring::npos) continue;
        HWND selector = control(1001);
        // CB_SETCURSEL changes the row without notifying the parent, so the window would not learn
        // of the choice without the message posted next. The first caption that contains part
        // wins.
        SendMessageW(selector, CB_SETCURSEL, row, 0);
        // What the selector tells its window when the user picks a row.
        PostMessageW(window_, WM_COMMAND, MAKEWPARAM(1001, CBN_SELCHANGE), reinterpret_cast<LPARAM>(selector));
        return true;
    }
    return false;
}

std::vector<WindowDriver::TreeRow> WindowDriver::treeRows() const {
    HWND tree = control(1006);
    std::vector<TreeRow> rows;
    // Walks the top level only: items nested under a row would not be listed.
    for (HTREEITEM item = TreeView_GetRoot(tree); item; item = TreeView_GetNextSibling(tree, item)) {
        wchar_t name[256] = L"";
        TVITEMW read{};
        read.mask = TVIF_TEXT | TVIF_STATE | TVIF_HANDLE;
        read.hItem = item;
        read.pszText = name;
        read.cchTextMax = 256;
        read.stateMask = TVIS_STATEIMAGEMASK;
        TreeView_GetItem(tree, &read);
        // The state image's number sits in bits 12 to 15. With tree check boxes, 1 is unchecked
        // and 2 is checked, so a state of 0x2000 shifted by 12 gives 2.
        rows.push_back({name, (read.state >> 12) == 2, item});
    }
    return rows;
}

void WindowDriver::selectTreeItem(HTREEITEM item) const {
    // Posted, so the selection has not changed yet when this returns; callers wait for its effect.
    PostMessageW(control(1006), TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item));
}

void WindowDriver::clickTreeItem(HTREEITEM item) const {
    HWND tree = control(1006);
    RECT textRect{};
    // TRUE asks for the rectangle of the text alone, so the middle of it lies on the name and not
    // on the box or the picture.
    TreeView_GetItemRect(tree, item, &textRect, TRUE);
    clickAt(tree, {(textRect.left + textRect.right) / 2, (textRect.top + textRect.bottom) / 2});
}

void WindowDriver::clickCheckBox(HTREEITEM item) const {
    HWND tree = control(1006);
    RECT textRect{};
    TreeView_GetItemRect(tree, item, &textRect, TRUE);
    // The check box comes first in the row, then the picture (16 pixels), then the text.
    HIMAGELIST states = TreeView_GetImageList(tree, TVSIL_STATE);
    // 16 by 16 is assumed when the tree has no state image list.
    int stateWidth = 16, stateHeight = 16;
    if (states) ImageList_GetIconSize(states, &stateWidth, &stateHeight);
    // With the text starting at x = 60 and a box 16 wide, the click lands at 60 - 16 - 8 - 1 = 35,
    // near the middle of a box spanning 28 to 43.
    const POINT box{textRect.left - 16 - stateWidth / 2 - 1, (textRect.top + textRect.bottom) / 2};
    clickAt(tree, box);
}

std::vector<HWND> WindowDriver::dialogs() const {
    std::vector<HWND> found;
    EnumThreadWindows(
        threadId_,
        [](HWND candidate, LPARAM list) -> BOOL {
            // #32770 is the system's window class for dialogs, message boxes included.
            if (classOf(candidate) == L"#32770" && IsWindowVisible(candidate))
                reinterpret_cast<std::vector<HWND>*>(list)->push_back(candidate);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// The title must match in full. On a timeout the result is null, which is why the return value of
// waitUntil is not needed.
HWND WindowDriver::waitForDialog(const std::wstring& title, std::chrono::milliseconds timeout) const {
    HWND found = nullptr;
    waitUntil(
        [&] {
            for (HWND dialog : dialogs())
                if (windowTextOf(dialog) == title) found = dialog;
            return found != nullptr;
        },
        timeout);
    return found;
}

HWND WindowDriver::waitForDialogShowing(const std::wstring& part, std::chrono::milliseconds timeout) const {
    HWND found = nullptr;
    waitUntil(
        [&] {
            for (HWND dialog : dialogs()) {
                // Looks through the dialog's direct children only; a text nested deeper is not
                // found.
                for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
                    if (classOf(child) == L"Static" && windowTextOf(child).find(part) != std::wstring::npos)
                        found = dialog;
            }
            return found != nullptr;
        },
        timeout);
    return found;
}

std::wstring WindowDriver::messageText(HWND box) const {
    // A message box shows its text in the static control of id 0xFFFF.
    return windowTextOf(GetDlgItem(box, 0xFFFF));
}

void WindowDriver::press(HWND dialog, int buttonId) const {
    // A dialog without a child of that id gets the WM_COMMAND that such a button would have sent.
    HWND button = GetDlgItem(dialog, buttonId);
    if (button)
        PostMessageW(button, BM_CLICK, 0, 0);
    else
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(buttonId, BN_CLICKED), 0);
    // A hidden dialog counts as gone as well. After ten seconds the method returns without a
    // failure, so callers check the outcome themselves.
    waitUntil([dialog] { return !IsWindow(dialog) || !IsWindowVisible(dialog); }, std::chrono::seconds(10));
}

bool WindowDriver::saveScreenshot(const std::filesystem::path& bmpFile) const {
    RECT outer{};
    GetWindowRect(window_, &outer);
    const int width = outer.right - outer.left;
    const int height = outer.bottom - outer.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;  // bottom-up, as a BMP file stores it
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP picture = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ previous = SelectObject(memory, picture);
    // Copies from the screen and not from the window, so the frame and a playing video are
    // included, and so is whatever covers the window.
    BitBlt(memory, 0, 0, width, height, screen, outer.left, outer.top, SRCCOPY);
    // The bitmap has to leave the device context before DeleteObject, which fails on a bitmap
    // still selected.
    SelectObject(memory, previous);
    // BMP rows are padded to a multiple of four bytes: a width of 634 needs 1,902 bytes and takes
    // 1,904.
    const DWORD rowBytes = (static_cast<DWORD>(width) * 3 + 3) & ~3u;
    const DWORD pixelBytes = rowBytes * static_cast<DWORD>(height);
    BITMAPFILEHEADER header{};
    header.bfType = 0x4D42;  // "BM"
    // The pixels follow the two headers directly, at byte 14 + 40 = 54.
    header.bfOffBits = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
    header.bfSize = header.bfOffBits + pixelBytes;
    FILE* out = _wfopen(bmpFile.c_str(), L"wb");
    bool written = false;
    if (out && bits) {
        written = std::fwrite(&header, sizeof header, 1, out) == 1 &&
                  std::fwrite(&info.bmiHeader, sizeof info.bmiHeader, 1, out) == 1 &&
                  std::fwrite(bits, pixelBytes, 1, out) == 1;
    }
    // fclose stands first in the condition so that the file is closed even after a failed write.
    // Its result counts because buffered data may be written only then.
    if (out) written = std::fclose(out) == 0 && written;
    DeleteObject(picture);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return written;
}

}  // namespace vantrel::testing
