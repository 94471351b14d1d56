#include "platform/DriveFile.h"

#include "platform/ReadFully.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace vantrel::platform {

namespace {

std::string failure(const std::string& path, const std::string& reason) {
    return "cannot attach \"" + path + "\": " + reason;
}

struct Descriptor {
    int fd = -1;
    explicit Descriptor(int f) : fd(f) {}
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
};

}  // namespace

std::variant<DriveFile, std::string> openDriveFile(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return failure(path, errno == ENOENT ? "it does not exist" : std::strerror(errno));
    if (S_ISDIR(info.st_mode)) return failure(path, "it is a folder");
    if (!S_ISREG(info.st_mode) && !S_ISBLK(info.st_mode))
        return failure(path, "it is neither an image file nor a block device");

    auto descriptor = std::make_shared<Descriptor>(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (descriptor->fd < 0) return failure(path, std::string("it cannot be opened for reading: ") + std::strerror(errno));

    // The identity of what was opened, which may differ from what stat saw a moment before.
    struct stat opened {};
    if (::fstat(descriptor->fd, &opened) != 0)
        return failure(path, std::string("it cannot be examined: ") + std::strerror(errno));

    DriveFile drive;
    drive.isBlockDevice = S_ISBLK(opened.st_mode);
    drive.identity = {static_cast<std::uint64_t>(opened.st_dev), static_cast<std::uint64_t>(opened.st_ino),
                      drive.isBlockDevice ? static_cast<std::uint64_t>(opened.st_rdev) : 0};
    if (drive.isBlockDevice) {
        // A block device's st_size is 0; the device itself knows its length.
        std::uint64_t length = 0;
        if (::ioctl(descriptor->fd, BLKGETSIZE64, &length) != 0)
            return failure(path, std::string("its size cannot be read: ") + std::strerror(errno));
        drive.lengthBytes = length;
    } else {
        drive.lengthBytes = static_cast<std::uint64_t>(opened.st_size);
    }
    if (drive.lengthBytes == 0) return failure(path, "it is empty");

    std::uint8_t firstByte = 0;
    errno = 0;
    if (!readFully(descriptor->fd, 0, &firstByte, 1))
        return failure(path, std::string("it cannot be read: ") + (errno != 0 ? std::strerror(errno) : "no data"));

    drive.readAt = [descriptor](std::uint64_t first, std::span<std::uint8_t> out) {
        return readFully(descriptor->fd, first, out.data(), out.size());
    };
    return drive;
}

}  // namespace vantrel::platform
