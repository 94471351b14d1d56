#include "shell/ExitSequence.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <QWidget>

#include "shell/DesktopServices.h"
#include "window/WindowTexts.h"

namespace vantrel::shell {

void ExitSequence::run(QWidget* window) {
    ringSystemBell();
    if (!dialogs_.askYesNo(window, QString::fromUtf8(texts::kExitTitle), QString::fromUtf8(texts::kExitQuestion)))
        return;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    if (!services_.companionImage().empty()) services_.processes().terminateByImageName(services_.companionImage());
    // Nothing returns into the window afterwards: the process ends right here.
    delete window;
    std::fflush(nullptr);
    std::exit(0);
}

}  // namespace vantrel::shell
