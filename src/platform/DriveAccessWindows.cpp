#include <windows.h>

#include "platform/DriveAccess.h"

namespace vantrel::platform {
namespace {

bool processIsElevated() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    const bool elevated = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) &&
                          elevation.TokenIsElevated != 0;
    CloseHandle(token);
    return elevated;
}

}  // namespace

DriveAccess probeDriveAccess(const std::string& path) {
    // The same sharing as the sector reader's own opens, so that a volume in use still opens.
    HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                0, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
        return DriveAccess::readable;
    }
    return accessAfterFailedOpen(GetLastError() == ERROR_ACCESS_DENIED, processIsElevated());
}

}  // namespace vantrel::platform
