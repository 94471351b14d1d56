#pragma once
// The main window: a thin face over the recovery session. Its controls (WindowControls) sit
// at their places with their form names as objectName(), so tests and the handlers find
// them; its handlers ask the session and show what it answers. The preview with its player
// (PreviewController) and the exit (ExitSequence) are classes of their own.
//
// Everything runs on the GUI thread. The scan and the save pump events inside their loops,
// so handlers nest: a second Scan click, a timer tick, Esc or the close box run inside them.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include <QDialog>
#include <QPointer>
#include <QString>

#include "model/FoundFileList.h"
#include "model/ProgressArithmetic.h"
#include "session/RecoverySession.h"
#include "shell/FileTreeBinding.h"
#include "window/OutputMessages.h"
#include "shell/UserDialogs.h"
#include "shell/WindowControls.h"
#include "shell/WindowServices.h"
#include "shell/WindowCore.h"

namespace vantrel::shell {

class PreviewController;

struct WindowOptions {
    // How often the scan's pump may dispatch events, and how many of its calls pass between
    // two looks at the clock. Tests shorten both to make the nesting deterministic.
    std::chrono::microseconds pumpInterval = std::chrono::milliseconds(5);
    std::uint32_t pumpCallsPerClockCheck = 256;
    WindowServices services;
};

class MainWindow : public QDialog {
    Q_OBJECT

public:
    static constexpr int kClientWidth = WindowControls::kClientWidth;
    static constexpr int kClientHeight = WindowControls::kClientHeight;
    static constexpr int kProgressTickMs = 200;

    MainWindow(RecoverySession& session, UserDialogs& dialogs, const WindowOptions& options = {},
               QWidget* parent = nullptr);
    ~MainWindow() override;

    // The Scan button's handler: starts a scan and runs it to its end, or, clicked while one
    // runs, stops it. A click while a stopped scan is still unwinding is ignored.
    void toggleScan();
    // The drive selector's letter into the scan state, current sector 0, total recomputed.
    void selectDrive();
    // The progress timer's handler.
    void onTick();
    // Stop and restart the progress timer, for a handler that drives the bar itself.
    void suspendProgress();
    void resumeProgress();
    // Shows the folder chooser's dialog with its prompt; the chosen folder also goes into
    // the chooser's field. Nothing when cancelled.
    std::optional<QString> chooseFolder();

    // The Save button and "保存文件": every checked entry into a chosen folder.
    void saveChecked();
    // The user chose a row of the file tree: copy that entry to the preview file and play it.
    void previewSelected();
    // The window moved: repaint the preview area ten times, 10 ms apart.
    void refreshPreviewArea();
    // Stop and close the player (the window is about to go).
    void stopPreview();
    // "导出5M样本预览视频": the first 5 MiB at the current entry's start into a chosen file.
    void exportSample();
    // "退出": asks, then ends the companion processes, destroys the window and ends the
    // process with exit code 0. Answered No, it returns and nothing has changed. The window
    // must have been made with new.
    void exitProgram();
    // "全选" and "反选" (which unchecks every entry, it does not invert).
    void checkAll(bool checked);

    PreviewPlayer& player() { return services_.player(); }
    bool isScanning() const { return session_.isScanning(); }
    DriveLetter selectedDriveLetter() const;

    FoundFileList& foundFiles() { return foundFiles_; }
    RecoverySession& session() { return session_; }
    UserDialogs& dialogs() { return dialogs_; }
    QMenu* recoverMenu() const { return controls_.recoverMenu; }
    QMenu* toolsMenu() const { return controls_.toolsMenu; }
    QMenu* aboutMenu() const { return controls_.aboutMenu; }
    QPushButton* saveButton() const { return controls_.saveButton; }
    QProgressBar* progressBar() const { return controls_.progressBar; }
    QLabel* percentLabel() const { return controls_.percentLabel; }
    QLabel* verdictPanel() const { return controls_.verdictPanel; }
    // The native window the player renders into.
    QLabel* previewArea() const { return controls_.previewArea; }

signals:
    // The file tree's current item changed; -1 when there is none.
    void selectedEntryChanged(int index);
    // Emitted first thing in the destructor, while every control still exists.
    void aboutToBeDestroyed();

protected:
    // Esc and the close box end here: any running scan is told to stop at its next pump, and
    // the player goes while its video window is still on screen.
    void done(int result) override;
    void moveEvent(QMoveEvent* event) override;

private:
    // The one re-entrancy guard of the handlers that let events run: afterwards the window
    // may be closing, or gone altogether, and then no control may be touched.
    class Presence {
    public:
        explicit Presence(MainWindow* window) : window_(window) {}
        bool exists() const { return !window_.isNull(); }
        // Gone or closing: the handler only winds down.
        bool gone() const { return window_.isNull() || window_->closing_; }

    private:
        QPointer<MainWindow> window_;
    };

    void bindControls();
    void stopScan();
    void showScanRunning(bool running);
    void showProgress(const ProgressShare& share);
    void showMessage(const MessageText& message);
    void showError(const std::string& text);
    // The selected entry's verdict in the status bar's first panel; blank without one.
    void showSelectedVerdict();

    RecoverySession& session_;
    UserDialogs& dialogs_;
    WindowOptions options_;
    ShellServices services_;
    // The window's found-file list: it lives and dies with the window, and is the session's
    // list while the window exists.
    FoundFileList foundFiles_;
    ListAttachment listAttachment_{session_, foundFiles_};
    WindowControls controls_;

    // Declared after the list and the controls: destroyed before them.
    std::optional<FileTreeBinding> fileTreeBinding_;
    std::unique_ptr<PreviewController> preview_;

    bool closing_ = false;
    bool previewRunning_ = false;
};

}  // namespace vantrel::shell
