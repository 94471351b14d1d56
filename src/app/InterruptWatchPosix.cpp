#include "app/InterruptWatch.h"

#include <csignal>

#include "output/PartialFileRegistry.h"

namespace vantrel::app {
namespace {

volatile std::sig_atomic_t interruptSeen = 0;
struct sigaction previousAction {};
bool wasIgnored = false;

// The first Ctrl-C asks the running loop to stop where it can clean up. A second one is a
// user who will not wait: the files being written are removed and the process ends at once,
// as Ctrl-C ends any program.
extern "C" void onInterrupt(int) {
    if (interruptSeen == 0) {
        interruptSeen = 1;
        return;
    }
    vantrel::removePartialFilesNow();
    std::signal(SIGINT, SIG_DFL);
    std::raise(SIGINT);
}

}  // namespace

InterruptWatch::InterruptWatch() {
    interruptSeen = 0;
    sigaction(SIGINT, nullptr, &previousAction);
    wasIgnored = previousAction.sa_handler == SIG_IGN;
    if (wasIgnored) return;

    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    // Reads and writes resume after the handler: an interrupted read must not look like an
    // unreadable sector.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);

    sigset_t interruptOnly;
    sigemptyset(&interruptOnly);
    sigaddset(&interruptOnly, SIGINT);
    sigprocmask(SIG_UNBLOCK, &interruptOnly, nullptr);
}

InterruptWatch::~InterruptWatch() {
    if (!wasIgnored) sigaction(SIGINT, &previousAction, nullptr);
}

bool InterruptWatch::requested() const { return interruptSeen != 0; }

}  // namespace vantrel::app
