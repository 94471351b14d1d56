#pragma once
// A file that becomes visible under its finished name only once it is whole. It is written
// under a temporary name beside the target ("<name>.<random>.partial"), created with
// O_CREAT | O_EXCL | O_NOFOLLOW so that nothing that exists (a file, a link, a pipe, the
// source itself) is ever opened or emptied, made durable, and only then renamed to its
// finished name without replacing anything. A kill at any moment leaves at most a file
// whose name says it is partial.

#include <filesystem>
#include <string>

namespace vantrel {

enum class ExistingName {
    keep,     // a taken name is never replaced: the file goes under the next free one ("-2", "-3" ...)
    replace,  // the user agreed to replace a file of that name: it is swapped out in one step
};

class PartialFile {
public:
    // Opens the target's folder and creates the temporary file in it. opened() tells
    // whether that worked, error() why not.
    explicit PartialFile(std::filesystem::path target);
    ~PartialFile();  // a temporary file never published is removed
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;

    bool opened() const { return descriptor_ >= 0; }
    int descriptor() const { return descriptor_; }
    const std::string& error() const { return error_; }
    const std::filesystem::path& temporaryPath() const { return temporaryPath_; }

    // Flushes the data to the device, closes the file and gives it its finished name. On
    // success finishedPath() is the name it got; on failure the temporary file is removed
    // and error() tells why.
    bool publish(ExistingName existing);
    // Closes and removes the temporary file. True when a file was removed.
    bool abandon();

    const std::filesystem::path& finishedPath() const { return finishedPath_; }

private:
    bool moveIntoPlace(ExistingName existing);
    bool takeFreeName();

    std::filesystem::path target_;
    std::filesystem::path temporaryPath_;
    std::filesystem::path finishedPath_;
    std::string temporaryName_;
    int folderDescriptor_ = -1;
    int descriptor_ = -1;
    int registrySlot_ = -1;
    std::string error_;
};

// "10000000-(5MB).AVI", 2 -> "10000000-(5MB)-2.AVI"; "amr", 3 -> "amr-3". The number goes
// before the last extension, so the file keeps its type.
std::string numberedFileName(const std::string& name, int number);

// "<name>.<tag>.partial": what a file being written is called until it is whole.
std::string partialFileName(const std::string& name, const std::string& tag);

}  // namespace vantrel
