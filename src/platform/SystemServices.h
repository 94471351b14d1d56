#pragma once
// Small questions the program asks of the system it runs on, one file per platform
// (SystemServicesPosix.cpp, SystemServicesWindows.cpp).

#include <cstdint>
#include <filesystem>

namespace vantrel::platform {

// Whether the process already has the rights that raw reads of disks normally need (root on
// POSIX, an elevated token on Windows), so that a refusal can be explained correctly:
// "needs root" is no help to root.
bool runningAsAdministrator();

// The folder for temporary files, from the system's own rule (TMPDIR on POSIX, GetTempPathW
// on Windows), without a trailing separator. Empty when the system names none that exists.
std::filesystem::path temporaryFolder();

// Whether standard error is a terminal, where a progress line redrawn in place makes sense.
bool standardErrorIsTerminal();

// Raises the number of files the process may hold open to the most it is allowed (the soft
// limit to the hard one, on POSIX), and returns that number; 0 where files are handles
// without such a small limit (Windows).
std::int64_t raiseOpenFileLimit();

// The processors this process may run on (its affinity on Linux, which a container or
// taskset narrows), at least 1: how many threads can work at once.
unsigned processorsToRunOn();

// For a helper thread, at its start: the signals that end the process (SIGTERM, SIGHUP, SIGINT,
// SIGQUIT, SIGPIPE) go to another thread. Their handler removes the files being written; on a
// helper it would run while the main thread goes on making new ones, which would be left.
// Nothing on Windows, whose console events come on a thread of their own.
void leaveEndingSignalsToOtherThreads();

}  // namespace vantrel::platform
