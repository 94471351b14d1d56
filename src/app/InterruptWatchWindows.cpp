// Ctrl-C and Ctrl-Break reach a console program through a handler that Windows runs on a
// thread of its own, hence the atomic flag.

#include "app/InterruptWatch.h"

#include <windows.h>

#include <atomic>

namespace vantrel::app {
namespace {

std::atomic<bool> interruptSeen{false};

BOOL WINAPI onConsoleControl(DWORD controlType) {
    if (controlType != CTRL_C_EVENT && controlType != CTRL_BREAK_EVENT) return FALSE;
    interruptSeen = true;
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
