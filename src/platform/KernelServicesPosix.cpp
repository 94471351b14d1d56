// The kernel services over the device table: a handle is an open read-only descriptor of the
// drive's path together with the byte range it may read and the faults injected into it.

#include "platform/KernelServices.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <variant>
#include <vector>

#include "platform/DeviceTable.h"
#include "platform/DevicePath.h"
#include "platform/HandleTable.h"
#include "platform/ReadFully.h"

namespace vantrel::kernel {

namespace {

using platform::ByteRange;
using platform::DeviceTable;

struct OpenDevice {
    int fd = -1;
    std::uint64_t firstByte = 0;    // of the range on the drive
    std::uint64_t lengthBytes = 0;  // of the range
    std::uint64_t position = 0;     // relative to firstByte
    std::vector<ByteRange> unreadable;  // on the drive, as at open time
    std::shared_ptr<platform::ImageSource> media;  // set: read through it, not through fd
    std::uint32_t driveIndex = 0;
    std::uint32_t partitionNumber = 0;
    bool blockDevice = false;  // not an image file

    ~OpenDevice() {
        if (fd >= 0) ::close(fd);
    }
};

HandleTable<OpenDevice>& handles() {
    static HandleTable<OpenDevice> table;
    return table;
}

bool touches(const std::vector<ByteRange>& ranges, std::uint64_t firstByte, std::uint64_t lengthBytes) {
    return std::any_of(ranges.begin(), ranges.end(), [&](const ByteRange& r) {
        return platform::byteRangesOverlap(r.firstByte, r.lengthBytes, firstByte, lengthBytes);
    });
}

bool holds(int fd, const platform::FileIdentity& expected) {
    if (!expected.known()) return true;
    struct stat info {};
    if (::fstat(fd, &info) != 0) return false;
    const platform::FileIdentity found{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                                       S_ISBLK(info.st_mode) ? static_cast<std::uint64_t>(info.st_rdev) : 0};
    return found == expected;
}

// Opens the drive's path, but only when it still holds what the drive was made from: reading
// whatever took the path since would fill saved files with another device's sectors.
std::shared_ptr<OpenDevice> openRange(const platform::Drive& drive, std::uint64_t firstByte, std::uint64_t lengthBytes) {
    if (drive.media) {
        // Media read out of a container that was opened once, when the drive was attached.
        auto device = std::make_shared<OpenDevice>();
        device->media = drive.media;
        device->firstByte = firstByte;
        device->lengthBytes = lengthBytes;
        return device;
    }
    const int fd = ::open(drive.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    auto device = std::make_shared<OpenDevice>();
    device->fd = fd;
    if (!holds(fd, drive.identity)) return nullptr;
    struct stat info {};
    device->blockDevice = ::fstat(fd, &info) == 0 && S_ISBLK(info.st_mode);
    device->firstByte = firstByte;
    device->lengthBytes = lengthBytes;
    return device;
}

std::shared_ptr<OpenDevice> openVolume(char letter) {
    const DeviceTable& table = DeviceTable::instance();
    const platform::Volume* volume = table.volumeFor(letter);
    if (volume == nullptr) return nullptr;
    const platform::Drive* drive = table.driveAt(volume->driveIndex);
    if (drive == nullptr) return nullptr;
    auto device = openRange(*drive, volume->firstByte, volume->lengthBytes);
    if (!device) return nullptr;
    device->unreadable = drive->unreadable;
    device->driveIndex = static_cast<std::uint32_t>(drive->index);
    device->partitionNumber = static_cast<std::uint32_t>(volume->partitionNumber);
    return device;
}

std::shared_ptr<OpenDevice> openDrive(int index) {
    const platform::Drive* drive = DeviceTable::instance().driveAt(index);
    if (drive == nullptr) return nullptr;
    auto device = openRange(*drive, 0, drive->lengthBytes);
    if (!device) return nullptr;
    device->unreadable = drive->unreadable;
    device->driveIndex = static_cast<std::uint32_t>(drive->index);
    device->partitionNumber = 0;
    return device;
}

}  // namespace

Handle CreateFileA(const char* path, std::uint32_t /*desiredAccess*/, std::uint32_t /*shareMode*/,
                   void* /*securityAttributes*/, std::uint32_t creationDisposition,
                   std::uint32_t /*flagsAndAttributes*/, Handle /*templateFile*/) {
    if (path == nullptr || creationDisposition != OPEN_EXISTING) return INVALID_HANDLE_VALUE;
    const platform::DevicePath parsed = platform::parseDevicePath(path);
    std::shared_ptr<OpenDevice> device;
    if (const auto* volume = std::get_if<platform::VolumePath>(&parsed))
        device = openVolume(volume->letter);
    else if (const auto* drive = std::get_if<platform::PhysicalDrivePath>(&parsed))
        device = openDrive(drive->driveIndex);
    if (!device) return INVALID_HANDLE_VALUE;
    return handles().add(std::move(device));
}

std::uint32_t SetFilePointer(Handle handle, std::int32_t distanceLow, std::int32_t* distanceHigh,
                             std::uint32_t moveMethod) {
    constexpr std::uint32_t kFailure = 0xFFFFFFFFu;
    const auto device = handles().find(handle);
    if (!device || moveMethod != FILE_BEGIN) return kFailure;
    std::uint64_t position = 0;
    if (distanceHigh == nullptr) {
        // Without a high half the distance is one signed 32-bit number.
        if (distanceLow < 0) return kFailure;
        position = static_cast<std::uint64_t>(distanceLow);
    } else {
        position = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(*distanceHigh)) << 32) |
                   static_cast<std::uint32_t>(distanceLow);
        *distanceHigh = static_cast<std::int32_t>(static_cast<std::uint32_t>(position >> 32));
    }
    device->position = position;
    return static_cast<std::uint32_t>(position);
}

