#pragma once
// One window lifetime, as zerava runs it: build the main window over the module session, show
// it centred and modal, return once it has been closed and destroyed.

#include <functional>

#include "shell/MainWindow.h"

namespace vantrel::shell {

// afterCreation runs once the window exists, before it is shown (tests and the screenshot
// tool reach the window through it). Needs the application object.
void runMainWindow(RecoverySession& session, UserDialogs& dialogs, const WindowOptions& options = {},
                   const std::function<void(MainWindow&)>& afterCreation = {});

// Moves the window so that its outer frame is centred on the screen it is on.
void centreOnScreen(QWidget& window);

}  // namespace vantrel::shell
