#include "winshell/NativeWindow.h"

#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/DeviceTable.h"
#include "window/DriveCaption.h"
#include "window/DriveRightsNotice.h"
#include "window/ProcessTerminator.h"
#include "window/WindowTexts.h"
#include "winshell/ControlIds.h"
#include "winshell/Pictures.h"
#include "winshell/WideText.h"

namespace vantrel::winshell {
namespace {

namespace texts = window::texts;

// Posted, so that the handlers run from the message loop and not inside the tree's own input
// handling: a check box was toggled (lParam: the item), a row was chosen (wParam: its index).
constexpr UINT kCheckBoxToggled = WM_APP + 1;
constexpr UINT kEntryChosen = WM_APP + 2;

HINSTANCE moduleInstance() {
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&moduleInstance), &module);
    return module;
}

std::wstring windowText(HWND window) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

MessageIcon iconOf(window::MessageText::Icon icon) {
    switch (icon) {
        case window::MessageText::Icon::information: return MessageIcon::information;
        case window::MessageText::Icon::warning: return MessageIcon::warning;
        case window::MessageText::Icon::error: return MessageIcon::error;
    }
    return MessageIcon::information;
}

// The other windows of the thread are disabled while the window runs, as for a modal dialog.
class OtherWindowsDisabled {
public:
    OtherWindowsDisabled() { EnumThreadWindows(GetCurrentThreadId(), disableOne, reinterpret_cast<LPARAM>(this)); }
    ~OtherWindowsDisabled() {
        for (HWND window : disabled_)
            if (IsWindow(window)) EnableWindow(window, TRUE);
    }
    OtherWindowsDisabled(const OtherWindowsDisabled&) = delete;
    OtherWindowsDisabled& operator=(const OtherWindowsDisabled&) = delete;

private:
    static BOOL CALLBACK disableOne(HWND window, LPARAM self) {
        if (IsWindowVisible(window) && IsWindowEnabled(window)) {
            EnableWindow(window, FALSE);
            reinterpret_cast<OtherWindowsDisabled*>(self)->disabled_.push_back(window);
        }
        return TRUE;
    }
    std::vector<HWND> disabled_;
};

}  // namespace

NativeWindow::NativeWindow(RecoverySession& session, NativeDialogs& dialogs, NativeWindowOptions options)
    : session_(session), dialogs_(dialogs), options_(std::move(options)) {}

NativeWindow::~NativeWindow() {
    if (window_) DestroyWindow(window_);
    // After the window: a scan still inside a handler stops when the list leaves the session.
    handlers_.reset();
    destroyShortcuts(menus_);
}

bool NativeWindow::registerClasses(HINSTANCE instance) {
    static HICON icon = createProgramIcon();
    return registerWindowClasses(instance, windowProc, previewAreaProc, icon);
}

void NativeWindow::create() {
    constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
    constexpr DWORD kExtendedStyle = WS_EX_APPWINDOW | WS_EX_CONTROLPARENT;
    menus_ = createWindowMenus();
    // The client area is the layout's 634 × 455 below the menu bar; the frame and the bar
    // are the system's, so the outer size follows from them (640 × 498 with the classic
    // metrics).
    RECT outer{0, 0, kClientWidth, kClientHeight};
    AdjustWindowRectEx(&outer, kStyle, TRUE, kExtendedStyle);
    const int outerWidth = outer.right - outer.left;
    const int outerHeight = outer.bottom - outer.top;
    RECT workArea{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &workArea, 0);
    const int left = workArea.left + (workArea.right - workArea.left - outerWidth) / 2;
    const int top = workArea.top + (workArea.bottom - workArea.top - outerHeight) / 2;

    const HINSTANCE instance = moduleInstance();
    CreateWindowExW(kExtendedStyle, kMainWindowClass, widen(texts::kWindowTitle).c_str(), kStyle, left, top,
                    outerWidth, outerHeight, nullptr, menus_.menuBar, instance, this);
    if (!window_) return;
    // A menu bar that wraps, or other metrics: the client area gets its layout size whatever.
    RECT client{};
    GetClientRect(window_, &client);
    if (client.right != kClientWidth || client.bottom != kClientHeight)
        SetWindowPos(window_, nullptr, 0, 0, outerWidth + kClientWidth - client.right,
                     outerHeight + kClientHeight - client.bottom, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);

    createWindowFonts(fonts_);
    const std::wstring notice = widen(window::driveRightsNotice(
        window::probeLetterAccess(platform::DeviceTable::instance()), texts::kStatusNotice));
    controls_ = createControls(window_, instance, fonts_, notice.c_str());
    fillDriveSelector();
    handlers_ = std::make_unique<window::WindowHandlers>(session_, *this, options_.handlers);
    treeView_ = std::make_unique<FileTreeView>(handlers_->foundFiles(), controls_.fileTree, controls_.positionStore);
    // The window and all its controls exist: the timer starts, the selector's drive is taken.
    handlers_->windowCreated();
}

