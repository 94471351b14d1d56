#pragma once
// A check of an installation that needs no user: with VANTREL_CLOSE_WHEN_SHOWN set (to any
// non-empty value), zerava's window closes itself as soon as it has been shown, after writing
// "window shown: " and its drive selector's entries, separated by " | ", as one line on
// standard output. Scripts use it to see that the program finds its window library and that
// the window opens on the drives given (for example under QT_QPA_PLATFORM=offscreen).

#include <functional>

#include "shell/MainWindow.h"

namespace vantrel::shell {

inline constexpr const char* kCloseWhenShownVariable = "VANTREL_CLOSE_WHEN_SHOWN";

// What runMainWindow should do with the new window: nothing (an empty function) unless the
// variable is set.
std::function<void(MainWindow&)> closeWhenShownFromEnvironment();

}  // namespace vantrel::shell
