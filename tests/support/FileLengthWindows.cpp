// NTFS fills a grown file with written zeros unless it is marked sparse first; the C run
// time's own resize takes a 32-bit length. So the system's calls are used directly.

#include "FileLength.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <winioctl.h>

#include <stdexcept>
#include <string>

namespace vantrel::testing {

void setFileLength(const std::filesystem::path& file, std::uint64_t lengthBytes) {
    const HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        throw std::runtime_error("cannot open " + file.string() + ": error " + std::to_string(GetLastError()));
    DWORD returned = 0;
    // A file system without sparse files refuses; the length is then set all the same.
    DeviceIoControl(handle, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);
    LARGE_INTEGER end{};
    end.QuadPart = static_cast<LONGLONG>(lengthBytes);
    const bool ok = SetFilePointerEx(handle, end, nullptr, FILE_BEGIN) && SetEndOfFile(handle);
    const DWORD code = GetLastError();
    CloseHandle(handle);
    if (!ok)
        throw std::runtime_error("cannot set the length of " + file.string() + ": error " + std::to_string(code));
}

}  // namespace vantrel::testing
