#include "platform/OpenFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace vantrel::platform {

OpenFolder::OpenFolder(std::filesystem::path path) : path_(std::move(path)) {
    const std::filesystem::path shown = path_.empty() ? std::filesystem::path(".") : path_;
    const int descriptor = ::open(shown.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) {
        error_ = std::strerror(errno);
        return;
    }
    handle_ = descriptor;
}

OpenFolder::~OpenFolder() {
    if (handle_ != kNoHandle) ::close(static_cast<int>(handle_));
}

std::filesystem::path OpenFolder::whereNow() const {
    if (handle_ == kNoHandle) return {};
    const std::string link = "/proc/self/fd/" + std::to_string(handle_);
    char target[PATH_MAX + 1];
    const ssize_t length = ::readlink(link.c_str(), target, PATH_MAX);
    if (length <= 0) return {};
    return std::filesystem::path(std::string(target, static_cast<std::size_t>(length)));
}

bool OpenFolder::stillAtItsPath() const {
    if (handle_ == kNoHandle) return false;
    struct stat held {};
    struct stat named {};
    const std::filesystem::path shown = path_.empty() ? std::filesystem::path(".") : path_;
    if (::fstat(static_cast<int>(handle_), &held) != 0 || ::stat(shown.c_str(), &named) != 0) return false;
    return held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

}  // namespace vantrel::platform
