// Image files on Windows, through the system's file calls. Raw volumes and physical drives
// are not attached: the system serves them under their own names, to administrators only.

#include "platform/DriveFile.h"
#include "platform/SystemErrorText.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <memory>
#include <string>

namespace vantrel::platform {

namespace {

std::string failure(const std::string& path, const std::string& reason) {
    return "cannot attach \"" + path + "\": " + reason;
}


struct FileHandle {
    HANDLE handle = INVALID_HANDLE_VALUE;
    explicit FileHandle(HANDLE h) : handle(h) {}
    ~FileHandle() {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
};

bool readFully(HANDLE file, std::uint64_t firstByte, std::span<std::uint8_t> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>((firstByte + done) & 0xFFFFFFFFu);
        at.OffsetHigh = static_cast<DWORD>((firstByte + done) >> 32);
        const std::size_t left = out.size() - done;
        DWORD got = 0;
        if (!ReadFile(file, out.data() + done, static_cast<DWORD>(left < 0x40000000u ? left : 0x40000000u), &got, &at) ||
            got == 0)
            return false;
        done += got;
    }
    return true;
}

bool isRawDevicePath(const std::string& path) { return path.rfind("\\\\.\\", 0) == 0 || path.rfind("//./", 0) == 0; }

}  // namespace

std::variant<DriveFile, std::string> openDriveFile(const std::string& path) {
    if (isRawDevicePath(path))
        return failure(path, "raw volumes (\\\\.\\E:) and physical drives (\\\\.\\PhysicalDriveN) are not attached: "
                             "give their drive letter, and run Vantrel as administrator to read them");
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return failure(path, "it does not exist");
        return failure(path, platform::systemErrorText(code));
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return failure(path, "it is a folder");

    auto file = std::make_shared<FileHandle>(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file->handle == INVALID_HANDLE_VALUE)
        return failure(path, "it cannot be opened for reading: " + platform::systemErrorText(GetLastError()));
    if (GetFileType(file->handle) != FILE_TYPE_DISK) return failure(path, "it is not an image file");

    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file->handle, &info))
        return failure(path, "it cannot be examined: " + platform::systemErrorText(GetLastError()));
    DriveFile drive;
    drive.isBlockDevice = false;
    drive.lengthBytes = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    drive.identity = {info.dwVolumeSerialNumber,
                      (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow, 0};
    if (drive.lengthBytes == 0) return failure(path, "it is empty");

    std::uint8_t firstByte = 0;
    if (!readFully(file->handle, 0, std::span(&firstByte, 1)))
        return failure(path, "it cannot be read: " + platform::systemErrorText(GetLastError()));
    drive.readAt = [file](std::uint64_t first, std::span<std::uint8_t> out) { return readFully(file->handle, first, out); };
    return drive;
}

}  // namespace vantrel::platform