void NativeWindow::fillDriveSelector() {
    const platform::DeviceTable& table = platform::DeviceTable::instance();
    HWND selector = controls_.driveSelector;
    int widestCaption = 0;
    HDC dc = GetDC(selector);
    HGDIOBJ previousFont = SelectObject(dc, fonts_.songti);
    for (const platform::Volume& volume : table.volumes()) {
        const std::wstring caption = widen(window::driveCaption(volume, table.driveAt(volume.driveIndex)));
        const LRESULT row = SendMessageW(selector, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(caption.c_str()));
        SendMessageW(selector, CB_SETITEMDATA, static_cast<WPARAM>(row), static_cast<LPARAM>(volume.letter));
        SIZE extent{};
        GetTextExtentPoint32W(dc, caption.c_str(), static_cast<int>(caption.size()), &extent);
        widestCaption = std::max(widestCaption, static_cast<int>(extent.cx));
    }
    SelectObject(dc, previousFont);
    ReleaseDC(selector, dc);
    SendMessageW(selector, CB_SETCURSEL, 0, 0);
    // The closed box is too narrow for a whole caption; its list opens wide enough to read them.
    SendMessageW(selector, CB_SETDROPPEDWIDTH, static_cast<WPARAM>(widestCaption + 32), 0);
}

void NativeWindow::run() {
    create();
    if (!window_) return;
    const OtherWindowsDisabled modal;
    ShowWindow(window_, SW_SHOWNORMAL);
    UpdateWindow(window_);
    SetForegroundWindow(window_);
    if (options_.closeWhenShown) reportShown();
    while (window_) {
        MSG message;
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == -1) break;
        if (got == 0) {
            // The host's own quit: the window ends and the quit stays for the host's loop.
            if (handlers_) handlers_->requestClose();
            PostQuitMessage(static_cast<int>(message.wParam));
            break;
        }
        dispatch(message);
    }
    if (window_) DestroyWindow(window_);
}

void NativeWindow::reportShown() {
    std::string captions;
    const LRESULT count = SendMessageW(controls_.driveSelector, CB_GETCOUNT, 0, 0);
    for (LRESULT row = 0; row < count; ++row) {
        std::wstring caption(
            static_cast<std::size_t>(SendMessageW(controls_.driveSelector, CB_GETLBTEXTLEN, row, 0)) + 1, L'\0');
        caption.resize(static_cast<std::size_t>(
            SendMessageW(controls_.driveSelector, CB_GETLBTEXT, row, reinterpret_cast<LPARAM>(caption.data()))));
        if (row > 0) captions += " | ";
        captions += narrow(caption);
    }
    std::printf("window shown: %s\n", captions.c_str());
    std::fflush(stdout);
    // As if the user had closed it at once.
    PostMessageW(window_, WM_CLOSE, 0, 0);
}

void NativeWindow::dispatch(MSG& message) {
    const bool forWindow = window_ && (message.hwnd == window_ || IsChild(window_, message.hwnd));
    if (forWindow && menus_.shortcuts && TranslateAcceleratorW(window_, menus_.shortcuts, &message)) return;
    if (forWindow && IsDialogMessageW(window_, &message)) return;
    TranslateMessage(&message);
    DispatchMessageW(&message);
}

void NativeWindow::processPendingEvents() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            if (handlers_) handlers_->requestClose();
            PostQuitMessage(static_cast<int>(message.wParam));
            return;
        }
        dispatch(message);
    }
}

