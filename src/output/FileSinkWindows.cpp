// Output files on Windows, through the system's own file calls. The handle is kept as a C
// run-time descriptor (_open_osfhandle), which is what FileSink holds on every platform.

#include "output/FileSink.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <string>

namespace vantrel {
namespace {

std::string systemReason(DWORD code) {
    char* text = nullptr;
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT),
                                        reinterpret_cast<LPSTR>(&text), 0, nullptr);
    std::string reason = length > 0 && text != nullptr ? std::string(text, length) : "error " + std::to_string(code);
    if (text != nullptr) LocalFree(text);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == '.' ||
                               reason.back() == ' '))
        reason.pop_back();
    return reason;
}

HANDLE handleOf(int descriptor) { return reinterpret_cast<HANDLE>(_get_osfhandle(descriptor)); }

// WriteFile takes at most 4 GiB - 1 at once; a few MiB keep each call short.
constexpr std::size_t kMaxWriteBytes = 8u << 20;

}  // namespace

FileSink::FileSink(std::filesystem::path path) : path_(std::move(path)) {
    const HANDLE file = CreateFileW(path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error_ = systemReason(GetLastError());
        return;
    }
    descriptor_ = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_BINARY);
    if (descriptor_ < 0) {
        error_ = "no file descriptor is left for it";
        CloseHandle(file);
        return;
    }
    // A device or a pipe named as the target must never be deleted after a failed write.
    regularFile_ = GetFileType(file) == FILE_TYPE_DISK;
}

FileSink::~FileSink() {
    if (!closed_) discard();
}

bool FileSink::write(std::span<const std::uint8_t> bytes) {
    if (failed() || closed_) return false;
    while (!bytes.empty()) {
        const DWORD wanted = static_cast<DWORD>(bytes.size() < kMaxWriteBytes ? bytes.size() : kMaxWriteBytes);
        DWORD written = 0;
        if (!WriteFile(handleOf(descriptor_), bytes.data(), wanted, &written, nullptr)) {
            error_ = systemReason(GetLastError());
            return false;
        }
        if (written == 0) {
            error_ = systemReason(ERROR_DISK_FULL);
            return false;
        }
        bytes = bytes.subspan(written);
        bytesWritten_ += written;
    }
    return true;
}

bool FileSink::close() {
    if (closed_) return !failed();
    if (descriptor_ >= 0) {
        // What the cache accepted can still fail to reach the disk; flushing tells before the
        // file is called saved.
        if (!failed() && regularFile_ && !FlushFileBuffers(handleOf(descriptor_))) error_ = systemReason(GetLastError());
        if (_close(descriptor_) != 0 && !failed()) error_ = "the file could not be closed";
        descriptor_ = -1;
        if (failed() && regularFile_) DeleteFileW(path_.c_str());
    }
    closed_ = true;
    return !failed();
}

void FileSink::discard() {
    closed_ = true;
    // Only a file this sink opened is removed: a failed open must not delete what was there.
    if (descriptor_ < 0) return;
    _close(descriptor_);
    descriptor_ = -1;
    if (regularFile_) DeleteFileW(path_.c_str());
}

std::string writeWholeFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    FileSink sink(path);
    if (!sink.failed()) sink.write(bytes);
    if (sink.failed()) {
        sink.discard();
        return sink.error();
    }
    return sink.close() ? std::string() : sink.error();
}

// Windows joins with a backslash; a name is never taken as a folder of its own.
std::filesystem::path joinOutputPath(const std::filesystem::path& folder, const std::string& fileName) {
    std::wstring joined = folder.native();
    if (!joined.empty() && joined.back() != L'\\' && joined.back() != L'/' && joined.back() != L':') joined += L'\\';
    return std::filesystem::path(joined) += std::filesystem::path(fileName).native();
}

}  // namespace vantrel
