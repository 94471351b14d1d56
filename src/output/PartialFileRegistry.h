#pragma once
// The temporary files being written right now, kept where a signal handler can reach them:
// a SIGTERM, a SIGHUP or an unwatched (or second) Ctrl-C removes them before the process
// ends, so that no partial file is left behind, however many there are. Each is remembered
// by its folder's handle (the folder held open, see OpenFolder) and its name in it, so the
// removal reaches the very folder the file was made in.
//
// The table grows by blocks that are never freed or moved: the handler only reads slots
// and removes files, which is safe inside a signal handler, while the writing threads add
// and forget files.

#include <cstdint>
#include <string>

namespace vantrel {

// The longest file name a slot holds, in bytes (a Windows name of 255 UTF-16 units is at
// most 765 bytes of UTF-8).
inline constexpr std::size_t kMostPartialNameBytes = 800;
// How many files can be remembered at once: far beyond the files a process can hold open.
inline constexpr int kPartialFileSlotsPerBlock = 256;
inline constexpr int kPartialFileBlocks = 1024;

// Remembers a temporary file; returns its slot, or -1 when the name is too long or the table
// is full (the file must then not be made: a signal could not remove it).
int rememberPartialFile(std::intptr_t folderHandle, const std::string& name);
void forgetPartialFile(int slot);
// How many files are remembered now.
int rememberedPartialFiles();

// Removes every remembered file. Async-signal-safe.
void removePartialFilesNow();

// Installs handlers for SIGTERM, SIGHUP, SIGPIPE and SIGINT that remove the remembered files
// and then end the process by the same signal, as it would have ended without them (a command
// that watches Ctrl-C puts its own SIGINT handler over this one while it runs). Signals the
// process was started ignoring stay ignored. Once per process; later calls do nothing.
void removePartialFilesOnFatalSignals();

// The platform's removal of one remembered file, for removePartialFilesNow. Async-signal-safe
// on POSIX.
void removeRememberedFile(std::intptr_t folderHandle, const char* name);

}  // namespace vantrel
