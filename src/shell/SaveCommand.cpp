// The Save button and "保存文件": every checked entry into a folder the user chooses, with the
// progress bar and the percent label driven by the save itself (the progress timer rests).
// The copy of each entry is saveCheckedEntries', the same as `vantrel recover` uses.

#include <chrono>
#include <thread>

#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>

#include "output/SaveRun.h"
#include "shell/MainWindow.h"
#include "shell/QtPath.h"
#include "shell/ShellTexts.h"

namespace vantrel::shell {

void MainWindow::saveChecked() {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    suspendProgress();
    const std::optional<QString> chosen = chooseFolder();
    if (!chosen) {
        resumeProgress();
        return;
    }
    const std::filesystem::path folder = pathFromQString(*chosen);
    const std::string driveLetter = module_.scanState.driveLetter;
    // Saving onto the volume being scanned can overwrite files that are still to be found.
    if (services_.folderOnScannedVolume(folder, driveLetter) &&
        !dialogs_.askYesNo(this, QString::fromUtf8(texts::kSaveOnScannedVolumeTitle),
                           QString::fromStdString(saveOnScannedVolumeQuestion(folder, driveLetter)))) {
        resumeProgress();
        return;
    }

    // The pump before every entry can close or even destroy the window: the save then stops
    // between two files, and nothing below touches a control.
    const QPointer<MainWindow> window(this);
    SaveHooks hooks;
    hooks.beforeEntry = [] { QCoreApplication::processEvents(); };
    hooks.cancelled = [window] { return !window || window->windowClosing(); };
    hooks.progress = [window](const ProgressView& view) {
        if (!window) return;
        window->progressBar_->setValue(view.barPosition);
        window->percentLabel_->setText(QString::fromStdString(view.label));
    };
    const SaveReport report = saveCheckedEntries(module_.reader, driveLetter, foundFiles_, folder, hooks);
    if (!window || closing_) return;

    showMessage(saveOutcomeMessage(report, driveLetter));
    if (window) resumeProgress();
}

}  // namespace vantrel::shell
