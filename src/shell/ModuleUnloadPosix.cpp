#include "shell/ModuleUnload.h"

#include "shell/Application.h"

namespace vantrel::shell {
namespace {

bool exitHandlersRan = false;

// A static object of this library: destroyed by the process's exit handlers, which run
// before any library's finaliser, or by dlclose, after the finaliser below.
struct ExitHandlersWitness {
    ~ExitHandlersWitness() { exitHandlersRan = true; }
};

// The library's finaliser: runs at dlclose before the library's static objects are
// destroyed, and at process exit after every exit handler (Qt's included).
__attribute__((destructor)) void releaseQtOnUnload() {
    if (!exitHandlersRan) releaseOwnApplication();
}

}  // namespace

void armModuleUnload() { static ExitHandlersWitness witness; }

}  // namespace vantrel::shell
