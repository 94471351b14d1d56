#pragma once
// The temporary files being written right now, kept where a signal handler can reach them:
// a SIGTERM, a SIGHUP or an unwatched (or second) Ctrl-C removes them before the process
// ends, so that no partial file is left behind. Slots are fixed buffers; the handler only
// reads them and calls unlink, which is safe inside a signal handler.

#include <string>

namespace vantrel {

// Files being written at once: the open ones (entries nested in others overlap) and the whole
// ones waiting for the finisher to make them durable. Unused slots cost no memory.
inline constexpr int kPartialFileSlots = 64;

// Remembers a temporary file; returns its slot, or -1 when all slots are taken (the file
// then still works, it is only not removed by a signal).
int rememberPartialFile(const std::string& path);
void forgetPartialFile(int slot);

// Removes every remembered file. Async-signal-safe.
void removePartialFilesNow();

// Installs handlers for SIGTERM, SIGHUP, SIGPIPE and SIGINT that remove the remembered files
// and then end the process by the same signal, as it would have ended without them (a command
// that watches Ctrl-C puts its own SIGINT handler over this one while it runs). Signals the
// process was started ignoring stay ignored. Once per process; later calls do nothing.
void removePartialFilesOnFatalSignals();

}  // namespace vantrel
