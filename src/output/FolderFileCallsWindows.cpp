// Windows has no call that creates a file relative to a folder's handle; the folder is held
// open without FILE_SHARE_DELETE instead (OpenFolder), so it cannot be renamed or removed
// meanwhile, and names are joined to the path the handle itself has (its final path, with
// any junction on the way already resolved). CREATE_NEW never opens a name that exists, a
// link included; MoveFileExW without MOVEFILE_REPLACE_EXISTING never replaces one.

#include "output/FolderFileCalls.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <filesystem>

#include "platform/SystemErrorText.h"

namespace vantrel::folderfiles {
namespace {

HANDLE handleOf(FileHandle file) { return reinterpret_cast<HANDLE>(file); }

bool nameIsTaken(DWORD error) { return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS; }

// WriteFile takes at most 4 GiB - 1 at once; a few MiB keep each call short.
constexpr std::size_t kMaxWriteBytes = 8u << 20;

std::filesystem::path inFolder(const platform::OpenFolder& folder, const std::string& name) {
    std::filesystem::path at = folder.whereNow();
    if (at.empty()) at = folder.path();
    const std::u8string text(name.begin(), name.end());
    return at / std::filesystem::path(text);
}

NameResult fromError(DWORD error) {
    if (nameIsTaken(error)) return {NameOutcome::nameTaken, {}};
    return {NameOutcome::failed, platform::systemErrorText(error)};
}

}  // namespace

NameResult createNewFile(const platform::OpenFolder& folder, const std::string& name, FileHandle& file) {
    const HANDLE created = CreateFileW(inFolder(folder, name).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                       CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (created == INVALID_HANDLE_VALUE) return fromError(GetLastError());
    file = reinterpret_cast<FileHandle>(created);
    return {NameOutcome::done, {}};
}

FileIdentity identityOf(FileHandle file) {
    BY_HANDLE_FILE_INFORMATION information {};
    if (!GetFileInformationByHandle(handleOf(file), &information)) return {};
    return {information.dwVolumeSerialNumber,
            (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow};
}

NameResult reopenForAppending(const platform::OpenFolder& folder, const std::string& name,
                              const FileIdentity& expected, std::int64_t expectedBytes, FileHandle& file) {
    // GENERIC_WRITE, which FlushFileBuffers needs, and the position put at the end. A reparse
    // point is opened as itself, never followed.
    const HANDLE opened = CreateFileW(inFolder(folder, name).c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (opened == INVALID_HANDLE_VALUE) return fromError(GetLastError());
    const FileHandle candidate = reinterpret_cast<FileHandle>(opened);
    LARGE_INTEGER noDistance {};
    LARGE_INTEGER length {};
    if (!(identityOf(candidate) == expected) || !GetFileSizeEx(opened, &length) ||
        length.QuadPart != expectedBytes || !SetFilePointerEx(opened, noDistance, nullptr, FILE_END)) {
        CloseHandle(opened);
        return {NameOutcome::nameTaken, {}};
    }
    file = candidate;
    return {NameOutcome::done, {}};
}

std::string writeAll(FileHandle file, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const DWORD wanted = static_cast<DWORD>(bytes.size() < kMaxWriteBytes ? bytes.size() : kMaxWriteBytes);
        DWORD written = 0;
        if (!WriteFile(handleOf(file), bytes.data(), wanted, &written, nullptr))
            return platform::systemErrorText(GetLastError());
        if (written == 0) return platform::systemErrorText(ERROR_DISK_FULL);
        bytes = bytes.subspan(written);
    }
    return {};
}

std::string truncateFile(FileHandle file, std::int64_t byteCount) {
    LARGE_INTEGER position {};
    position.QuadPart = byteCount;
    if (!SetFilePointerEx(handleOf(file), position, nullptr, FILE_BEGIN) || !SetEndOfFile(handleOf(file)))
        return platform::systemErrorText(GetLastError());
    return {};
}

std::string flushFile(FileHandle file) {
    if (!FlushFileBuffers(handleOf(file))) return platform::systemErrorText(GetLastError());
    return {};
}

// The system writes a file's cache out on its own schedule; FlushFileBuffers waits for it.
void startWritingBack(FileHandle) {}

std::string closeFile(FileHandle file) {
    if (!CloseHandle(handleOf(file))) return platform::systemErrorText(GetLastError());
    return {};
}

NameResult renameKeeping(const platform::OpenFolder& folder, const std::string& from, const std::string& to) {
    if (MoveFileExW(inFolder(folder, from).c_str(), inFolder(folder, to).c_str(), MOVEFILE_WRITE_THROUGH))
        return {NameOutcome::done, {}};
    return fromError(GetLastError());
}

NameResult renameReplacing(const platform::OpenFolder& folder, const std::string& from, const std::string& to) {
    const std::filesystem::path target = inFolder(folder, to);
    const DWORD attributes = GetFileAttributesW(target.c_str());
    // A link is replaced as a link (the move does not follow it); a folder is not the user's
    // document to replace.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
        return {NameOutcome::notAFile, {}};
    if (!MoveFileExW(inFolder(folder, from).c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return {NameOutcome::failed, platform::systemErrorText(GetLastError())};
    return {NameOutcome::done, {}};
}

bool removeFile(const platform::OpenFolder& folder, const std::string& name) {
    return DeleteFileW(inFolder(folder, name).c_str()) != 0;
}

// Windows removes a file only once no handle is open on it.
bool removeOpenFile(const platform::OpenFolder& folder, const std::string& name, FileHandle file) {
    CloseHandle(handleOf(file));
    return removeFile(folder, name);
}

// MOVEFILE_WRITE_THROUGH already waits until the move is on the disk.
void syncFolder(const platform::OpenFolder&) {}

std::string invalidNameReason() { return platform::systemErrorText(ERROR_DIRECTORY); }

}  // namespace vantrel::folderfiles
