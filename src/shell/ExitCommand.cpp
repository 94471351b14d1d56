// "退出": the one way out that asks first, and the one that ends the whole host process.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "shell/MainWindow.h"
#include "shell/ShellTexts.h"
#include "shell/SystemBell.h"

namespace vantrel::shell {

void MainWindow::exitProgram() {
    ringSystemBell();
    if (!dialogs_.askYesNo(this, QString::fromUtf8(texts::kExitTitle), QString::fromUtf8(texts::kExitQuestion)))
        return;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    if (!services_.companionImage().empty()) services_.processes().terminateByImageName(services_.companionImage());
    // The window's end stops the player and releases mpv while the preview area exists.
    // Nothing returns into this window afterwards: the process ends right here, and the
    // call of zerava below us never returns to its host.
    delete this;
    std::fflush(nullptr);
    std::exit(0);
}

}  // namespace vantrel::shell