LRESULT CALLBACK NativeWindow::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* self = static_cast<NativeWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        self->window_ = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<NativeWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self || !self->handlers_) return DefWindowProcW(window, message, wParam, lParam);
    return self->handleMessage(message, wParam, lParam);
}

LRESULT NativeWindow::handleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    HWND window = window_;
    window::WindowHandlers& handlers = *handlers_;
    switch (message) {
        case WM_COMMAND: handleCommand(LOWORD(wParam), HIWORD(wParam)); return 0;
        case WM_NOTIFY: return handleNotify(*reinterpret_cast<const NMHDR*>(lParam), lParam);
        case WM_TIMER:
            if (wParam == ids::kProgressTimer) {
                handlers.onTick();
            } else if (wParam == ids::kRepaintTimer) {
                if (--repaintsLeft_ <= 0) KillTimer(window, ids::kRepaintTimer);
                RedrawWindow(controls_.previewArea, nullptr, nullptr,
                             RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
            }
            return 0;
        case kCheckBoxToggled: {
            const auto item = reinterpret_cast<HTREEITEM>(lParam);
            const std::int32_t index = treeView_->indexOf(item);
            if (index >= 0) handlers.setEntryChecked(index, treeView_->isChecked(item));
            return 0;
        }
        case kEntryChosen: handlers.chooseEntry(static_cast<std::int32_t>(wParam)); return 0;
        case WM_MOVE: handlers.refreshPreviewArea(); break;
        case WM_CTLCOLORSTATIC: {
            const auto control = reinterpret_cast<HWND>(lParam);
            const auto dc = reinterpret_cast<HDC>(wParam);
            // The transparent labels: their text over the window's own background.
            if (control == controls_.percentLabel || control == controls_.hintLabel ||
                (control == controls_.decoderLink && !controls_.decoderLinkIsSysLink)) {
                SetBkMode(dc, TRANSPARENT);
                SetTextColor(dc, control == controls_.decoderLink ? RGB(0, 0, 238) : GetSysColor(COLOR_WINDOWTEXT));
                return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
            }
            break;
        }
        case WM_SETCURSOR:
            if (reinterpret_cast<HWND>(wParam) == controls_.decoderLink && !controls_.decoderLinkIsSysLink) {
                SetCursor(LoadCursorW(nullptr, IDC_HAND));
                return TRUE;
            }
            break;
        // The close box: no question; the handlers close the window when nothing runs.
        case WM_CLOSE: handlers.requestClose(); return 0;
        case WM_DESTROY:
            KillTimer(window, ids::kProgressTimer);
            KillTimer(window, ids::kRepaintTimer);
            // About to be destroyed: the player goes while the preview area still exists.
            destroying_ = true;
            handlers.windowDestroying();
            return 0;
        case WM_NCDESTROY:
            SetWindowLongPtrW(window, GWLP_USERDATA, 0);
            window_ = nullptr;
            return DefWindowProcW(window, message, wParam, lParam);
        default: break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void NativeWindow::handleCommand(int id, int code) {
    window::WindowHandlers& handlers = *handlers_;
    switch (id) {
        case IDCANCEL: handlers.requestClose(); return;  // Esc
        case IDOK: return;                                // Enter presses no button on its own
        case ids::kScanButton:
            if (code == BN_CLICKED) handlers.toggleScan();
            return;
        case ids::kSaveButton:
            if (code == BN_CLICKED) handlers.saveChecked();
            return;
        case ids::kDriveSelector:
            if (code == CBN_SELCHANGE) handlers.selectDrive();
            return;
        case ids::kDecoderLink:
            if (code == STN_CLICKED) handlers.openDecoderLink();
            return;
        case ids::kCheckAll: handlers.setAllChecked(true); return;
        case ids::kUncheckAll: handlers.setAllChecked(false); return;
        case ids::kSaveFiles: handlers.saveChecked(); return;
        case ids::kExportSample: handlers.exportSample(); return;
        case ids::kExit: handlers.exitProgram(); return;
        case ids::kAboutUs: handlers.openAbout(); return;
        default:
            if (const std::optional<std::size_t> link = toolLinkIndex(id)) handlers.openToolLink(*link);
            return;
    }
}

LRESULT NativeWindow::handleNotify(const NMHDR& header, LPARAM lParam) {
    if (header.hwndFrom == controls_.fileTree) {
        switch (header.code) {
            case TVN_SELCHANGEDW: {
                if (treeView_->updating()) return 0;
                const auto& change = *reinterpret_cast<const NMTREEVIEWW*>(lParam);
                const std::int32_t index = change.itemNew.hItem ? static_cast<std::int32_t>(change.itemNew.lParam) : -1;
                PostMessageW(window_, kEntryChosen, static_cast<WPARAM>(index), 0);
                return 0;
            }
            case NM_CLICK: {
                POINT point{};
                GetCursorPos(&point);
                ScreenToClient(controls_.fileTree, &point);
                if (HTREEITEM item = treeView_->checkBoxAt(point))
                    PostMessageW(window_, kCheckBoxToggled, 0, reinterpret_cast<LPARAM>(item));
                return 0;
            }
            case TVN_KEYDOWN:
                if (reinterpret_cast<const NMTVKEYDOWN*>(lParam)->wVKey == VK_SPACE)
                    PostMessageW(window_, kCheckBoxToggled, 0,
                                 reinterpret_cast<LPARAM>(TreeView_GetSelection(controls_.fileTree)));
                return 0;
            case NM_RCLICK: {
                // Only the Recover menu at the mouse: the row under it is neither chosen nor
                // checked, so the commands work on the current row and the checked ones.
                POINT point{};
                GetCursorPos(&point);
                TrackPopupMenu(menus_.recoverMenu, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON, point.x, point.y, 0,
                               window_, nullptr);
                return TRUE;
            }
            case TVN_GETINFOTIPW: treeView_->fillInfoTip(*reinterpret_cast<NMTVGETINFOTIPW*>(lParam)); return 0;
            default: return 0;
        }
    }
    if (header.hwndFrom == controls_.decoderLink && (header.code == NM_CLICK || header.code == NM_RETURN)) {
        handlers_->openDecoderLink();
        return 0;
    }
    return 0;
}

LRESULT CALLBACK NativeWindow::previewAreaProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_SETFONT: SetWindowLongPtrW(window, GWLP_USERDATA, static_cast<LONG_PTR>(wParam)); return 0;
        case WM_GETFONT: return GetWindowLongPtrW(window, GWLP_USERDATA);
        case WM_PAINT: {
            PAINTSTRUCT paint;
            HDC dc = BeginPaint(window, &paint);
            RECT area{};
            GetClientRect(window, &area);
            FillRect(dc, &area, GetSysColorBrush(COLOR_BTNFACE));
            const std::wstring placeholder = windowText(window);
            HGDIOBJ previous = SelectObject(dc, reinterpret_cast<HFONT>(GetWindowLongPtrW(window, GWLP_USERDATA)));
            SetBkMode(dc, TRANSPARENT);
            SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
            DrawTextW(dc, placeholder.c_str(), static_cast<int>(placeholder.size()), &area,
                      DT_CENTER | DT_TOP | DT_WORDBREAK | DT_NOPREFIX);
            SelectObject(dc, previous);
            EndPaint(window, &paint);
            return 0;
        }
        case WM_ERASEBKGND: return 1;  // WM_PAINT fills it all
        default: return DefWindowProcW(window, message, wParam, lParam);
    }
}

