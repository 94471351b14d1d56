#include "output/PartialFileRegistry.h"

#include <unistd.h>

#include <atomic>
#include <climits>
#include <csignal>
#include <cstring>

namespace vantrel {
namespace {

constexpr int kSlotCount = kPartialFileSlots;

// A slot's path is written first and marked in use after, so the handler never reads a path
// being written; a slot is marked free before it is reused.
struct Slot {
    std::atomic<bool> inUse{false};
    char path[PATH_MAX + 1] = {};
};

Slot slots[kSlotCount];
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

int rememberPartialFile(const std::string& path) {
    if (path.size() > PATH_MAX) return -1;
    for (int i = 0; i < kSlotCount; ++i) {
        Slot& slot = slots[i];
        if (slot.inUse.load()) continue;
        std::memcpy(slot.path, path.c_str(), path.size() + 1);
        slot.inUse.store(true);
        return i;
    }
    return -1;
}

void forgetPartialFile(int slot) {
    if (slot < 0 || slot >= kSlotCount) return;
    slots[slot].inUse.store(false);
}

void removePartialFilesNow() {
    for (Slot& slot : slots)
        if (slot.inUse.load()) ::unlink(slot.path);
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
