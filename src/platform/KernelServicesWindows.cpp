// The kernel services on Windows: the system's own calls, with our types converted at the
// border. Our header comes first: windows.h turns GENERIC_READ, INVALID_HANDLE_VALUE and the
// like into macros, so after it this file names only the system's constants.

#include "platform/KernelServices.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <winioctl.h>

namespace vantrel::kernel {

namespace {

static_assert(sizeof(vantrel::kernel::STORAGE_DEVICE_NUMBER) == sizeof(::STORAGE_DEVICE_NUMBER));

HANDLE systemHandle(Handle handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

Handle CreateFileA(const char* path, std::uint32_t desiredAccess, std::uint32_t shareMode, void* securityAttributes,
                   std::uint32_t creationDisposition, std::uint32_t flagsAndAttributes, Handle templateFile) {
    const HANDLE opened = ::CreateFileA(path, static_cast<DWORD>(desiredAccess), static_cast<DWORD>(shareMode),
                                       static_cast<LPSECURITY_ATTRIBUTES>(securityAttributes),
                                       static_cast<DWORD>(creationDisposition), static_cast<DWORD>(flagsAndAttributes),
                                       systemHandle(templateFile));
    return reinterpret_cast<Handle>(opened);
}

std::uint32_t SetFilePointer(Handle handle, std::int32_t distanceLow, std::int32_t* distanceHigh,
                             std::uint32_t moveMethod) {
    LONG high = distanceHigh != nullptr ? static_cast<LONG>(*distanceHigh) : 0;
    const DWORD low = ::SetFilePointer(systemHandle(handle), static_cast<LONG>(distanceLow),
                                       distanceHigh != nullptr ? &high : nullptr, static_cast<DWORD>(moveMethod));
    if (distanceHigh != nullptr) *distanceHigh = static_cast<std::int32_t>(high);
    return static_cast<std::uint32_t>(low);
}

bool ReadFile(Handle handle, void* buffer, std::uint32_t bytesToRead, std::uint32_t* bytesRead, void* overlapped) {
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

bool CloseHandle(Handle handle) { return ::CloseHandle(systemHandle(handle)) != FALSE; }

bool DeviceIoControl(Handle handle, std::uint32_t controlCode, void* inBuffer, std::uint32_t inBufferSize,
                     void* outBuffer, std::uint32_t outBufferSize, std::uint32_t* bytesReturned, void* overlapped) {
    DWORD returned = 0;
    const bool ok = ::DeviceIoControl(systemHandle(handle), static_cast<DWORD>(controlCode), inBuffer,
                                      static_cast<DWORD>(inBufferSize), outBuffer, static_cast<DWORD>(outBufferSize),
                                      &returned, static_cast<LPOVERLAPPED>(overlapped)) != FALSE;
    if (bytesReturned != nullptr) *bytesReturned = static_cast<std::uint32_t>(returned);
    return ok;
}

bool GetDiskFreeSpaceExA(const char* directory, std::uint64_t* freeBytesAvailable, std::uint64_t* totalBytes,
                         std::uint64_t* totalFreeBytes) {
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
