#include "output/FileSink.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantrel {
namespace {
std::string systemReason(int error) { return std::strerror(error); }
}  // namespace

FileSink::FileSink(std::filesystem::path path) : path_(std::move(path)) {
    descriptor_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (descriptor_ < 0) {
        error_ = systemReason(errno);
        return;
    }
    // The user may name a device or a pipe as the target; removing the path after a failed
    // write would delete that node, so only regular files are ever removed.
    struct stat status {};
    regularFile_ = ::fstat(descriptor_, &status) == 0 && S_ISREG(status.st_mode);
}

FileSink::~FileSink() {
    if (!closed_) discard();
}

bool FileSink::write(std::span<const std::uint8_t> bytes) {
    if (failed() || closed_) return false;
    while (!bytes.empty()) {
        const ssize_t written = ::write(descriptor_, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            error_ = systemReason(errno);
            return false;
        }
        if (written == 0) {
            error_ = systemReason(ENOSPC);
            return false;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
        bytesWritten_ += written;
    }
    return true;
}

bool FileSink::close() {
    if (closed_) return !failed();
    if (descriptor_ >= 0) {
        // Data that the file system accepted into its cache can still fail to reach the disk
        // (a full or failing device); fsync surfaces that before we call the file saved.
        if (!failed() && ::fsync(descriptor_) != 0 && errno != EINVAL && errno != EROFS) error_ = systemReason(errno);
        if (::close(descriptor_) != 0 && !failed()) error_ = systemReason(errno);
        descriptor_ = -1;
        if (failed() && regularFile_) {
            std::error_code ignored;
            std::filesystem::remove(path_, ignored);
        }
    }
    closed_ = true;
    return !failed();
}

void FileSink::discard() {
    closed_ = true;
    // Only a file this sink opened is removed: a failed open must not delete what was there.
    if (descriptor_ < 0) return;
    ::close(descriptor_);
    descriptor_ = -1;
    if (!regularFile_) return;
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
}

std::string writeWholeFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    FileSink sink(path);
    if (!sink.failed()) sink.write(bytes);
    if (sink.failed()) {
        sink.discard();
        return sink.error();
    }
    return sink.close() ? std::string() : sink.error();
}

std::filesystem::path joinOutputPath(const std::filesystem::path& folder, const std::string& fileName) {
    return folder / std::filesystem::path(fileName);
}

}  // namespace vantrel
