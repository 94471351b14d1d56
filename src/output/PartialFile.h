#pragma once
// A file that becomes visible under its finished name only once it is whole. It is written
// under a temporary name in its folder ("<name>.<random>.partial"), created only if that
// name is free (O_CREAT | O_EXCL | O_NOFOLLOW; CreateFileW with CREATE_NEW on Windows) so
// that nothing that exists (a file, a link, a pipe, the source itself) is ever opened or
// emptied, made durable (fsync; FlushFileBuffers), and only then renamed to its finished name
// without replacing anything (renameat2 with RENAME_NOREPLACE; MoveFileExW without
// MOVEFILE_REPLACE_EXISTING). A kill at any moment leaves at most a file whose name says it
// is partial.
//
// Every call is made relative to the folder held open (OpenFolder): a folder renamed or
// swapped for a link meanwhile still receives the file, and nothing goes anywhere else.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "output/FolderFileCalls.h"
#include "platform/OpenFolder.h"

namespace vantrel {

enum class ExistingName {
    keep,     // a taken name is never replaced: the file goes under the next free one ("-2", "-3" ...)
    replace,  // the user agreed to replace a file of that name: it is swapped out in one step
};

class PartialFile {
public:
    // Creates the temporary file for name in the folder. opened() tells whether that worked,
    // error() why not.
    PartialFile(std::shared_ptr<const platform::OpenFolder> folder, std::string name);
    // The same in the target's folder, opened for this file alone.
    explicit PartialFile(const std::filesystem::path& target);
    ~PartialFile();  // a temporary file never published is removed
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;

    bool opened() const { return file_ != folderfiles::kNoFile; }
    // Appends all of bytes, or fails with error() telling why (a full disk, an I/O error).
    bool write(std::span<const std::uint8_t> bytes);
    const std::string& error() const { return error_; }
    // Cuts the file back to its first byteCount bytes (never more than were written), or fails
    // with error() telling why.
    bool truncate(std::int64_t byteCount);
    // The name publish() gives the file from now on (the temporary name stays as it is).
    void rename(std::string name);
    std::int64_t bytesWritten() const { return bytesWritten_; }
    // The folder as it was named, joined with the temporary name; empty when none was made.
    std::filesystem::path temporaryPath() const;

    // Flushes the data to the device, closes the file and gives it its finished name. On
    // success finishedName() is the name it got; on failure the temporary file is removed
    // and error() tells why.
    bool publish(ExistingName existing);
    // Closes and removes the temporary file. True when a file was removed.
    bool abandon();

    // Lets go of the file's descriptor and keeps the file as it is (still removed by a signal,
    // still partial), so that more files than the process may hold open can be written in
    // turns. write() and publish() open it again first, for appending, and fail (error()) when
    // what has its name by then is not the file left.
    void rest();
    // Starts writing what was written so far to the device (folderfiles::startWritingBack).
    void startWritingBack();
    bool resting() const { return file_ == folderfiles::kNoFile && !temporaryName_.empty(); }

    const std::string& finishedName() const { return finishedName_; }
    // The folder as it was named, joined with the finished name; empty before publish().
    std::filesystem::path finishedPath() const;

private:
    void create();
    bool moveIntoPlace(ExistingName existing);
    bool takeFreeName();
    void forget();
    bool wake();

    std::shared_ptr<const platform::OpenFolder> folder_;
    std::string name_;
    std::string temporaryName_;
    std::string finishedName_;
    folderfiles::FileHandle file_ = folderfiles::kNoFile;
    folderfiles::FileIdentity identity_;  // of the temporary file, to know it again after a rest
    std::int64_t bytesWritten_ = 0;       // its length, for the same
    int registrySlot_ = -1;
    std::string error_;
};

// "10000000-(5MB).AVI", 2 -> "10000000-(5MB)-2.AVI"; "amr", 3 -> "amr-3". The number goes
// before the last extension, so the file keeps its type.
std::string numberedFileName(const std::string& name, int number);

// "<name>.<tag>.partial": what a file being written is called until it is whole.
std::string partialFileName(const std::string& name, const std::string& tag);

// Eight random letters and digits, the tag of a new partial file.
std::string randomPartialTag();

// Past this many taken names something is wrong (or hostile): the save fails instead of
// trying on for ever.
inline constexpr int kMaxNumberedNames = 10'000;

// The file name of a path as UTF-8 bytes (as given, on POSIX).
std::string fileNameOf(const std::filesystem::path& path);

}  // namespace vantrel