bool ReadFile(Handle handle, void* buffer, std::uint32_t bytesToRead, std::uint32_t* bytesRead,
              void* /*overlapped*/) {
    if (bytesRead != nullptr) *bytesRead = 0;
    const auto device = handles().find(handle);
    if (!device || (buffer == nullptr && bytesToRead != 0)) return false;

    if (device->position >= device->lengthBytes) return true;  // the device has ended
    const std::uint64_t deliverable = std::min<std::uint64_t>(bytesToRead, device->lengthBytes - device->position);
    const std::uint64_t driveByte = device->firstByte + device->position;
    auto* out = static_cast<std::uint8_t*>(buffer);
    const auto length = static_cast<std::size_t>(deliverable);

    // One pread for the whole request: a 51,200,000-byte chunk costs one system call, and the
    // fault check looks at ranges, not sectors. A backing file shorter than the range ends the
    // reads early, which is a failure, not the end of the device.
    const auto delivered = [&] {
        return device->media ? device->media->readAt(driveByte, std::span(out, length))
                             : platform::readFully(device->fd, driveByte, out, length);
    };
    if (touches(device->unreadable, driveByte, deliverable) || !delivered()) {
        std::memset(out, 0, length);
        return false;
    }
    device->position += deliverable;
    if (bytesRead != nullptr) *bytesRead = static_cast<std::uint32_t>(deliverable);
    return true;
}

bool CloseHandle(Handle handle) { return handles().remove(handle); }

void releaseCachedBytes(Handle handle, std::uint64_t firstByte, std::uint64_t byteCount) {
    const auto device = handles().find(handle);
    if (!device || !device->blockDevice || byteCount == 0 || firstByte >= device->lengthBytes) return;
    // A length of 0 would mean "to the end" to posix_fadvise; it was ruled out above.
    const std::uint64_t lengthBytes = std::min(byteCount, device->lengthBytes - firstByte);
    ::posix_fadvise(device->fd, static_cast<off_t>(device->firstByte + firstByte), static_cast<off_t>(lengthBytes),
                    POSIX_FADV_DONTNEED);
}

namespace {
// A block device's cache is let go of behind the reader (releaseCachedBytes), and a read that
// misses the cache starts reading the device even with RWF_NOWAIT: a second look behind the
// reader would read the device again. Only image files are copied.
bool offersCachedBytes(const OpenDevice& device) { return !device.media && !device.blockDevice; }
}  // namespace

bool cachedBytesOffered(Handle handle) {
    const auto device = handles().find(handle);
    return device && offersCachedBytes(*device);
}

bool copyCachedBytes(Handle handle, std::uint64_t firstByte, std::span<std::uint8_t> into) {
    const auto device = handles().find(handle);
    if (!device || !offersCachedBytes(*device) || into.empty() || firstByte >= device->lengthBytes ||
        into.size() > device->lengthBytes - firstByte || touches(device->unreadable, device->firstByte + firstByte, into.size()))
        return false;
    // RWF_NOWAIT: what is not in the cache is not read, and the call returns short or fails
    // with EAGAIN (EOPNOTSUPP where the file system does not offer it).
    std::size_t copied = 0;
    while (copied < into.size()) {
        iovec part{into.data() + copied, into.size() - copied};
        const ssize_t got = ::preadv2(device->fd, &part, 1, static_cast<off_t>(device->firstByte + firstByte + copied),
                                      RWF_NOWAIT);
        if (got <= 0) return false;
        copied += static_cast<std::size_t>(got);
    }
    return true;
}

bool DeviceIoControl(Handle handle, std::uint32_t controlCode, void* /*inBuffer*/, std::uint32_t /*inBufferSize*/,
                     void* outBuffer, std::uint32_t outBufferSize, std::uint32_t* bytesReturned,
                     void* /*overlapped*/) {
    if (bytesReturned != nullptr) *bytesReturned = 0;
    const auto device = handles().find(handle);
    if (!device || controlCode != IOCTL_STORAGE_GET_DEVICE_NUMBER || outBuffer == nullptr ||
        outBufferSize < sizeof(STORAGE_DEVICE_NUMBER))
        return false;
    STORAGE_DEVICE_NUMBER number;
    number.DeviceType = FILE_DEVICE_DISK;
    number.DeviceNumber = device->driveIndex;
    number.PartitionNumber = device->partitionNumber;
    std::memcpy(outBuffer, &number, sizeof number);
    if (bytesReturned != nullptr) *bytesReturned = sizeof number;
    return true;
}

bool GetDiskFreeSpaceExA(const char* directory, std::uint64_t* freeBytesAvailable, std::uint64_t* totalBytes,
                         std::uint64_t* totalFreeBytes) {
    if (directory == nullptr) return false;
    const auto letter = platform::parseDriveRoot(directory);
    if (!letter) return false;
    const platform::Volume* volume = DeviceTable::instance().volumeFor(*letter);
    if (volume == nullptr || !volume->sizeKnown) return false;
    for (std::uint64_t* out : {freeBytesAvailable, totalBytes, totalFreeBytes})
        if (out != nullptr) *out = volume->lengthBytes;
    return true;
}

}  // namespace vantrel::kernel
