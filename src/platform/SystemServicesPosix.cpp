/*
 * Answers the program's questions about its process with direct system calls; nothing is stored
 * here, but raising the file limit changes the whole process and blocking signals changes the
 * calling thread.
 */
#include "platform/SystemServices.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

namespace vantrel::platform {

bool runningAsAdministrator() { return ::geteuid() == 0; }

std::filesystem::path temporaryFolder() {
    std::error_code error;
    std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    if (error) return {};
    return folder;
}

bool standardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

std::int64_t raiseOpenFileLimit() {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
    if (limit.rlim_cur < limit.rlim_max) {
        struct rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        // A refused raise leaves limit as it was read, so the number returned is the one in force.
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    if (limit.rlim_cur == RLIM_INFINITY) return INT64_MAX;
    return static_cast<std::int64_t>(limit.rlim_cur);
}

unsigned processorsToRunOn() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // The call fails when the kernel's processor mask is larger than cpu_set_t; the library's
    // count then serves, its 0 for "unknown" raised to 1.
    if (::sched_getaffinity(0, sizeof(set), &set) == 0) return std::max(1, CPU_COUNT(&set));
    return std::max(1U, std::thread::hardware_concurrency());
}

void leaveEndingSignalsToOtherThreads() {
    sigset_t ending;
    sigemptyset(&ending);
    for (const int signalNumber : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGPIPE}) sigaddset(&ending, signalNumber);
    ::pthread_sigmask(SIG_BLOCK, &ending, nullptr);
}

}  // namespace vantrel::platform
