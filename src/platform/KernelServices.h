#pragma once
// The handful of raw-device services the disk code is written against, with the calling
// shape of the Windows kernel services of the same names. Elsewhere they are served by our
// own device table (DeviceTable.h); on Windows the system serves its own volumes and drives
// (raw access there needs administrator rights) and the table serves the attached images.
// So the disk code above them is the same on every platform.
//
// Paths understood: "\\.\X:" (a volume, by letter) and "\\.\PhysicalDriveN" (a whole drive).
// Every handle is read-only underneath, whatever access is asked for: nothing in Vantrel
// ever writes to a device it recovers from.

#include <cstdint>
#include <span>

namespace vantrel::kernel {

using Handle = std::intptr_t;
inline constexpr Handle INVALID_HANDLE_VALUE = -1;

inline constexpr std::uint32_t GENERIC_READ = 0x80000000u;
inline constexpr std::uint32_t GENERIC_WRITE = 0x40000000u;
inline constexpr std::uint32_t FILE_SHARE_READ = 0x1u;
inline constexpr std::uint32_t FILE_SHARE_WRITE = 0x2u;
inline constexpr std::uint32_t OPEN_EXISTING = 3u;
inline constexpr std::uint32_t FILE_ATTRIBUTE_NORMAL = 0x80u;
inline constexpr std::uint32_t FILE_BEGIN = 0u;
inline constexpr std::uint32_t IOCTL_STORAGE_GET_DEVICE_NUMBER = 0x2D1080u;
inline constexpr std::uint32_t FILE_DEVICE_DISK = 0x7u;

// Answer of IOCTL_STORAGE_GET_DEVICE_NUMBER: three unsigned 32-bit fields in this order.
struct STORAGE_DEVICE_NUMBER {
    std::uint32_t DeviceType = 0;
    std::uint32_t DeviceNumber = 0;
    std::uint32_t PartitionNumber = 0;
};

// Opens a volume or a physical drive (creationDisposition OPEN_EXISTING; nothing else is
// served). Returns INVALID_HANDLE_VALUE when the path names no device, or the device cannot
// be opened (no rights to raw access).
Handle CreateFileA(const char* path, std::uint32_t desiredAccess, std::uint32_t shareMode,
                   void* securityAttributes, std::uint32_t creationDisposition,
                   std::uint32_t flagsAndAttributes, Handle templateFile);

// Positions the handle at the byte (distanceHigh:distanceLow, both halves unsigned) from the
// device's start (FILE_BEGIN is the only method used) and writes the new high half back.
// Without distanceHigh, distanceLow alone is the position and must not be negative.
// Returns the new low half, or 0xFFFFFFFF on failure. A position past the end is allowed:
// a read there delivers nothing.
std::uint32_t SetFilePointer(Handle handle, std::int32_t distanceLow, std::int32_t* distanceHigh,
                             std::uint32_t moveMethod);

// Reads up to bytesToRead bytes at the handle's position into buffer and advances it.
// true with *bytesRead < bytesToRead: the device ended there.
// false: the device could not deliver bytes it holds (a media error, a truncated backing
// file); *bytesRead is 0 and the position is unchanged, so the caller may retry in pieces.
// What the buffer holds after a failure is not defined (the device table's layer leaves
// zeros there; Windows promises nothing). A whole request is one system read, however large.
bool ReadFile(Handle handle, void* buffer, std::uint32_t bytesToRead, std::uint32_t* bytesRead,
              void* overlapped);

bool CloseHandle(Handle handle);

// Only IOCTL_STORAGE_GET_DEVICE_NUMBER is served: fills one STORAGE_DEVICE_NUMBER whose
// DeviceNumber is the index N of the drive "\\.\PhysicalDriveN" that holds the volume and
// whose PartitionNumber is the volume's partition number (0 for a whole drive).
// false when the handle is invalid, the code is another one, or the buffer is too small.
bool DeviceIoControl(Handle handle, std::uint32_t controlCode, void* inBuffer,
                     std::uint32_t inBufferSize, void* outBuffer, std::uint32_t outBufferSize,
                     std::uint32_t* bytesReturned, void* overlapped);

// directory: a drive letter and ":" ("D:"). Writes the volume's size into *totalBytes
// (and the same into the two free-space outputs, which Vantrel never uses). false, with
// the outputs untouched, when the letter names no volume whose size is known.
bool GetDiskFreeSpaceExA(const char* directory, std::uint64_t* freeBytesAvailable,
                         std::uint64_t* totalBytes, std::uint64_t* totalFreeBytes);

// Not a Windows service: the caller has read the bytes [firstByte, firstByte + byteCount) of
// the handle's device and will not read them again soon, so the system may drop them from its
// cache. Only advice: nothing changes for the caller but memory and speed. Linux keeps a block
// device's cache only while the device is open, and drops it all when the last descriptor
// closes; a reader that keeps the device open from one chunk to the next (SectorReader) uses
// this to hold no more of it than before. An image file's cache, which outlives its
// descriptors, is left alone, as is everything on Windows.
void releaseCachedBytes(Handle handle, std::uint64_t firstByte, std::uint64_t byteCount);

// Not a Windows service: copies the bytes [firstByte, firstByte + into.size()) of the handle's
// device into `into` from the system's cache only, never from the device, at that place (the
// handle's position is untouched, so threads may share the handle). False when any of them is
// not in the cache, or the device is not an image file read through the cache as it is (a
// block device, an evidence file, a range with unreadable sectors); into then holds nothing
// to rely on. For a second look at
// bytes a reader has just read. Always false on Windows.
bool copyCachedBytes(Handle handle, std::uint64_t firstByte, std::span<std::uint8_t> into);
// Whether copyCachedBytes can ever give the handle's bytes: an image file read as it is.
bool cachedBytesOffered(Handle handle);

}  // namespace vantrel::kernel
