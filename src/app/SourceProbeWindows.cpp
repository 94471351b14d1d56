// What keeps a source from being read, on Windows: image files are checked as files; the
// system's raw volumes and physical drives open for administrators only, and the error says so.

#include "app/SourceProbe.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>

#include "platform/SystemServices.h"
#include "platform/SystemErrorText.h"

namespace vantrel::app {
namespace {

constexpr const char* kRawAccessRights =
    "reading a raw volume (\\\\.\\E:) or a physical drive (\\\\.\\PhysicalDriveN) needs administrator rights: "
    "run vantrel from a command prompt opened with \"Run as administrator\"";


bool isRawDevicePath(const std::string& path) { return path.rfind("\\\\.\\", 0) == 0; }

std::optional<std::string> rawDeviceProblem(const std::string& path) {
    const HANDLE device = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    if (device != INVALID_HANDLE_VALUE) {
        CloseHandle(device);
        return std::nullopt;
    }
    const DWORD code = GetLastError();
    if (code == ERROR_ACCESS_DENIED) {
        if (platform::runningAsAdministrator()) return path + ": access denied, even to an administrator: the drive is locked";
        return path + ": access denied; " + kRawAccessRights;
    }
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return path + ": no such drive";
    return path + ": cannot be opened: " + platform::systemErrorText(code);
}

}  // namespace

std::optional<std::string> sourceProblem(const std::string& path) {
    if (isRawDevicePath(path)) return rawDeviceProblem(path);
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return path + ": no such file or device";
        if (code == ERROR_ACCESS_DENIED) return path + ": access denied";
        return path + ": " + platform::systemErrorText(code);
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return path + " is a folder; give an image file or a drive letter";
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (code == ERROR_ACCESS_DENIED) return path + ": access denied; the file does not let this user read it";
        return path + ": cannot be opened: " + platform::systemErrorText(code);
    }
    const DWORD type = GetFileType(file);
    CloseHandle(file);
    if (type != FILE_TYPE_DISK) return path + " is not an image file";
    return std::nullopt;
}

}  // namespace vantrel::app
