#pragma once
// Turns Ctrl-C (SIGINT; the console control event on Windows) into a flag that long loops
// look at, so that a scan or a save stops at a point where it can clean up (remove the file
// being written, report what was found). The handler only sets the flag: nothing else is
// safe inside a signal handler. A second Ctrl-C is not ignored: it removes the temporary
// files being written and ends the process.

namespace vantrel::app {

class InterruptWatch {
public:
    // Installs the handler and unblocks SIGINT, so that one that arrived while it was blocked
    // is seen at once. A SIGINT the process was started ignoring (a background job) stays
    // ignored. Only one watch may exist at a time.
    InterruptWatch();
    // Puts the previous handler back.
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

    bool requested() const;
};

}  // namespace vantrel::app
