// The folder is held with FILE_FLAG_BACKUP_SEMANTICS (which a folder needs to be opened at
// all) and shared for reading and writing only: without FILE_SHARE_DELETE no one can rename
// or remove it while the handle is open, so its path keeps leading to it.

#include "platform/OpenFolder.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <vector>

#include "platform/SystemErrorText.h"

namespace vantrel::platform {
namespace {

HANDLE openFolderHandle(const std::filesystem::path& path) {
    return CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_ADD_FILE | SYNCHRONIZE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

}  // namespace

OpenFolder::OpenFolder(std::filesystem::path path) : path_(std::move(path)) {
    const std::filesystem::path shown = path_.empty() ? std::filesystem::path(".") : path_;
    const HANDLE folder = openFolderHandle(shown);
    if (folder == INVALID_HANDLE_VALUE) {
        error_ = systemErrorText(GetLastError());
        return;
    }
    BY_HANDLE_FILE_INFORMATION information {};
    if (!GetFileInformationByHandle(folder, &information) ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        CloseHandle(folder);
        error_ = systemErrorText(ERROR_DIRECTORY);
        return;
    }
    handle_ = reinterpret_cast<std::intptr_t>(folder);
}

OpenFolder::~OpenFolder() {
    if (handle_ != kNoHandle) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

std::filesystem::path OpenFolder::whereNow() const {
    if (handle_ == kNoHandle) return {};
    const HANDLE folder = reinterpret_cast<HANDLE>(handle_);
    const DWORD needed = GetFinalPathNameByHandleW(folder, nullptr, 0, FILE_NAME_NORMALIZED);
    if (needed == 0) return {};
    std::vector<wchar_t> text(needed + 1, L'\0');
    const DWORD length = GetFinalPathNameByHandleW(folder, text.data(), needed + 1, FILE_NAME_NORMALIZED);
    if (length == 0 || length > needed) return {};
    std::wstring path(text.data(), length);
    // The final path comes in its long form ("\\?\C:\..."), which every call takes as it is.
    return std::filesystem::path(path);
}

bool OpenFolder::stillAtItsPath() const {
    if (handle_ == kNoHandle) return false;
    const std::filesystem::path shown = path_.empty() ? std::filesystem::path(".") : path_;
    const HANDLE named = CreateFileW(shown.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (named == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION heldInformation {};
    BY_HANDLE_FILE_INFORMATION namedInformation {};
    const bool same = GetFileInformationByHandle(reinterpret_cast<HANDLE>(handle_), &heldInformation) &&
                      GetFileInformationByHandle(named, &namedInformation) &&
                      heldInformation.dwVolumeSerialNumber == namedInformation.dwVolumeSerialNumber &&
                      heldInformation.nFileIndexHigh == namedInformation.nFileIndexHigh &&
                      heldInformation.nFileIndexLow == namedInformation.nFileIndexLow;
    CloseHandle(named);
    return same;
}

}  // namespace vantrel::platform
