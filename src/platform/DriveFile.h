#pragma once
// A drive's backing image file or block device, opened read-only for the moment it takes to
// learn its length and read its partition tables. Reads of open handles do not go through
// here: the kernel services open the path themselves.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <variant>

namespace vantrel::platform {

// What tells a file or device node apart from another one that later takes its path: a
// device table entry must go on reading what it was made from, or nothing.
struct FileIdentity {
    std::uint64_t device = 0;     // of the file system holding the file or node
    std::uint64_t inode = 0;
    std::uint64_t rawDevice = 0;  // the device a block device node stands for; 0 for a file
    bool known() const { return device != 0 || inode != 0; }
    bool operator==(const FileIdentity&) const = default;
};

struct DriveFile {
    std::uint64_t lengthBytes = 0;  // of an image, its file length; of a block device, the device's
    bool isBlockDevice = false;
    FileIdentity identity;          // unknown where the platform cannot tell
    // Fills all of `out` with the bytes from firstByte on; false when any of them could not
    // be read (an error, or the end came first). The file stays open while a copy lives.
    std::function<bool(std::uint64_t firstByte, std::span<std::uint8_t> out)> readAt;
};

// Opens path for reading. On failure the text says why and names the path: it does not
// exist, it is a folder, it is neither a file nor a block device, it is empty, or it cannot
// be opened or read.
std::variant<DriveFile, std::string> openDriveFile(const std::string& path);

}  // namespace vantrel::platform
