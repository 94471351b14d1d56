#pragma once
// "退出": the one way out that asks first, and the one that ends the whole host process.

#include "shell/UserDialogs.h"
#include "shell/WindowServices.h"
#include "shell/WindowCore.h"

class QWidget;

namespace vantrel::shell {

class ExitSequence {
public:
    ExitSequence(UserDialogs& dialogs, ShellServices& services) : dialogs_(dialogs), services_(services) {}

    // Beeps and asks. Answered No, returns and nothing has changed. Answered Yes, waits
    // 500 ms, ends the companion processes, deletes the window (made with new; its end
    // stops the player while the preview area exists) and ends the process with code 0:
    // the call of zerava under it never returns to its host.
    void run(QWidget* window);

private:
    UserDialogs& dialogs_;
    ShellServices& services_;
};

}  // namespace vantrel::shell
