// Ctrl-C and Ctrl-Break reach a console program through a handler that Windows runs on a
// thread of its own, hence the atomic flag.

#include "app/InterruptWatch.h"

#include <windows.h>

#include <atomic>

#include "output/PartialFileRegistry.h"

namespace vantrel::app {
namespace {

std::atomic<bool> interruptSeen{false};

BOOL WINAPI onConsoleControl(DWORD controlType) {
    if (controlType != CTRL_C_EVENT && controlType != CTRL_BREAK_EVENT) return FALSE;
    // A second one: the user will not wait. The files being written go, and Windows ends the
    // process as it would have without this handler.
    if (interruptSeen.exchange(true)) {
        vantrel::removePartialFilesNow();
        return FALSE;
    }
    return TRUE;
}

}  // namespace

InterruptWatch::InterruptWatch() {
    interruptSeen = false;
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

InterruptWatch::~InterruptWatch() { SetConsoleCtrlHandler(onConsoleControl, FALSE); }

bool InterruptWatch::requested() const { return interruptSeen; }

}  // namespace vantrel::app