// --- WindowFace --------------------------------------------------------------------------

DriveLetter NativeWindow::selectedDriveLetter() const {
    const LRESULT row = SendMessageW(controls_.driveSelector, CB_GETCURSEL, 0, 0);
    if (row == CB_ERR) return DriveLetter();
    return DriveLetter(static_cast<char>(SendMessageW(controls_.driveSelector, CB_GETITEMDATA, row, 0)));
}

void NativeWindow::setDriveSelectorEnabled(bool enabled) {
    if (window_) EnableWindow(controls_.driveSelector, enabled ? TRUE : FALSE);
}

void NativeWindow::setScanCaption(const std::string& caption) {
    if (window_) SetWindowTextW(controls_.scanButton, widen(caption).c_str());
}

void NativeWindow::showProgress(int barPosition, const std::string& label) {
    if (!window_) return;
    SendMessageW(controls_.progressBar, PBM_SETPOS, static_cast<WPARAM>(barPosition), 0);
    const std::wstring text = widen(label);
    if (windowText(controls_.percentLabel) != text) SetWindowTextW(controls_.percentLabel, text.c_str());
}

void NativeWindow::startProgressTimer(std::chrono::milliseconds period) {
    if (window_) SetTimer(window_, ids::kProgressTimer, static_cast<UINT>(period.count()), nullptr);
}

