#include <windows.h>

#include "platform/DriveAccess.h"
#include "platform/SystemServices.h"

namespace vantrel::platform {

DriveAccess probeDriveAccess(const std::string& path) {
    // The same sharing as the sector reader's own opens, so that a volume in use still opens.
    HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                0, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
        return DriveAccess::readable;
    }
    return accessAfterFailedOpen(GetLastError() == ERROR_ACCESS_DENIED, runningAsAdministrator());
}

}  // namespace vantrel::platform
