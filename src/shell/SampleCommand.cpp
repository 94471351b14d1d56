// "导出5M样本预览视频": the first 5 MiB from the current entry's start sector, whatever the
// entry's length, into a file named in the sample dialog.

#include <QCoreApplication>
#include <QPointer>

#include "output/FileSink.h"
#include "output/SampleExport.h"
#include "shell/MainWindow.h"
#include "shell/QtPath.h"
#include "shell/ShellTexts.h"

namespace vantrel::shell {

void MainWindow::exportSample() {
    const QPointer<MainWindow> window(this);
    QCoreApplication::processEvents();
    if (!window || closing_) return;
    const std::int32_t index = foundFiles_.selectedIndex();
    if (index < 0) return;

    const std::string driveLetter = module_.scanState.driveLetter;
    const ByteBuffer sample = takeSample(module_.reader, driveLetter, foundFiles_.entryStart(index));
    if (sample.empty()) {
        dialogs_.reportError(this, QString::fromUtf8(texts::kErrorTitle),
                             QString::fromStdString(sampleDriveMessage(driveLetter)));
    } else {
        const std::optional<QString> chosen =
            dialogs_.chooseSaveFile(this, QString::fromStdString(proposedSampleName(foundFiles_.entryName(index))),
                                    QString::fromUtf8(texts::kSampleFilter), QString::fromUtf8(texts::kSampleSuffix));
        if (!window) return;
        if (chosen) {
            const std::filesystem::path file = pathFromQString(*chosen);
            // The dialog asked before a file of that name was chosen: only then is it
            // replaced, in one step, never emptied first.
            const std::string problem = writeWholeFile(file, sample.bytes(), ExistingName::replace);
            if (!problem.empty())
                dialogs_.warn(this, QString::fromUtf8(texts::kWarningTitle),
                              QString::fromStdString(sampleWriteFailedMessage(file, problem)));
        }
    }
    if (!window) return;
    activateWindow();
    setFocus();
}

}  // namespace vantrel::shell
