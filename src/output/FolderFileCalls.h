#pragma once
// The system calls behind a new file, each relative to a folder held open (OpenFolder), so
// that no name is looked up through a path that may have changed since the folder was
// checked. One POSIX file (openat, renameat2, unlinkat, fsync) and one Windows file
// (CreateFileW with CREATE_NEW, MoveFileExW, FlushFileBuffers) serve them; the rules built on
// them (temporary names, free names, what is removed when) are written once, in
// PartialFile.cpp.

#include <cstdint>
#include <span>
#include <string>

#include "platform/OpenFolder.h"

namespace vantrel::folderfiles {

// A file being written: a descriptor on POSIX, a HANDLE on Windows.
using FileHandle = std::intptr_t;
inline constexpr FileHandle kNoFile = -1;

enum class NameOutcome {
    done,
    nameTaken,  // something of that name exists (a file, a folder, a link, a pipe): left alone
    notAFile,   // what has the name is not a file to replace (a folder, a device, a pipe)
    failed,     // reason tells why
};

struct NameResult {
    NameOutcome outcome = NameOutcome::failed;
    std::string reason;
};

// Creates name in the folder, only if nothing of that name exists (a link is never followed),
// open for writing.
NameResult createNewFile(const platform::OpenFolder& folder, const std::string& name, FileHandle& file);
// Which file a handle holds, to tell it from another one that took its name later.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    bool operator==(const FileIdentity&) const = default;
};
// The identity of the open file; nothing known (all 0) when the system does not tell.
FileIdentity identityOf(FileHandle file);
// Opens the file of that name again for appending, never through a link; nameTaken when what
// has the name now is not the file expected (another identity, or another length than the
// expectedBytes written to it: a new file may be given the number of one just removed), and
// then nothing is held open.
NameResult reopenForAppending(const platform::OpenFolder& folder, const std::string& name,
                              const FileIdentity& expected, std::int64_t expectedBytes, FileHandle& file);

// Writes all bytes; "" when they were, else the system's reason (a full disk, an I/O error).
std::string writeAll(FileHandle file, std::span<const std::uint8_t> bytes);
// Cuts the file back to byteCount bytes and puts the next write after them; "" or the reason.
std::string truncateFile(FileHandle file, std::int64_t byteCount);
// Makes what was written durable; "" or the reason.
std::string flushFile(FileHandle file);
// Starts writing what was written to the device without waiting for it, so that a later
// flushFile finds less to do; where the system has no such call, nothing.
void startWritingBack(FileHandle file);
// "" or the reason.
std::string closeFile(FileHandle file);
// Gives the file from its new name, never replacing anything that has it.
NameResult renameKeeping(const platform::OpenFolder& folder, const std::string& from, const std::string& to);
// Gives the file from its new name, replacing a regular file (or a link, as a link) of that
// name in one step; anything else of that name (a folder, a device, a pipe) is refused.
NameResult renameReplacing(const platform::OpenFolder& folder, const std::string& from, const std::string& to);
// True when the file was removed.
bool removeFile(const platform::OpenFolder& folder, const std::string& name);
// Removes a file still open and lets go of it; true when its name was removed. The name goes
// first, at once; giving back the blocks of a large file can take a tenth of a second and
// more (a few GB on ext4), which a stop must not wait for: on POSIX a short-lived process of
// its own holds the last reference and gives them back after this one has moved on.
bool removeOpenFile(const platform::OpenFolder& folder, const std::string& name, FileHandle file);
// Makes the folder's names durable (a rename survives a power cut); nothing where the system
// does that by itself.
void syncFolder(const platform::OpenFolder& folder);

// The system's words for "the name is too long" and the like, for rules built above.
std::string invalidNameReason();

}  // namespace vantrel::folderfiles
