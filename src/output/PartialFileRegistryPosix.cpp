#include "output/PartialFileRegistry.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <csignal>

namespace vantrel {
namespace {

std::atomic<bool> handlersInstalled{false};

// SIGINT too: where no command watches Ctrl-C to stop cleanly (the window), it ends the
// process as it always did, but not before the files being written are removed.
constexpr int kFatalSignals[] = {SIGTERM, SIGHUP, SIGPIPE, SIGINT};

extern "C" void onFatalSignal(int signalNumber) {
    removePartialFilesNow();
    // Ends the process as the signal would have: its parent sees the same signal.
    std::signal(signalNumber, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signalNumber);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(signalNumber);
}

}  // namespace

void removeRememberedFile(std::intptr_t folderHandle, const char* name) {
    ::unlinkat(static_cast<int>(folderHandle), name, 0);
}

void removePartialFilesOnFatalSignals() {
    if (handlersInstalled.exchange(true)) return;
    for (const int signalNumber : kFatalSignals) {
        struct sigaction previous {};
        sigaction(signalNumber, nullptr, &previous);
        if (previous.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = onFatalSignal;
        sigemptyset(&action.sa_mask);
        for (const int other : kFatalSignals) sigaddset(&action.sa_mask, other);
        action.sa_flags = SA_RESTART;
        sigaction(signalNumber, &action, nullptr);
    }
}

}  // namespace vantrel
