#include <signal.h>
#include <unistd.h>

#include "window/ProcessTerminator.h"

namespace vantrel::window {

int SystemProcessTerminator::terminateByImageName(const std::string& imageName) {
    int asked = 0;
    for (const long processId : processesNamed("/proc", imageName, ::getpid(), ::getuid()))
        if (::kill(static_cast<pid_t>(processId), SIGTERM) == 0) ++asked;
    return asked;
}

}  // namespace vantrel::window
