#pragma once
// One output file written front to back. Every failure is kept with the system's reason, so
// that callers can tell the user which file failed and why.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace vantrel {

class FileSink {
public:
    // Creates the file, or empties one that exists. failed() tells whether that worked.
    explicit FileSink(std::filesystem::path path);
    ~FileSink();  // closes; a file never finished with close() is removed, being incomplete
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;

    // Writes all bytes or fails (a full disk, a file-size limit, an I/O error).
    bool write(std::span<const std::uint8_t> bytes);
    // Flushes and closes; false when the last data could not be stored.
    bool close();
    // Removes what was written so far (cancel, or a failure midway), when it is a regular file.
    void discard();

    bool failed() const { return !error_.empty(); }
    const std::string& error() const { return error_; }
    std::int64_t bytesWritten() const { return bytesWritten_; }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    int descriptor_ = -1;
    bool regularFile_ = false;  // only a regular file is ever removed: never a device node
    bool closed_ = false;
    std::int64_t bytesWritten_ = 0;
    std::string error_;
};

// Writes the bytes as the whole content of the file (created, or replaced). Returns the
// system's reason on failure, "" on success; a file that could not be written whole is removed.
std::string writeWholeFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// The folder joined with a file name by the platform's separator.
std::filesystem::path joinOutputPath(const std::filesystem::path& folder, const std::string& fileName);

}  // namespace vantrel