void NativeWindow::stopProgressTimer() {
    if (window_) KillTimer(window_, ids::kProgressTimer);
}

void NativeWindow::treeCleared() {
    if (window_ && treeView_) treeView_->cleared();
}

void NativeWindow::treeRowsAdded(std::int32_t firstIndex, std::int32_t count) {
    if (window_ && treeView_) treeView_->rowsAdded(firstIndex, count);
}

void NativeWindow::treeChecksChanged() {
    if (window_ && treeView_) treeView_->checksChanged();
}

// The tree asks for a row's tooltip when it shows it (TVN_GETINFOTIP): nothing to keep.
void NativeWindow::treeRowChanged(std::int32_t) {}

void NativeWindow::highlightTreeRow(std::int32_t index) {
    if (window_ && treeView_) treeView_->highlight(index);
}

void NativeWindow::showEntryVerdict(const std::string& summary, const std::string& details) {
    if (!window_) return;
    const std::wstring shown = widen(summary);
    const std::wstring tip = widen(details);
    SendMessageW(controls_.statusBar, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(shown.c_str()));
    SendMessageW(controls_.statusBar, SB_SETTIPTEXTW, 0, reinterpret_cast<LPARAM>(tip.c_str()));
}

std::optional<std::filesystem::path> NativeWindow::chooseFolder(const std::string& prompt) {
    std::optional<std::filesystem::path> folder = dialogs_.chooseFolder(window_, prompt);
    if (folder && window_) SetWindowTextW(controls_.folderChooser, folder->wstring().c_str());
    return folder;
}

std::optional<std::filesystem::path> NativeWindow::chooseSampleFile(const window::SampleDialogRequest& request) {
    std::string patterns;
    for (const std::string& pattern : request.filterPatterns) patterns += (patterns.empty() ? "" : ";") + pattern;
    return dialogs_.chooseSaveFile(window_, request.proposedName, request.filterCaption, patterns,
                                   request.defaultSuffix);
}

void NativeWindow::showMessage(const window::MessageText& message) {
    dialogs_.show(window_, iconOf(message.icon), message.title, message.text);
}

bool NativeWindow::askYesNo(const std::string& title, const std::string& question) {
    return dialogs_.askYesNo(window_, title, question);
}

window::NativeWindowHandle NativeWindow::previewAreaWindow() {
    return reinterpret_cast<window::NativeWindowHandle>(controls_.previewArea);
}

void NativeWindow::repaintPreviewArea(int times, std::chrono::milliseconds apart) {
    if (!window_ || destroying_) return;
    repaintsLeft_ = times;
    SetTimer(window_, ids::kRepaintTimer, static_cast<UINT>(apart.count()), nullptr);
}

void NativeWindow::closeWindow() {
    if (!window_) return;
    ShowWindow(window_, SW_HIDE);
    DestroyWindow(window_);
}

void NativeWindow::destroyWindowAndEndProcess(int exitCode) {
    if (window_) DestroyWindow(window_);
    std::fflush(nullptr);
    std::exit(exitCode);
}

void NativeWindow::takeFocus() {
    if (!window_) return;
    SetForegroundWindow(window_);
    SetFocus(window_);
}

void NativeWindow::ringBell() { MessageBeep(MB_OK); }

// The shell's "open" verb: the default browser for a web address, the associated program
// for a file: URL.
bool NativeWindow::openAddress(const std::string& address) {
    const HINSTANCE result =
        ShellExecuteW(window_, L"open", widen(address).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    // ShellExecute reports success as a value above 32.
    return reinterpret_cast<INT_PTR>(result) > 32;
}

int NativeWindow::terminateProcesses(const std::string& imageName) {
    return window::SystemProcessTerminator().terminateByImageName(imageName);
}

}  // namespace vantrel::winshell
