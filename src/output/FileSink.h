#pragma once
// One output file written front to back. Every failure is kept with the system's reason, so
// that callers can tell the user which file failed and why.
//
// The file is always created new (see PartialFile): it is written under a temporary name
// beside the target and gets its finished name only in close(), after its data is on the
// device. An existing file of that name is never opened, emptied or followed if it is a link.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "output/PartialFile.h"

namespace vantrel {

class FileSink {
public:
    // Creates the temporary file beside path. failed() tells whether that worked. With
    // ExistingName::replace, a target that the scan reads (the source image, or the file
    // behind a loop device the source is) is refused before anything is created.
    explicit FileSink(std::filesystem::path path, ExistingName existing = ExistingName::keep);
    // The same for a file named name in a folder held open: created, renamed and made durable
    // in that very folder, wherever its path leads by then.
    FileSink(std::shared_ptr<const platform::OpenFolder> folder, const std::string& name,
             ExistingName existing = ExistingName::keep);
    ~FileSink();  // a file never finished with close() is removed, being incomplete
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;

    // Writes all bytes or fails (a full disk, a file-size limit, an I/O error).
    bool write(std::span<const std::uint8_t> bytes);
    // Flushes, closes and gives the file its finished name; false when the data could not be
    // stored or no name could be given (the temporary file is then removed).
    bool close();
    // Removes what was written so far (cancel, or a failure midway).
    void discard();
    // Lets go of the file's descriptor until the next write or close (see PartialFile::rest).
    void rest();
    // Starts writing what was written so far to the device, without waiting for it.
    void startWritingBack();
    // Cuts what was written back to its first byteCount bytes; false when that failed.
    bool truncate(std::int64_t byteCount);
    // The name close() gives the file instead of the one it was made for, in the same folder.
    void rename(const std::string& name);

    bool failed() const { return !error_.empty(); }
    const std::string& error() const { return error_; }
    std::int64_t bytesWritten() const { return bytesWritten_; }
    // The path asked for; after a successful close(), finishedPath() is where the file is.
    const std::filesystem::path& path() const { return path_; }
    const std::filesystem::path& finishedPath() const { return finishedPath_; }
    // The file went under another name because the one asked for was taken.
    bool renamed() const { return !finishedPath_.empty() && finishedPath_ != path_; }
    bool created() const { return created_; }                // the temporary file was created
    bool partialRemoved() const { return partialRemoved_; }  // and later removed, unfinished

private:
    void open(std::unique_ptr<PartialFile> file);

    std::filesystem::path path_;
    std::filesystem::path finishedPath_;
    ExistingName existing_;
    std::unique_ptr<PartialFile> file_;
    bool closed_ = false;
    bool created_ = false;
    bool partialRemoved_ = false;
    std::int64_t bytesWritten_ = 0;
    std::string error_;
};

// Writes the bytes as the whole content of a new file. Returns the system's reason on
// failure, "" on success; nothing is left behind on failure. finishedPath, when given,
// receives where the file went (another name when the one asked for was taken).
std::string writeWholeFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                           ExistingName existing = ExistingName::keep,
                           std::filesystem::path* finishedPath = nullptr);

// The same into a folder held open.
std::string writeWholeFile(const std::shared_ptr<const platform::OpenFolder>& folder, const std::string& name,
                           std::span<const std::uint8_t> bytes, ExistingName existing = ExistingName::keep,
                           std::filesystem::path* finishedPath = nullptr);

// The folder joined with a file name by the platform's separator.
std::filesystem::path joinOutputPath(const std::filesystem::path& folder, const std::string& fileName);

}  // namespace vantrel
