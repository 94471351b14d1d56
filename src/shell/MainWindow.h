#pragma once
// The main window: a fixed 634 x 455 client area below the menu bar, every control at its
// place, and the handlers of its events. Its controls carry their form names as
// objectName(), so tests and the handlers find them. The handlers live in files of their
// own: the scan (MainWindowScan.cpp), the save (SaveCommand.cpp), the preview
// (PreviewController.cpp), the sample export (SampleCommand.cpp), the menus
// (RecoverMenu.cpp) and the exit (ExitCommand.cpp).
//
// Everything runs on the GUI thread. The scan pumps events inside its loop, so handlers
// nest: a second Scan click, a timer tick, Esc or the close box run inside the scan.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>

#include <QDialog>
#include <QString>

#include "carve/FoundFileList.h"
#include "shell/FileTreeBinding.h"
#include "shell/ModuleState.h"
#include "shell/OutputMessages.h"
#include "shell/UserDialogs.h"
#include "shell/WindowServices.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTimer;
class QTreeWidget;

namespace vantrel::shell {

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
    static constexpr int kClientWidth = 634;
    static constexpr int kClientHeight = 455;
    static constexpr int kProgressTickMs = 200;

    MainWindow(ModuleState& module, UserDialogs& dialogs, const WindowOptions& options = {},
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
    // The file tree's current item changed: copy the entry to the preview file and play it.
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

    PreviewPlayer& player() { return services_.player(); }
    bool isScanning() const { return scanRunning_; }
    QString selectedDriveLetter() const;

    FoundFileList& foundFiles() { return foundFiles_; }
    ModuleState& module() { return module_; }
    UserDialogs& dialogs() { return dialogs_; }
    QMenu* recoverMenu() const { return recoverMenu_; }
    QMenu* toolsMenu() const { return toolsMenu_; }
    QMenu* aboutMenu() const { return aboutMenu_; }
    QPushButton* saveButton() const { return saveButton_; }
    QProgressBar* progressBar() const { return progressBar_; }
    QLabel* percentLabel() const { return percentLabel_; }
    // The native window the player renders into.
    QLabel* previewArea() const { return previewArea_; }

signals:
    // The file tree's current item changed; -1 when there is none.
    void selectedEntryChanged(int index);
    // Emitted first thing in the destructor, while every control still exists.
    void aboutToBeDestroyed();

protected:
    // Esc and the close box end here: any running scan is told to stop at its next pump.
    void done(int result) override;
    void moveEvent(QMoveEvent* event) override;

private:
    void buildMenuBar();
    void buildControls(QWidget* client);
    void fillDriveSelector();
    void fillMenus();
    void popUpRecoverMenu(const QPoint& treePosition);
    void stopScan();
    bool windowClosing() const { return closing_; }
    void showMessage(const MessageText& message);
    void closePlayer();
    void repaintPreviewAreaOnce();

    ModuleState& module_;
    UserDialogs& dialogs_;
    WindowOptions options_;
    ShellServices services_;
    FoundFileList foundFiles_;

    QMenuBar* menuBar_ = nullptr;
    QMenu* recoverMenu_ = nullptr;
    QMenu* toolsMenu_ = nullptr;
    QMenu* aboutMenu_ = nullptr;
    QComboBox* driveSelector_ = nullptr;
    QPushButton* scanButton_ = nullptr;
    QPushButton* saveButton_ = nullptr;
    QProgressBar* progressBar_ = nullptr;
    QLabel* percentLabel_ = nullptr;
    QTreeWidget* fileTree_ = nullptr;
    QLabel* hintLabel_ = nullptr;
    QLabel* decoderLink_ = nullptr;
    QWidget* previewFrame_ = nullptr;
    QLabel* previewArea_ = nullptr;
    QPlainTextEdit* positionStoreView_ = nullptr;
    QLineEdit* folderChooser_ = nullptr;
    QStatusBar* statusBar_ = nullptr;
    QTimer* progressTimer_ = nullptr;
    QTimer* previewRepaintTimer_ = nullptr;
    int previewRepaintsLeft_ = 0;

    // Declared after the list and the tree pointers: destroyed before them.
    std::optional<FileTreeBinding> fileTreeBinding_;

    bool scanRunning_ = false;  // from a scan's start until its run has fully unwound
    bool closing_ = false;
    bool previewRunning_ = false;
    // The preview copy the player was given; deleted when the player lets go of it.
    std::optional<std::filesystem::path> previewFileInUse_;
};

}  // namespace vantrel::shell
