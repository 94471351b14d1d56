#include "output/PartialFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include "output/PartialFileRegistry.h"

namespace vantrel {
namespace {

// Past this many taken names something is wrong (or hostile): the save fails instead of
// trying on for ever.
constexpr int kMaxNumberedNames = 10'000;

std::string systemReason(int error) { return std::strerror(error); }

std::string randomTag() {
    static std::random_device device;
    static std::mt19937_64 generator(device());
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string tag(8, '0');
    for (char& c : tag) c = kDigits[generator() % (sizeof kDigits - 1)];
    return tag;
}

bool renameIsUnsupported(int error) { return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP; }

}  // namespace

std::string numberedFileName(const std::string& name, int number) {
    const std::size_t dot = name.rfind('.');
    std::string suffix(1, '-');
    suffix += std::to_string(number);
    if (dot == std::string::npos || dot == 0) return name + suffix;
    return name.substr(0, dot) + suffix + name.substr(dot);
}

std::string partialFileName(const std::string& name, const std::string& tag) { return name + "." + tag + ".partial"; }

PartialFile::PartialFile(std::filesystem::path target) : target_(std::move(target)) {
    const std::string name = target_.filename().string();
    if (name.empty() || name == "." || name == "..") {
        error_ = systemReason(EISDIR);
        return;
    }
    std::filesystem::path folder = target_.parent_path();
    if (folder.empty()) folder = ".";
    // The folder is the one the user named, links in its path included; only the file's own
    // name is never followed.
    folderDescriptor_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderDescriptor_ < 0) {
        error_ = systemReason(errno);
        return;
    }
    std::error_code ignored;
    const std::filesystem::path absoluteFolder = std::filesystem::absolute(folder, ignored);
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporaryName_ = partialFileName(name, randomTag());
        // Remembered before it exists: a signal between the creation and the remembering
        // would otherwise leave it behind.
        registrySlot_ = rememberPartialFile((absoluteFolder / temporaryName_).string());
        descriptor_ = ::openat(folderDescriptor_, temporaryName_.c_str(),
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (descriptor_ >= 0) break;
        const int error = errno;
        forgetPartialFile(registrySlot_);
        registrySlot_ = -1;
        errno = error;
        if (errno != EEXIST) break;
    }
    if (descriptor_ < 0) {
        error_ = systemReason(errno);
        temporaryName_.clear();
        return;
    }
    temporaryPath_ = folder / temporaryName_;
}

PartialFile::~PartialFile() {
    abandon();
    if (folderDescriptor_ >= 0) ::close(folderDescriptor_);
}

bool PartialFile::abandon() {
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = -1;
    if (temporaryName_.empty()) return false;
    const bool removed = ::unlinkat(folderDescriptor_, temporaryName_.c_str(), 0) == 0;
    temporaryName_.clear();
    forgetPartialFile(registrySlot_);
    registrySlot_ = -1;
    return removed;
}

bool PartialFile::publish(ExistingName existing) {
    if (descriptor_ < 0) {
        if (error_.empty()) error_ = systemReason(EBADF);
        return false;
    }
    // Data the file system accepted into its cache can still fail to reach the disk (a full
    // or failing device): fsync surfaces that before the file gets a finished name.
    if (::fsync(descriptor_) != 0 && errno != EINVAL && errno != EROFS) error_ = systemReason(errno);
    if (::close(descriptor_) != 0 && error_.empty()) error_ = systemReason(errno);
    descriptor_ = -1;
    if (!error_.empty() || !moveIntoPlace(existing)) {
        abandon();
        return false;
    }
    temporaryName_.clear();
    forgetPartialFile(registrySlot_);
    registrySlot_ = -1;
    // The new name itself must survive a power cut as well.
    ::fsync(folderDescriptor_);
    return true;
}

bool PartialFile::moveIntoPlace(ExistingName existing) {
    if (existing == ExistingName::keep) return takeFreeName();

    const std::string name = target_.filename().string();
    struct stat status {};
    if (::fstatat(folderDescriptor_, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
        // A link is replaced as a link (rename never follows it); anything but a regular file
        // or a link (a folder, a device, a pipe) is not the user's document to replace.
        if (!S_ISREG(status.st_mode) && !S_ISLNK(status.st_mode)) {
            error_ = target_.string() + " is not a regular file";
            return false;
        }
    }
    if (::renameat(folderDescriptor_, temporaryName_.c_str(), folderDescriptor_, name.c_str()) != 0) {
        error_ = systemReason(errno);
        return false;
    }
    finishedPath_ = target_;
    return true;
}

bool PartialFile::takeFreeName() {
    const std::string requested = target_.filename().string();
    bool useLink = false;
    for (int number = 1; number <= kMaxNumberedNames; ++number) {
        const std::string name = number == 1 ? requested : numberedFileName(requested, number);
        if (!useLink) {
            if (::renameat2(folderDescriptor_, temporaryName_.c_str(), folderDescriptor_, name.c_str(),
                            RENAME_NOREPLACE) == 0) {
                finishedPath_ = target_.parent_path() / name;
                return true;
            }
            if (errno == EEXIST) continue;
            if (!renameIsUnsupported(errno)) {
                error_ = systemReason(errno);
                return false;
            }
            // The kernel or the file system has no rename that refuses to replace: a hard
            // link fails just as surely on a taken name.
            useLink = true;
        }
        if (::linkat(folderDescriptor_, temporaryName_.c_str(), folderDescriptor_, name.c_str(), 0) == 0) {
            ::unlinkat(folderDescriptor_, temporaryName_.c_str(), 0);
            finishedPath_ = target_.parent_path() / name;
            return true;
        }
        if (errno == EEXIST) continue;
        error_ = systemReason(errno);
        return false;
    }
    error_ = "no free name is left for " + requested + " (up to " + numberedFileName(requested, kMaxNumberedNames) +
             " are taken)";
    return false;
}

}  // namespace vantrel
