// The kernel services on Windows. The system serves its own volumes and physical drives;
// image files attached to the device table are served here, read through the system's file
// calls, with the byte range of the volume and the faults injected into the drive, exactly as
// on other platforms. A handle to an image is a number of this layer's own, so that the calls
// can tell it from a device handle.
//
// Our header comes first: windows.h turns GENERIC_READ, INVALID_HANDLE_VALUE and the like into
// macros, so after it this file names only the system's constants.

#include "platform/KernelServices.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <variant>
#include <vector>

#include "platform/DevicePath.h"
#include "platform/DeviceTable.h"
#include "platform/HandleTable.h"

namespace vantrel::kernel {
namespace {
// Our own invalid handle, named before windows.h makes INVALID_HANDLE_VALUE the system's.
constexpr Handle kInvalidHandle = INVALID_HANDLE_VALUE;
}  // namespace
}  // namespace vantrel::kernel

#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <winioctl.h>

namespace vantrel::kernel {

namespace {

using platform::ByteRange;
using platform::DeviceTable;

static_assert(sizeof(vantrel::kernel::STORAGE_DEVICE_NUMBER) == sizeof(::STORAGE_DEVICE_NUMBER));

HANDLE systemHandle(Handle handle) { return reinterpret_cast<HANDLE>(handle); }

struct ImageRange {
    HANDLE file = nullptr;
    std::uint64_t firstByte = 0;    // of the range in the image file
    std::uint64_t lengthBytes = 0;  // of the range
    std::uint64_t position = 0;     // relative to firstByte
    std::vector<ByteRange> unreadable;  // in the image file, as at open time
    std::shared_ptr<platform::ImageSource> media;  // set: read through it, not through file
    std::uint32_t driveIndex = 0;
    std::uint32_t partitionNumber = 0;

