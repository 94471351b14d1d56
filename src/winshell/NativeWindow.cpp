#include "winshell/NativeWindow.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#include "carve/ThrottledPump.h"
#include "platform/DeviceTable.h"
#include "platform/SectorSize.h"
#include "shell/Browser.h"
#include "shell/DriveCaption.h"
#include "shell/DriveRightsNotice.h"
#include "shell/LinkSettings.h"
#include "shell/ProcessTerminator.h"
#include "shell/ScanMessages.h"
#include "shell/ShellTexts.h"
#include "shell/VerdictText.h"
#include "winshell/ControlIds.h"
#include "winshell/Pictures.h"
#include "winshell/WideText.h"

#ifndef VANTREL_DECODER_URL
#error "VANTREL_DECODER_URL must be set by the build"
#endif

namespace vantrel::winshell {
namespace {

using shell::MessageText;
namespace texts = shell::texts;

// A check box was clicked or toggled with the space bar; lParam is the item. Posted, since
// the tree changes the box's state only after its notification has returned.
constexpr UINT kCheckBoxToggled = WM_APP + 1;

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

void sleepMs(DWORD milliseconds) { Sleep(milliseconds); }

MessageIcon iconOf(MessageText::Icon icon) {
    switch (icon) {
        case MessageText::Icon::information: return MessageIcon::information;
        case MessageText::Icon::warning: return MessageIcon::warning;
        case MessageText::Icon::error: return MessageIcon::error;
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
    : session_(session), dialogs_(dialogs), options_(std::move(options)), foundFiles_(session.scanState()) {
    listAttachment_.emplace(session_, foundFiles_);
}

NativeWindow::~NativeWindow() {
    if (window_) DestroyWindow(window_);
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
    // The bar may wrap or the metrics differ: the client area gets its layout size whatever.
    RECT client{};
    GetClientRect(window_, &client);
    if (client.right != kClientWidth || client.bottom != kClientHeight)
        SetWindowPos(window_, nullptr, 0, 0, outerWidth + kClientWidth - client.right,
                     outerHeight + kClientHeight - client.bottom, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);

    createWindowFonts(fonts_);
    const std::wstring notice = widen(shell::driveRightsNotice(
        shell::probeLetterAccess(platform::DeviceTable::instance()), texts::kStatusNotice));
    controls_ = createControls(window_, instance, fonts_, notice.c_str());
    treeView_ = std::make_unique<FileTreeView>(foundFiles_, controls_.fileTree, controls_.positionStore);
    fillDriveSelector();
    SetTimer(window_, ids::kProgressTimer, kProgressTickMs, nullptr);
    // The window and all its controls exist: take the selector's drive.
    selectDrive();
}

void NativeWindow::fillDriveSelector() {
    const platform::DeviceTable& table = platform::DeviceTable::instance();
    HWND selector = controls_.driveSelector;
    int widestCaption = 0;
    HDC dc = GetDC(selector);
    HGDIOBJ previousFont = SelectObject(dc, fonts_.songti);
    for (const platform::Volume& volume : table.volumes()) {
        const std::wstring caption = widen(shell::driveCaption(volume, table.driveAt(volume.driveIndex)));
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
    if (options_.closeWhenShown) {
        std::string captions;
        const LRESULT count = SendMessageW(controls_.driveSelector, CB_GETCOUNT, 0, 0);
        for (LRESULT row = 0; row < count; ++row) {
            std::wstring caption(static_cast<std::size_t>(
                                     SendMessageW(controls_.driveSelector, CB_GETLBTEXTLEN, row, 0)) + 1, L'\0');
            caption.resize(static_cast<std::size_t>(SendMessageW(controls_.driveSelector, CB_GETLBTEXT, row,
                                                                 reinterpret_cast<LPARAM>(caption.data()))));
            if (row > 0) captions += " | ";
            captions += narrow(caption);
        }
        std::printf("window shown: %s\n", captions.c_str());
        std::fflush(stdout);
        PostMessageW(window_, WM_CLOSE, 0, 0);
    }
    while (window_) {
        MSG message;
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == -1) break;
        if (got == 0) {
            // The host's own quit: end the window and leave the quit for the host's loop.
            requestClose();
            PostQuitMessage(static_cast<int>(message.wParam));
            break;
        }
        dispatch(message);
    }
}

void NativeWindow::dispatch(MSG& message) {
    const bool forWindow = window_ && (message.hwnd == window_ || IsChild(window_, message.hwnd));
    if (forWindow && menus_.shortcuts && TranslateAcceleratorW(window_, menus_.shortcuts, &message)) return;
    if (forWindow && IsDialogMessageW(window_, &message)) return;
    TranslateMessage(&message);
    DispatchMessageW(&message);
}

void NativeWindow::pumpPendingMessages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            requestClose();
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
    if (!self) return DefWindowProcW(window, message, wParam, lParam);
    ++self->dispatchDepth_;
    const LRESULT result = self->handleMessage(message, wParam, lParam);
    --self->dispatchDepth_;
    // A close that came inside a handler: the handler has unwound now.
    if (self->dispatchDepth_ == 0 && self->closeDeferred_ && self->window_) {
        self->closeDeferred_ = false;
        DestroyWindow(self->window_);
    }
    return result;
}

LRESULT NativeWindow::handleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    HWND window = window_;
    switch (message) {
        case WM_COMMAND: handleCommand(LOWORD(wParam), HIWORD(wParam)); return 0;
        case WM_NOTIFY: return handleNotify(*reinterpret_cast<const NMHDR*>(lParam), lParam);
        case WM_TIMER:
            if (wParam == ids::kProgressTimer) {
                onTick();
                if (treeView_) treeView_->flushPositionStore();
            } else if (wParam == ids::kRepaintTimer) {
                if (--repaintsLeft_ <= 0) KillTimer(window_, ids::kRepaintTimer);
                RedrawWindow(controls_.previewArea, nullptr, nullptr,
                             RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
            }
            return 0;
        case kCheckBoxToggled:
            if (treeView_) treeView_->takeCheckState(reinterpret_cast<HTREEITEM>(lParam));
            return 0;
        case WM_MOVE: refreshPreviewArea(); break;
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
        case WM_CLOSE: requestClose(); return 0;
        case WM_DESTROY:
            KillTimer(window, ids::kProgressTimer);
            KillTimer(window, ids::kRepaintTimer);
            // The about-to-be-destroyed event: the player goes while its window still exists.
            stopPreview();
            playerShutDown_ = true;
            treeView_.reset();
            // A scan still inside this window's handler stops when its list leaves the session.
            listAttachment_.reset();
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
    switch (id) {
        case IDCANCEL: requestClose(); return;  // Esc
        case IDOK: return;                      // Enter presses no button on its own
        case ids::kScanButton:
            if (code == BN_CLICKED) toggleScan();
            return;
        case ids::kSaveButton:
            if (code == BN_CLICKED) saveChecked();
            return;
        case ids::kDriveSelector:
            if (code == CBN_SELCHANGE) selectDrive();
            return;
        case ids::kDecoderLink:
            if (code == STN_CLICKED) openLink(VANTREL_DECODER_URL);
            return;
        case ids::kCheckAll: checkAll(true); return;
        case ids::kUncheckAll: checkAll(false); return;
        case ids::kSaveFiles: saveChecked(); return;
        case ids::kExportSample: exportSample(); return;
        case ids::kExit: exitProgram(); return;
        case ids::kAboutUs: openAbout(); return;
        default:
            if (const char* address = toolLinkAddress(id)) openLink(address);
            return;
    }
}

LRESULT NativeWindow::handleNotify(const NMHDR& header, LPARAM lParam) {
    if (header.hwndFrom == controls_.fileTree && treeView_) {
        switch (header.code) {
            case TVN_SELCHANGEDW:
                if (treeView_->takeSelection(*reinterpret_cast<const NMTREEVIEWW*>(lParam))) {
                    showSelectedVerdict();
                    previewSelected();
                }
                return 0;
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
                // Only the menu: the item under the mouse is neither selected nor checked.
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
        openLink(narrow(reinterpret_cast<const NMLINK*>(lParam)->item.szUrl));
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

void NativeWindow::requestClose() {
    if (!window_ || closing_) return;
    closing_ = true;
    session_.stop();
    // The player lets go of the preview area before the window leaves the screen.
    if (!playerShutDown_) {
        stopPreview();
        playerShutDown_ = true;
    }
    if (dispatchDepth_ > 1) {
        // Inside a handler (a scan, a save): off the screen now, destroyed once it unwinds.
        closeDeferred_ = true;
        ShowWindow(window_, SW_HIDE);
        return;
    }
    DestroyWindow(window_);
}

DriveLetter NativeWindow::selectedDriveLetter() const {
    const LRESULT row = SendMessageW(controls_.driveSelector, CB_GETCURSEL, 0, 0);
    if (row == CB_ERR) return DriveLetter();
    return DriveLetter(static_cast<char>(SendMessageW(controls_.driveSelector, CB_GETITEMDATA, row, 0)));
}

void NativeWindow::selectDrive() { session_.selectDrive(selectedDriveLetter()); }

void NativeWindow::onTick() {
    const ScanState& state = session_.scanState();
    showProgress(scanProgress(state.currentSector, state.totalSectors));
}

void NativeWindow::showProgress(const ProgressView& view) {
    SendMessageW(controls_.progressBar, PBM_SETPOS, static_cast<WPARAM>(view.barPosition), 0);
    const std::wstring label = widen(view.label);
    if (windowText(controls_.percentLabel) != label) SetWindowTextW(controls_.percentLabel, label.c_str());
}

// The Scan button's caption is the scan's state: "扫描" at rest, "停止" while a scan runs. The
// scan pumps messages, so a second click runs this handler again inside the first one; that
// nested run only stops the scan and returns.
void NativeWindow::toggleScan() {
    if (windowText(controls_.scanButton) == widen(texts::kStopCaption)) {
        stopScan();
        return;
    }
    const DriveLetter driveLetter = session_.driveLetter();
    switch (session_.scanRefusal()) {
        case ScanRefusal::none: break;
        case ScanRefusal::noDrive: showError(texts::kNoDrive); return;
        // A volume that cannot be opened would scan as empty; the user's list stays as it is.
        case ScanRefusal::cannotOpen: showError(shell::unreadableDriveMessage(driveLetter)); return;
        case ScanRefusal::alreadyRunning:
        case ScanRefusal::noList: return;
    }

    showScanRunning(true);
    ThrottledPump pump(
        [this] {
            pumpPendingMessages();
            if (closing()) session_.stop();
        },
        options_.pumpInterval, options_.pumpCallsPerClockCheck);
    const ScanResult result = session_.scan(pump);
    if (closing()) return;
    if (treeView_) treeView_->flushPositionStore();
    if (result.driveLost())
        showError(shell::driveLostMessage(driveLetter));
    else
        showMessage({MessageText::Icon::information, texts::kDoneTitle, shell::scanDoneMessage(result.totals)});
    if (!closing()) showScanRunning(false);
}

// The nested run of a second click: the scan ends at its next sector test, and the running
// scan's own finish then shows the one completion message.
void NativeWindow::stopScan() {
    session_.stop();
    SendMessageW(controls_.progressBar, PBM_SETPOS, 100, 0);
    showScanRunning(false);
    foundFiles_.setAllChecked(true);
}

void NativeWindow::showScanRunning(bool running) {
    EnableWindow(controls_.driveSelector, running ? FALSE : TRUE);
    SetWindowTextW(controls_.scanButton, widen(running ? texts::kStopCaption : texts::kScanCaption).c_str());
}

// Every checked entry into a folder the user chooses, with the progress bar and the percent
// label driven by the save itself (the progress timer rests).
void NativeWindow::saveChecked() {
    sleepMs(500);
    KillTimer(window_, ids::kProgressTimer);
    const auto resumeProgress = [this] {
        if (!closing()) SetTimer(window_, ids::kProgressTimer, kProgressTickMs, nullptr);
    };
    const std::optional<std::filesystem::path> folder = dialogs_.chooseFolder(window_, texts::kFolderPrompt);
    if (!folder || closing()) {
        resumeProgress();
        return;
    }
    SetWindowTextW(controls_.folderChooser, folder->wstring().c_str());
    const DriveLetter driveLetter = session_.driveLetter();
    // Saving onto the volume being scanned can overwrite files that are still to be found;
    // where that cannot be told, the user is asked all the same, told that it cannot.
    const platform::FolderPlacement placement = session_.folderPlacement(*folder).placement;
    const std::string question = placement == platform::FolderPlacement::onVolume
                                     ? shell::saveOnScannedVolumeQuestion(*folder, driveLetter)
                                     : shell::saveMaybeOnScannedVolumeQuestion(*folder, driveLetter);
    if (placement != platform::FolderPlacement::offVolume &&
        !dialogs_.askYesNo(window_, texts::kSaveOnScannedVolumeTitle, question)) {
        resumeProgress();
        return;
    }

    // The pump before every entry can close the window: the save then stops between two files.
    SaveHooks hooks;
    hooks.beforeEntry = [this] { pumpPendingMessages(); };
    hooks.cancelled = [this] { return closing(); };
    hooks.progress = [this](const ProgressView& view) {
        if (!closing()) showProgress(view);
    };
    const SaveReport report = session_.saveChecked(*folder, hooks);
    if (closing()) return;
    showMessage(shell::saveOutcomeMessage(report, driveLetter));
    resumeProgress();
}

void NativeWindow::closePlayer() {
    player_.close();
    if (!previewFileInUse_) return;
    std::error_code ignored;
    std::filesystem::remove(*previewFileInUse_, ignored);
    previewFileInUse_.reset();
}

void NativeWindow::previewSelected() {
    // A list that was just cleared has no current item.
    if (foundFiles_.selectedIndex() < 0 || playerShutDown_) return;
    // A selection made during the pump below is served by this run, which reads the index
    // after it; a second run nested inside would copy over the file being played.
    if (previewRunning_) return;
    previewRunning_ = true;
    closePlayer();
    pumpPendingMessages();
    previewRunning_ = false;
    if (closing() || playerShutDown_) return;

    const std::int32_t entry = foundFiles_.selectedIndex();
    const PreviewCopyResult copy = session_.previewCopy(entry);
    if (copy.outcome == PreviewCopyResult::Outcome::noEntry) return;
    const DriveLetter driveLetter = session_.driveLetter();
    if (copy.outcome == PreviewCopyResult::Outcome::onScannedVolume) {
        showMessage({MessageText::Icon::warning, texts::kWarningTitle,
                     shell::previewOnScannedVolumeMessage(copy.file, driveLetter)});
        return;
    }
    if (copy.outcome != PreviewCopyResult::Outcome::copied) {
        const bool driveError = copy.copy.outcome == CopyOutcome::cannotOpenVolume;
        showMessage({driveError ? MessageText::Icon::error : MessageText::Icon::warning,
                     driveError ? texts::kErrorTitle : texts::kWarningTitle,
                     shell::previewCopyFailedMessage(copy.copy, copy.file, driveLetter)});
        return;
    }
    previewFileInUse_ = copy.file;
    sleepMs(500);
    if (!player_.play(copy.file, controls_.previewArea)) {
        closePlayer();
        showMessage({MessageText::Icon::warning, texts::kWarningTitle, shell::playerUnavailableMessage()});
    }
}

void NativeWindow::refreshPreviewArea() {
    if (!window_ || !controls_.previewArea) return;
    repaintsLeft_ = 10;
    SetTimer(window_, ids::kRepaintTimer, 10, nullptr);
}

void NativeWindow::stopPreview() {
    player_.stop();
    sleepMs(10);
    closePlayer();
    sleepMs(10);
}

// The first 5 MiB from the current entry's start sector, whatever the entry's length, into a
// file named in the sample dialog.
void NativeWindow::exportSample() {
    pumpPendingMessages();
    if (closing()) return;
    const DriveLetter driveLetter = session_.driveLetter();
    const SampleResult result =
        session_.exportSample(foundFiles_.selectedIndex(), [this](const std::string& proposedName) {
            std::optional<std::filesystem::path> chosen =
                dialogs_.chooseSaveFile(window_, proposedName, "AVI(镜像文件)", "*.AVI", texts::kSampleSuffix);
            // A window closed meanwhile wants nothing written any more.
            if (closing()) chosen.reset();
            return chosen;
        });
    if (closing() || result.outcome == SampleResult::Outcome::noEntry) return;
    if (result.outcome == SampleResult::Outcome::driveFailed) showError(shell::sampleDriveMessage(driveLetter));
    if (result.outcome == SampleResult::Outcome::writeFailed)
        showMessage({MessageText::Icon::warning, texts::kWarningTitle,
                     shell::sampleWriteFailedMessage(result.file, result.problem)});
    if (closing()) return;
    SetForegroundWindow(window_);
    SetFocus(window_);
}

// "退出": beep, ask, then end the companion processes, destroy the window and end the process
// with exit code 0. Answered No, nothing has changed and an interrupted handler goes on.
void NativeWindow::exitProgram() {
    MessageBeep(MB_OK);
    if (!dialogs_.askYesNo(window_, texts::kExitTitle, texts::kExitQuestion)) return;
    sleepMs(500);
    if (!options_.companionImage.empty()) shell::SystemProcessTerminator().terminateByImageName(options_.companionImage);
    if (window_) DestroyWindow(window_);
    std::fflush(nullptr);
    std::exit(0);
}

void NativeWindow::checkAll(bool checked) { foundFiles_.setAllChecked(checked); }

void NativeWindow::showSelectedVerdict() {
    const std::int32_t index = foundFiles_.selectedIndex();
    std::wstring summary;
    std::wstring details;
    if (index >= 0 && index < foundFiles_.entryCount()) {
        const std::int64_t entryBytes = foundFiles_.entryLength(index) * kSectorBytes;
        summary = widen(shell::verdictSummary(foundFiles_.entryVerdict(index), entryBytes));
        details = widen(shell::verdictDetails(foundFiles_.entryVerdict(index), entryBytes));
    }
    SendMessageW(controls_.statusBar, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(summary.c_str()));
    SendMessageW(controls_.statusBar, SB_SETTIPTEXTW, 0, reinterpret_cast<LPARAM>(details.c_str()));
}

void NativeWindow::openLink(const std::string& address) {
    if (shell::openInBrowser(address)) return;
    showMessage({MessageText::Icon::warning, texts::kWarningTitle, "无法打开链接：" + address});
}

// With no home page set, the About item says where the documentation is: the README that
// comes with the program.
void NativeWindow::openAbout() {
    const std::string home = shell::links::kHomeAddress;
    if (!home.empty()) {
        openLink(home);
        return;
    }
    showMessage({MessageText::Icon::information, texts::kAboutUsItem,
                 std::string(texts::kWindowTitle) + "\n从磁盘卷或磁盘镜像中恢复 AVI 视频。\n"
                                                    "使用说明见随程序发布的 README.md。"});
}

void NativeWindow::showMessage(const MessageText& message) {
    dialogs_.show(window_, iconOf(message.icon), message.title, message.text);
}

void NativeWindow::showError(const std::string& text) {
    showMessage({MessageText::Icon::error, texts::kErrorTitle, text});
}

}  // namespace vantrel::winshell
