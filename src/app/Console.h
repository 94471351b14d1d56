#pragma once
// What a command talks to: its two output streams, whether a progress line may be drawn, and
// how it learns of Ctrl-C. runCommandLine fills it from the real process; tests fill it with
// string streams and an interruption of their choosing.

#include <chrono>
#include <functional>
#include <ostream>

namespace vantrel::app {

struct Console {
    std::ostream& out;
    std::ostream& err;
    // True only when standard error is a terminal: the progress line is redrawn in place
    // with carriage returns, which would litter a log file.
    bool showProgress = false;
    // Asked while scanning and saving. Empty: the command watches SIGINT itself for as long
    // as it runs.
    std::function<bool()> interrupted;
    // How long a scan goes at least between two looks at interrupted (and two redraws of the
    // progress line): looking costs little, but not nothing. Tests that act at a look set 0,
    // so that the scan looks every 256 sectors and after every chunk.
    std::chrono::microseconds lookInterval = std::chrono::milliseconds(5);
};

}  // namespace vantrel::app
