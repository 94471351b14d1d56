#pragma once
// The main window's handlers, written once for every face (WindowFace.h says how a face
// calls them). Each turns one user action into session calls and tells the face what to
// show; none of them knows which toolkit draws the window.
//
// Everything runs on the window's thread. The scan, the save, the preview and the sample
// export pump events (WindowFace::processPendingEvents), so handlers nest: a second Scan
// click, a timer tick, a menu command, another row chosen or the close box run inside them.
// A close request that arrives inside a handler is honoured when the outermost handler has
// unwound: the handlers running wind down first, and only then does the window close.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "model/FoundFileList.h"
#include "model/ProgressArithmetic.h"
#include "session/RecoverySession.h"
#include "window/PreviewSequence.h"
#include "window/WindowFace.h"

namespace vantrel::window {

struct HandlerOptions {
    // How often the scan's pump may dispatch events, and how many of its calls pass between
    // two looks at the clock. Tests shorten both to make the nesting deterministic.
    std::chrono::microseconds pumpInterval = std::chrono::milliseconds(5);
    std::uint32_t pumpCallsPerClockCheck = 256;
    // The handlers' waits (500 ms before a save, before playing a preview, before ending the
    // process); empty: this thread sleeps.
    std::function<void(std::chrono::milliseconds)> sleep;
    // Build settings (LinkSettings.h), replaceable by tests.
    std::string companionImage;                  // the exit command's; empty ends nothing
    std::string homeAddress;                     // 关于我们; empty: the installed README
    std::filesystem::path readmePath;            // the installed README; empty: none
    static HandlerOptions fromBuildSettings();
};

class WindowHandlers final : private FoundFileListObserver {
public:
    static constexpr std::chrono::milliseconds kProgressTick{200};

    // The face must outlive this object. The found-file list lives exactly as long as it,
    // attached to the session in the meantime.
    WindowHandlers(RecoverySession& session, WindowFace& face, HandlerOptions options = HandlerOptions::fromBuildSettings());
    ~WindowHandlers() override;
    WindowHandlers(const WindowHandlers&) = delete;
    WindowHandlers& operator=(const WindowHandlers&) = delete;

    // The window and its controls exist: the selector's drive is taken, the timer starts.
    void windowCreated();
    // The drive selector's letter into the scan state, current sector 0, total recomputed.
    void selectDrive();
    // The Scan button: starts a scan and runs it to its end, or, clicked while one runs,
    // stops it. A click while a stopped scan is still unwinding is ignored.
    void toggleScan();
    // The progress timer's tick.
    void onTick();
    // The Save button and "保存文件": every checked entry into a chosen folder.
    void saveChecked();
    // "保存可播放副本": a playable copy of every checked entry that needs one into a chosen
    // folder, with the save's progress and its message.
    void savePlayableCopies();
    // The user made a row of the file tree current: it becomes the selected entry, its
    // verdict shows and it plays. The last of a burst of choices is the one that plays,
    // shows, stays highlighted and is exported.
    void chooseEntry(std::int32_t index);
    // The user clicked a row's check box.
    void setEntryChecked(std::int32_t index, bool checked);
    // Copies the selected entry to the preview file and plays it.
    void previewSelected();
    // The window moved: the preview area is repainted ten times, 10 ms apart.
    void refreshPreviewArea();
    // Stops and closes the player.
    void stopPreview();
    // "导出5M样本预览视频": the first 5 MiB at the selected entry's start into a chosen file.
    void exportSample();
    // "全选" (true) and "反选" (false: every entry unchecked; not an inversion).
    void setAllChecked(bool checked);
    // "退出": beeps and asks; No changes nothing; Yes waits 500 ms, ends the companion
    // processes, destroys the window and ends the process with code 0.
    void exitProgram();
    // The Tools menu's item index (0 to 10), 关于我们, the decoder link. A link that cannot be
    // opened says so; 关于我们 without a home page opens the installed README, or says where
    // the documentation is when there is none.
    void openToolLink(std::size_t index);
    void openAbout();
    void openDecoderLink();
    // The close box or Esc: no question. Whatever runs is told to stop; the window closes at
    // once, or when the handlers running have unwound.
    void requestClose();
    // The window is about to be destroyed (however it ends): the player goes while the
    // preview area still exists. Later calls do nothing.
    void windowDestroying();

    FoundFileList& foundFiles() { return foundFiles_; }
    const FoundFileList& foundFiles() const { return foundFiles_; }
    RecoverySession& session() { return session_; }
    bool isScanning() const { return session_.isScanning(); }
    // Some handler is on the stack.
    bool isBusy() const { return depth_ > 0; }
    // A close was asked for (it may still wait for the handlers to unwind).
    bool isClosing() const { return closeRequested_; }
    // closeWindow() was called.
    bool isClosed() const { return closed_; }

private:
    // Counts the handlers on the stack; the outermost one to leave carries out a close that
    // was asked for meanwhile. A face may also be destroyed under a handler, by events that
    // ran inside it (a host deleting the window): after anything that runs events the
    // handler asks gone() before it touches any member, and only winds down.
    class Running {
    public:
        explicit Running(WindowHandlers& handlers);
        ~Running();
        Running(const Running&) = delete;
        Running& operator=(const Running&) = delete;

        // These handlers no longer exist.
        bool gone() const { return !*alive_; }
        // Gone, or closing: the handler only winds down.
        bool windingDown() const { return gone() || handlers_.closeRequested_; }
        const std::shared_ptr<bool>& alive() const { return alive_; }

    private:
        WindowHandlers& handlers_;
        std::shared_ptr<bool> alive_;
    };

    // FoundFileListObserver: the tree follows the list.
    void entriesCleared() override;
    void entryAdded(std::int32_t index) override;
    void checkStatesChanged() override;
    void entryVerdictChanged(std::int32_t index) override;
    void entryExtentsChanged(std::int32_t index) override;

    void pumpEvents();
    // The pump of a handler, safe to call after these handlers are gone.
    std::function<void()> guardedPump(const Running& running);
    // The steps of a save: the folder asked for and held open, the question about the scanned
    // volume, then save with the save's hooks and the drive selected when it began, and the
    // message it returns shown.
    using FolderSave = std::function<MessageText(const std::shared_ptr<const platform::OpenFolder>&, const SaveHooks&,
                                                 DriveLetter)>;
    void saveIntoChosenFolder(const FolderSave& save);
    void showAddedRows();
    void stopScan();
    void showScanRunning(bool running);
    void showProgress(const ProgressShare& share);
    void showSelectedVerdict();
    void showError(const std::string& text);
    void openLink(const std::string& address);
    void sleep(std::chrono::milliseconds duration);
    void finishClose();

    RecoverySession& session_;
    WindowFace& face_;
    HandlerOptions options_;
    FoundFileList foundFiles_;
    ListAttachment listAttachment_{session_, foundFiles_};
    PreviewSequence preview_;

    // Rows added to the list that the tree has not been told of yet: told in one batch at
    // the next pump, so that a face's cost per entry does not grow with the list.
    std::int32_t rowsShown_ = 0;
    std::string progressLabel_ = "0%";  // what the percent label shows
    bool stopShown_ = false;        // the Scan button reads "停止"
    bool previewRunning_ = false;   // previewSelected is on the stack, before its copy
    bool previewAgain_ = false;     // a choice came while it pumped: it serves that one too
    int depth_ = 0;
    // False once destroyed; each running handler holds a copy.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool closeRequested_ = false;
    bool closed_ = false;
    bool exited_ = false;           // destroyWindowAndEndProcess returned (a fake face)
};

}  // namespace vantrel::window
