#pragma once
// The main window: the Qt face of the window's handlers (src/window). Its controls
// (WindowControls) sit at their places with their form names as objectName(), so tests find
// them; it shows what the handlers tell it (WindowFace) and passes every user action on to
// them (WindowHandlers). No handler step is written here.
//
// Everything runs on the GUI thread. The scan and the save pump events inside their loops,
// so handlers nest: a second Scan click, a timer tick, Esc or the close box run inside them.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include <QDialog>
#include <QString>

#include "model/FoundFileList.h"
#include "session/RecoverySession.h"
#include "shell/FileTreeRows.h"
#include "shell/UserDialogs.h"
#include "shell/WindowControls.h"
#include "shell/WindowCore.h"
#include "shell/WindowServices.h"
#include "window/WindowFace.h"
#include "window/WindowHandlers.h"

class QTimer;

namespace vantrel::shell {

struct WindowOptions {
    // How often the scan's pump may dispatch events, and how many of its calls pass between
    // two looks at the clock. Tests shorten both to make the nesting deterministic.
    std::chrono::microseconds pumpInterval = std::chrono::milliseconds(5);
    std::uint32_t pumpCallsPerClockCheck = 256;
    WindowServices services;
    // The About item's targets; empty: the build settings.
    std::optional<std::string> homeAddress;
    std::optional<std::filesystem::path> readmePath;
};

class MainWindow : public QDialog, public window::WindowFace {
    Q_OBJECT

public:
    static constexpr int kClientWidth = WindowControls::kClientWidth;
    static constexpr int kClientHeight = WindowControls::kClientHeight;

    MainWindow(RecoverySession& session, UserDialogs& dialogs, const WindowOptions& options = {},
               QWidget* parent = nullptr);
    ~MainWindow() override;

    // The handlers every control and menu item calls.
    window::WindowHandlers& handlers() { return *handlers_; }

    // Shorthands of the handlers, for tests and the menus.
    void toggleScan() { handlers_->toggleScan(); }
    void selectDrive() { handlers_->selectDrive(); }
    void onTick() { handlers_->onTick(); }
    void saveChecked() { handlers_->saveChecked(); }
    void previewSelected() { handlers_->previewSelected(); }
    void refreshPreviewArea() { handlers_->refreshPreviewArea(); }
    void stopPreview() { handlers_->stopPreview(); }
    void exportSample() { handlers_->exportSample(); }
    void exitProgram() { handlers_->exitProgram(); }
    void checkAll(bool checked) { handlers_->setAllChecked(checked); }
    bool isScanning() const { return handlers_->isScanning(); }
    FoundFileList& foundFiles() { return handlers_->foundFiles(); }
    RecoverySession& session() { return session_; }
    UserDialogs& dialogs() { return dialogs_; }

    // The progress timer stopped and started again, for a handler that drives the bar itself.
    void suspendProgress() { stopProgressTimer(); }
    void resumeProgress() { startProgressTimer(window::WindowHandlers::kProgressTick); }

    QMenu* recoverMenu() const { return controls_.recoverMenu; }
    QMenu* toolsMenu() const { return controls_.toolsMenu; }
    QMenu* aboutMenu() const { return controls_.aboutMenu; }
    QPushButton* saveButton() const { return controls_.saveButton; }
    QProgressBar* progressBar() const { return controls_.progressBar; }
    QLabel* percentLabel() const { return controls_.percentLabel; }
    QLabel* verdictPanel() const { return controls_.verdictPanel; }
    // The native window the player renders into.
    QLabel* previewArea() const { return controls_.previewArea; }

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
    window::PreviewPlayer& player() override { return services_.player(); }
    void processPendingEvents() override;
    void closeWindow() override;
    void destroyWindowAndEndProcess(int exitCode) override;
    void takeFocus() override;
    void ringBell() override;
    bool openAddress(const std::string& address) override;
    int terminateProcesses(const std::string& imageName) override;

signals:
    // The user made a row of the file tree current; -1 when there is none.
    void selectedEntryChanged(int index);
    // Emitted first thing in the destructor, while every control still exists.
    void aboutToBeDestroyed();

protected:
    // Esc and the close box end here: the handlers close the window once nothing of theirs
    // runs any more (closeWindow).
    void done(int result) override;
    void moveEvent(QMoveEvent* event) override;

private:
    void bindControls();

    RecoverySession& session_;
    UserDialogs& dialogs_;
    WindowOptions options_;
    ShellServices services_;
    WindowControls controls_;
    QTimer* repaintTimer_ = nullptr;
    int repaintsLeft_ = 0;
    bool closingForGood_ = false;  // closeWindow: done() really ends the dialog

    std::unique_ptr<window::WindowHandlers> handlers_;
    // Children of the window, reading the handlers' list; taken off their views before the
    // handlers go.
    FileTreeRows* treeRows_ = nullptr;
    PositionStoreLines* storeLines_ = nullptr;
    bool highlighting_ = false;  // the handlers move the current row: not the user's choice
};

}  // namespace vantrel::shell
