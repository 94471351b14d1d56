#pragma once
// What the window's handlers (WindowHandlers) touch of a window: its controls, its dialogs,
// its player, its event pump and the few system services its menus use. Each face
// implements it once: the Qt window on Linux (src/shell), the native window of vantrel.dll
// on Windows, and a fake in the headless tests. A face holds no handler logic of its own:
// it shows what it is told and passes every user action on to WindowHandlers.
//
// How a face works with the handlers:
//   - It makes its controls (positions, sizes, captions, menus, shortcuts: the face's own
//     business), then a WindowHandlers over itself, and calls windowCreated() once the
//     controls exist (that selects the drive and starts the progress timer).
//   - Every user action goes to one handler call: the drive selector's change
//     (selectDrive), the Scan button (toggleScan), the Save button and "保存文件"
//     (saveChecked), the timer (onTick), the tree's current row changed by the user
//     (chooseEntry), a check box clicked (setEntryChecked), "全选"/"反选" (setAllChecked),
//     "导出5M样本预览视频" (exportSample), "退出" (exitProgram), the Tools items
//     (openToolLink), "关于我们" (openAbout), the decoder link (openDecoderLink), the window
//     moved (refreshPreviewArea), the close box and Esc (requestClose).
//   - The face calls chooseEntry from its event loop, never from inside the tree control's
//     own input handling: a handler pumps events, and a click served inside the tree's
//     mouse handling leaves the tree's highlight on an older row (queue the call, as a
//     posted message or a queued connection does).
//   - The close box and Esc never close the window directly: they call requestClose(). The
//     handlers stop what runs, let go of the player while the preview area is still on
//     screen, and call closeWindow() once no handler is left on the stack.
//   - The face destroys the WindowHandlers when its modal loop has ended (after
//     closeWindow()), or inside destroyWindowAndEndProcess(). A window destroyed from inside
//     an event while a handler runs (a host deleting it) is tolerated: the handlers running
//     then only wind down, touching neither the face nor the list.
//
// Texts are UTF-8; a face that shows them through wide-character interfaces converts them.
// Row indexes are those of the found-file list (FoundFileList), 0-based; -1 means none.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/DriveLetter.h"
#include "window/MessageText.h"
#include "window/PreviewPlayer.h"

namespace vantrel::window {

// The sample dialog: a save-file dialog proposing a name, with one filter and a default
// extension added to a name typed without one.
struct SampleDialogRequest {
    std::string proposedName;   // "10000000"
    std::string filterCaption;  // "AVI(镜像文件)"
    // The filter's patterns: "*.AVI", and "*.avi" where names are case-sensitive.
    std::vector<std::string> filterPatterns;
    std::string defaultSuffix;  // "bin", without the dot
};

class WindowFace {
public:
    virtual ~WindowFace() = default;

    // --- Drive selector -----------------------------------------------------------------
    // The letter of the selected drive; empty when the selector lists nothing.
    virtual DriveLetter selectedDriveLetter() const = 0;
    // Disabled while a scan runs.
    virtual void setDriveSelectorEnabled(bool enabled) = 0;

    // --- Scan button ----------------------------------------------------------------------
    // "扫描" at rest, "停止" while a scan runs. The handlers keep the state; the caption is
    // only shown.
    virtual void setScanCaption(const std::string& caption) = 0;

    // --- Progress bar and percent label -------------------------------------------------
    // barPosition 0 to 100; label "33.33%" or "完成".
    virtual void showProgress(int barPosition, const std::string& label) = 0;

    // --- Progress timer -------------------------------------------------------------------
    // Ticks call onTick() every period until stopped; starting a running timer restarts it.
    virtual void startProgressTimer(std::chrono::milliseconds period) = 0;
    virtual void stopProgressTimer() = 0;

    // --- File tree ------------------------------------------------------------------------
    // The tree shows the handlers' found-file list (WindowHandlers::foundFiles()): one row per
    // entry with its name (entryName), its check box (isChecked), its picture and, as a
    // tooltip where the face has them, verdictDetails(). The handlers say what changed; the
    // face reads the rows from the list.
    // Every row went (a new scan); the tree is empty.
    virtual void treeCleared() = 0;
    // Rows firstIndex .. firstIndex + count - 1 were added at the end. A scan that lists many
    // entries tells them in batches, so a face's cost per entry stays flat.
    virtual void treeRowsAdded(std::int32_t firstIndex, std::int32_t count) = 0;
    // The check states of any rows changed (全选, 反选, a scan's end): show them again.
    virtual void treeChecksChanged() = 0;
    // What the list knows about one row changed (its verdict; for a file found in fragments,
    // its length and so its name and its position-store count line): show the row again.
    virtual void treeRowChanged(std::int32_t index) = 0;
    // Makes the row current and highlighted (-1: none), without calling chooseEntry.
    virtual void highlightTreeRow(std::int32_t index) = 0;

    // --- Status bar -------------------------------------------------------------------------
    // The first panel (144 pixels): summary, with details as its tooltip; both empty: blank.
    // The face shortens a summary that does not fit.
    virtual void showEntryVerdict(const std::string& summary, const std::string& details) = 0;

    // --- Dialogs and message boxes --------------------------------------------------------
    // The folder chooser's folder-browse dialog with its prompt; nothing when cancelled. The
    // face remembers the folder (its hidden edit field) and opens where the user went last.
    virtual std::optional<std::filesystem::path> chooseFolder(const std::string& prompt) = 0;
    // The sample dialog; nothing when cancelled. A file that exists at the path returned is
    // one the user agreed to replace (the dialog asks first).
    virtual std::optional<std::filesystem::path> chooseSampleFile(const SampleDialogRequest& request) = 0;
    // Modal; returns when closed.
    virtual void showMessage(const MessageText& message) = 0;
    // Modal, question icon, Yes and No; true for Yes.
    virtual bool askYesNo(const std::string& title, const std::string& question) = 0;

    // --- Preview area and player ---------------------------------------------------------
    // The preview area's own native window, where the player draws.
    virtual NativeWindowHandle previewAreaWindow() = 0;
    // Repaints the preview area times times, apart between them, without blocking (a timer):
    // after a move, the area and the video drawn into it are painted again. A call while
    // repaints are pending starts the count again.
    virtual void repaintPreviewArea(int times, std::chrono::milliseconds apart) = 0;
    // The window's one player.
    virtual PreviewPlayer& player() = 0;

    // --- Event pump -------------------------------------------------------------------------
    // Dispatches the events that are pending, then returns; handlers may run inside it.
    virtual void processPendingEvents() = 0;

    // --- The window ---------------------------------------------------------------------------
    // Hides the window and ends its modal loop: zerava returns once the stack has unwound.
    // Called once, with no handler left running.
    virtual void closeWindow() = 0;
    // "退出": destroys the window while it is shown, then ends the process with the code. Does
    // not return in a real face (a fake records it and returns; the handler then returns at
    // once without touching anything).
    virtual void destroyWindowAndEndProcess(int exitCode) = 0;
    // The window takes the input focus (after the sample dialog).
    virtual void takeFocus() = 0;

    // --- System services the menus use --------------------------------------------------------
    // The system's default beep.
    virtual void ringBell() = 0;
    // Opens a web address, or a local file given as a file: URL, in the default browser or
    // the program the desktop associates with it. False when nothing could open it.
    virtual bool openAddress(const std::string& address) = 0;
    // Ends every running process of this user whose executable's file name is imageName;
    // returns how many were asked to end.
    virtual int terminateProcesses(const std::string& imageName) = 0;
};

}  // namespace vantrel::window
