// The new-file rules on Windows: the partial file is created with CREATE_NEW (a name that is
// taken, a link included, is never opened), flushed with FlushFileBuffers, and moved to its
// finished name with MoveFileExW, which without MOVEFILE_REPLACE_EXISTING fails on a taken
// name. The handle is kept as a C run-time descriptor (_open_osfhandle).

#include "output/PartialFile.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <string>

#include "output/PartialFileRegistry.h"
#include "platform/SystemErrorText.h"

namespace vantrel {
namespace {


HANDLE handleOf(int descriptor) { return reinterpret_cast<HANDLE>(_get_osfhandle(descriptor)); }

bool nameIsTaken(DWORD error) { return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS; }

// WriteFile takes at most 4 GiB - 1 at once; a few MiB keep each call short.
constexpr std::size_t kMaxWriteBytes = 8u << 20;

// The path as UTF-8, for the registry, whatever the system's code page.
std::string utf8Of(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace

PartialFile::PartialFile(std::filesystem::path target) : target_(std::move(target)) {
    const std::string name = target_.filename().string();
    if (name.empty() || name == "." || name == "..") {
        error_ = platform::systemErrorText(ERROR_DIRECTORY);
        return;
    }
    std::filesystem::path folder = target_.parent_path();
    if (folder.empty()) folder = ".";
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        error_ = platform::systemErrorText(GetLastError());
        return;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        error_ = platform::systemErrorText(ERROR_DIRECTORY);
        return;
    }
    folderDescriptor_ = 0;
    std::error_code ignored;
    const std::filesystem::path absoluteFolder = std::filesystem::absolute(folder, ignored);
    DWORD error = ERROR_SUCCESS;
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporaryName_ = partialFileName(name, randomPartialTag());
        const std::filesystem::path temporary = folder / temporaryName_;
        // Remembered before it exists: an end of the process between the creation and the
        // remembering would otherwise leave it behind.
        registrySlot_ = rememberPartialFile(utf8Of(absoluteFolder / temporaryName_));
        const HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            descriptor_ = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_BINARY);
            if (descriptor_ < 0) {
                CloseHandle(file);
                DeleteFileW(temporary.c_str());
                error = ERROR_TOO_MANY_OPEN_FILES;
            }
            break;
        }
        error = GetLastError();
        forgetPartialFile(registrySlot_);
        registrySlot_ = -1;
        if (!nameIsTaken(error)) break;
    }
    if (descriptor_ < 0) {
        error_ = platform::systemErrorText(error);
        forgetPartialFile(registrySlot_);
        registrySlot_ = -1;
        temporaryName_.clear();
        return;
    }
    temporaryPath_ = folder / temporaryName_;
}

PartialFile::~PartialFile() { abandon(); }

bool PartialFile::write(std::span<const std::uint8_t> bytes) {
    if (descriptor_ < 0) {
        if (error_.empty()) error_ = platform::systemErrorText(ERROR_INVALID_HANDLE);
        return false;
    }
    while (!bytes.empty()) {
        const DWORD wanted = static_cast<DWORD>(bytes.size() < kMaxWriteBytes ? bytes.size() : kMaxWriteBytes);
        DWORD written = 0;
        if (!WriteFile(handleOf(descriptor_), bytes.data(), wanted, &written, nullptr)) {
            error_ = platform::systemErrorText(GetLastError());
            return false;
        }
        if (written == 0) {
            error_ = platform::systemErrorText(ERROR_DISK_FULL);
            return false;
        }
        bytes = bytes.subspan(written);
    }
    return true;
}

bool PartialFile::abandon() {
    if (descriptor_ >= 0) _close(descriptor_);
    descriptor_ = -1;
    if (temporaryName_.empty()) return false;
    const bool removed = DeleteFileW(temporaryPath_.c_str()) != 0;
    temporaryName_.clear();
    forgetPartialFile(registrySlot_);
    registrySlot_ = -1;
    return removed;
}

bool PartialFile::publish(ExistingName existing) {
    if (descriptor_ < 0) {
        if (error_.empty()) error_ = platform::systemErrorText(ERROR_INVALID_HANDLE);
        return false;
    }
    // What the cache accepted can still fail to reach the disk: flushing tells before the
    // file gets a finished name.
    if (!FlushFileBuffers(handleOf(descriptor_)) && error_.empty()) error_ = platform::systemErrorText(GetLastError());
    if (_close(descriptor_) != 0 && error_.empty()) error_ = "the file could not be closed";
    descriptor_ = -1;
    if (!error_.empty() || !moveIntoPlace(existing)) {
        abandon();
        return false;
    }
    temporaryName_.clear();
    forgetPartialFile(registrySlot_);
    registrySlot_ = -1;
    return true;
}

bool PartialFile::moveIntoPlace(ExistingName existing) {
    if (existing == ExistingName::keep) return takeFreeName();

    const DWORD attributes = GetFileAttributesW(target_.c_str());
    // A link is replaced as a link (the move does not follow it); a folder is not the user's
    // document to replace.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        error_ = target_.string() + " is not a regular file";
        return false;
    }
    // The user agreed to replace the file of that name: swapped in one step, never emptied.
    if (!MoveFileExW(temporaryPath_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        error_ = platform::systemErrorText(GetLastError());
        return false;
    }
    finishedPath_ = target_;
    return true;
}

bool PartialFile::takeFreeName() {
    const std::string requested = target_.filename().string();
    for (int number = 1; number <= kMaxNumberedNames; ++number) {
        const std::string name = number == 1 ? requested : numberedFileName(requested, number);
        const std::filesystem::path candidate = target_.parent_path() / name;
        // Without MOVEFILE_REPLACE_EXISTING the move fails on a taken name, whatever it is.
        if (MoveFileExW(temporaryPath_.c_str(), candidate.c_str(), MOVEFILE_WRITE_THROUGH)) {
            finishedPath_ = candidate;
            return true;
        }
        const DWORD error = GetLastError();
        if (nameIsTaken(error)) continue;
        error_ = platform::systemErrorText(error);
        return false;
    }
    error_ = "no free name is left for " + requested + " (up to " + numberedFileName(requested, kMaxNumberedNames) +
             " are taken)";
    return false;
}

}  // namespace vantrel