    ~ImageRange() {
        if (file != nullptr && file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
    }
};

// Image handles are numbered here: odd numbers, which the system never gives (its handles are
// multiples of four).
bool isImageHandle(Handle handle) { return (handle & 1) != 0; }

HandleTable<ImageRange>& imageHandles() {
    static HandleTable<ImageRange> table(1, 2);
    return table;
}

bool touches(const std::vector<ByteRange>& ranges, std::uint64_t firstByte, std::uint64_t lengthBytes) {
    return std::any_of(ranges.begin(), ranges.end(), [&](const ByteRange& r) {
        return platform::byteRangesOverlap(r.firstByte, r.lengthBytes, firstByte, lengthBytes);
    });
}

// Reads exactly lengthBytes at fileByte; false on an error or an end that comes first.
bool readExactly(HANDLE file, std::uint64_t fileByte, std::uint8_t* out, std::uint64_t lengthBytes) {
    std::uint64_t done = 0;
    while (done < lengthBytes) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>((fileByte + done) & 0xFFFFFFFFu);
        at.OffsetHigh = static_cast<DWORD>((fileByte + done) >> 32);
        const DWORD wanted = static_cast<DWORD>(std::min<std::uint64_t>(lengthBytes - done, 0x40000000u));
        DWORD got = 0;
        if (!::ReadFile(file, out + done, wanted, &got, &at) || got == 0) return false;
        done += got;
    }
    return true;
}

// The image file, but only when it still is the file the drive was made from.
std::shared_ptr<ImageRange> openImageRange(const platform::Drive& drive, std::uint64_t firstByte,
                                           std::uint64_t lengthBytes) {
    if (drive.media) {
        // Media read out of a container that was opened once, when the drive was attached.
        auto range = std::make_shared<ImageRange>();
        range->media = drive.media;
        range->firstByte = firstByte;
        range->lengthBytes = lengthBytes;
        range->unreadable = drive.unreadable;
        range->driveIndex = static_cast<std::uint32_t>(drive.index);
        return range;
    }
    const HANDLE file = ::CreateFileA(drive.path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    auto range = std::make_shared<ImageRange>();
    range->file = file;
    if (drive.identity.known()) {
        BY_HANDLE_FILE_INFORMATION info{};
        if (!::GetFileInformationByHandle(file, &info)) return nullptr;
        const platform::FileIdentity found{info.dwVolumeSerialNumber,
                                           (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow,
                                           0};
        if (!(found == drive.identity)) return nullptr;
    }
    range->firstByte = firstByte;
    range->lengthBytes = lengthBytes;
    range->unreadable = drive.unreadable;
    range->driveIndex = static_cast<std::uint32_t>(drive.index);
    return range;
}

// The attached image a device path names, opened; nullptr when the path names something the
// system serves, and opened == false when it names an image that cannot be opened.
struct ImageLookup {
    bool isImage = false;
    std::shared_ptr<ImageRange> opened;
};

ImageLookup lookUpImage(const char* path) {
    const DeviceTable& table = DeviceTable::instance();
    const platform::DevicePath parsed = platform::parseDevicePath(path);
    if (const auto* volumePath = std::get_if<platform::VolumePath>(&parsed)) {
        const platform::Volume* volume = table.volumeFor(volumePath->letter);
        const platform::Drive* drive = volume != nullptr ? table.driveAt(volume->driveIndex) : nullptr;
        if (drive == nullptr || !drive->isImage) return {};
        auto range = openImageRange(*drive, volume->firstByte, volume->lengthBytes);
        if (range) range->partitionNumber = static_cast<std::uint32_t>(volume->partitionNumber);
        return {true, std::move(range)};
    }
    if (const auto* drivePath = std::get_if<platform::PhysicalDrivePath>(&parsed)) {
        const platform::Drive* drive = table.driveAt(drivePath->driveIndex);
        if (drive == nullptr || !drive->isImage) return {};
        return {true, openImageRange(*drive, 0, drive->lengthBytes)};
    }
    return {};
}

}  // namespace

Handle CreateFileA(const char* path, std::uint32_t desiredAccess, std::uint32_t shareMode, void* securityAttributes,
                   std::uint32_t creationDisposition, std::uint32_t flagsAndAttributes, Handle templateFile) {
    // Only the device namespace is served: a file path is no device.
    if (path == nullptr || std::holds_alternative<std::monostate>(platform::parseDevicePath(path)))
        return kInvalidHandle;
    ImageLookup image = lookUpImage(path);
    if (image.isImage) {
        if (!image.opened || creationDisposition != OPEN_EXISTING) return kInvalidHandle;
        return imageHandles().add(std::move(image.opened));
    }
    // Whatever access is asked for, a device is only ever read: nothing in Vantrel writes to
    // a drive it recovers from.
    (void)desiredAccess;
    const HANDLE opened = ::CreateFileA(path, GENERIC_READ, static_cast<DWORD>(shareMode),
                                       static_cast<LPSECURITY_ATTRIBUTES>(securityAttributes),
                                       static_cast<DWORD>(creationDisposition), static_cast<DWORD>(flagsAndAttributes),
                                       systemHandle(templateFile));
    return reinterpret_cast<Handle>(opened);
}

std::uint32_t SetFilePointer(Handle handle, std::int32_t distanceLow, std::int32_t* distanceHigh,
                             std::uint32_t moveMethod) {
    if (const auto image = imageHandles().find(handle)) {
        constexpr std::uint32_t kFailure = 0xFFFFFFFFu;
        if (moveMethod != FILE_BEGIN) return kFailure;
        std::uint64_t position = 0;
        if (distanceHigh == nullptr) {
            if (distanceLow < 0) return kFailure;
            position = static_cast<std::uint64_t>(distanceLow);
        } else {
            position = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(*distanceHigh)) << 32) |
                       static_cast<std::uint32_t>(distanceLow);
        }
        image->position = position;
        return static_cast<std::uint32_t>(position);
    }
    if (isImageHandle(handle)) return 0xFFFFFFFFu;  // closed, or never given
    LONG high = distanceHigh != nullptr ? static_cast<LONG>(*distanceHigh) : 0;
    const DWORD low = ::SetFilePointer(systemHandle(handle), static_cast<LONG>(distanceLow),
                                       distanceHigh != nullptr ? &high : nullptr, static_cast<DWORD>(moveMethod));
    if (distanceHigh != nullptr) *distanceHigh = static_cast<std::int32_t>(high);
    return static_cast<std::uint32_t>(low);
}

bool ReadFile(Handle handle, void* buffer, std::uint32_t bytesToRead, std::uint32_t* bytesRead, void* overlapped) {
    if (const auto image = imageHandles().find(handle)) {
        if (bytesRead != nullptr) *bytesRead = 0;
        if (buffer == nullptr && bytesToRead != 0) return false;
        if (image->position >= image->lengthBytes) return true;  // the volume has ended
        const std::uint64_t deliverable = std::min<std::uint64_t>(bytesToRead, image->lengthBytes - image->position);
        const std::uint64_t fileByte = image->firstByte + image->position;
        auto* out = static_cast<std::uint8_t*>(buffer);
        // An image shorter than its range ends the reads early: a failure, not the volume's end.
        const auto delivered = [&] {
            return image->media ? image->media->readAt(fileByte, std::span(out, static_cast<std::size_t>(deliverable)))
                                : readExactly(image->file, fileByte, out, deliverable);
        };
        if (touches(image->unreadable, fileByte, deliverable) || !delivered()) {
            std::memset(out, 0, static_cast<std::size_t>(deliverable));
            return false;
        }
        image->position += deliverable;
        if (bytesRead != nullptr) *bytesRead = static_cast<std::uint32_t>(deliverable);
        return true;
    }
    if (isImageHandle(handle)) {
        if (bytesRead != nullptr) *bytesRead = 0;
        return false;
    }
    // The system may leave the position anywhere after a failed read; put it back, so that a
    // caller retrying in pieces starts where it meant to.
    LARGE_INTEGER start{};
    const LARGE_INTEGER noMove{};
    const bool knowsStart = ::SetFilePointerEx(systemHandle(handle), noMove, &start, FILE_CURRENT) != FALSE;
    DWORD delivered = 0;
    const bool ok = ::ReadFile(systemHandle(handle), buffer, static_cast<DWORD>(bytesToRead), &delivered,
                               static_cast<LPOVERLAPPED>(overlapped)) != FALSE;
    if (!ok) {
        delivered = 0;
        if (knowsStart) ::SetFilePointerEx(systemHandle(handle), start, nullptr, FILE_BEGIN);
    }
    if (bytesRead != nullptr) *bytesRead = static_cast<std::uint32_t>(delivered);
    return ok;
}

bool CloseHandle(Handle handle) {
    // The invalid handle's value is the system's name for this very process: never pass it on.
    if (handle == kInvalidHandle) return false;
    if (isImageHandle(handle)) return imageHandles().remove(handle);
    return ::CloseHandle(systemHandle(handle)) != FALSE;
}

// Windows' cache manages itself, and keeps a volume's bytes when a handle closes.
void releaseCachedBytes(Handle, std::uint64_t, std::uint64_t) {}

// No read here is sure never to wait for the device.
bool copyCachedBytes(Handle, std::uint64_t, std::span<std::uint8_t>) { return false; }
bool cachedBytesOffered(Handle) { return false; }

bool DeviceIoControl(Handle handle, std::uint32_t controlCode, void* inBuffer, std::uint32_t inBufferSize,
                     void* outBuffer, std::uint32_t outBufferSize, std::uint32_t* bytesReturned, void* overlapped) {
    if (const auto image = imageHandles().find(handle)) {
        if (bytesReturned != nullptr) *bytesReturned = 0;
        if (controlCode != IOCTL_STORAGE_GET_DEVICE_NUMBER || outBuffer == nullptr ||
            outBufferSize < sizeof(STORAGE_DEVICE_NUMBER))
            return false;
        STORAGE_DEVICE_NUMBER number;
        number.DeviceType = FILE_DEVICE_DISK;
        number.DeviceNumber = image->driveIndex;
        number.PartitionNumber = image->partitionNumber;
        std::memcpy(outBuffer, &number, sizeof number);
        if (bytesReturned != nullptr) *bytesReturned = sizeof number;
        return true;
    }
    if (isImageHandle(handle)) {
        if (bytesReturned != nullptr) *bytesReturned = 0;
        return false;
    }
    DWORD returned = 0;
    const bool ok = ::DeviceIoControl(systemHandle(handle), static_cast<DWORD>(controlCode), inBuffer,
                                      static_cast<DWORD>(inBufferSize), outBuffer, static_cast<DWORD>(outBufferSize),
                                      &returned, static_cast<LPOVERLAPPED>(overlapped)) != FALSE;
    if (bytesReturned != nullptr) *bytesReturned = static_cast<std::uint32_t>(returned);
    return ok;
}

bool GetDiskFreeSpaceExA(const char* directory, std::uint64_t* freeBytesAvailable, std::uint64_t* totalBytes,
                         std::uint64_t* totalFreeBytes) {
    if (directory == nullptr) return false;
    const DeviceTable& table = DeviceTable::instance();
    if (const auto letter = platform::parseDriveRoot(directory)) {
        const platform::Volume* volume = table.volumeFor(*letter);
        const platform::Drive* drive = volume != nullptr ? table.driveAt(volume->driveIndex) : nullptr;
        if (drive != nullptr && drive->isImage) {
            if (!volume->sizeKnown) return false;
            for (std::uint64_t* out : {freeBytesAvailable, totalBytes, totalFreeBytes})
                if (out != nullptr) *out = volume->lengthBytes;
            return true;
        }
    }
    ULARGE_INTEGER available{};
    ULARGE_INTEGER total{};
    ULARGE_INTEGER free{};
    if (::GetDiskFreeSpaceExA(directory, &available, &total, &free) == FALSE) return false;
    if (freeBytesAvailable != nullptr) *freeBytesAvailable = available.QuadPart;
    if (totalBytes != nullptr) *totalBytes = total.QuadPart;
    if (totalFreeBytes != nullptr) *totalFreeBytes = free.QuadPart;
    return true;
}

}  // namespace vantrel::kernel
