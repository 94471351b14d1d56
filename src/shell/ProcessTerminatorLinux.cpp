#include <signal.h>
#include <unistd.h>

#include "shell/ProcessTerminator.h"

namespace vantrel::shell {

int SystemProcessTerminator::terminateByImageName(const std::string& imageName) {
    int asked = 0;
    for (const long processId : processesNamed("/proc", imageName, ::getpid(), ::getuid()))
        if (::kill(static_cast<pid_t>(processId), SIGTERM) == 0) ++asked;
    return asked;
}

}  // namespace vantrel::shell
