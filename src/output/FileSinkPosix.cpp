#include "output/FileSink.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "platform/FolderLocation.h"

namespace vantrel {
namespace {
std::string systemReason(int error) { return std::strerror(error); }
}  // namespace

FileSink::FileSink(std::filesystem::path path, ExistingName existing) : path_(std::move(path)), existing_(existing) {
    if (existing_ == ExistingName::replace && platform::fileIsReadAsDrive(path_)) {
        error_ = path_.string() + " is the source being read; it cannot be written over";
        return;
    }
    file_ = std::make_unique<PartialFile>(path_);
    if (!file_->opened()) {
        error_ = file_->error();
        return;
    }
    created_ = true;
}

FileSink::~FileSink() {
    if (!closed_) discard();
}

bool FileSink::write(std::span<const std::uint8_t> bytes) {
    if (failed() || closed_) return false;
    while (!bytes.empty()) {
        const ssize_t written = ::write(file_->descriptor(), bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            error_ = systemReason(errno);
            return false;
        }
        if (written == 0) {
            error_ = systemReason(ENOSPC);
            return false;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
        bytesWritten_ += written;
    }
    return true;
}

bool FileSink::close() {
    if (closed_) return !failed();
    closed_ = true;
    if (!file_) return false;
    if (failed()) {
        partialRemoved_ = file_->abandon();
        return false;
    }
    if (!file_->publish(existing_)) {
        error_ = file_->error();
        partialRemoved_ = created_;
        return false;
    }
    finishedPath_ = file_->finishedPath();
    return true;
}

void FileSink::discard() {
    closed_ = true;
    if (file_) partialRemoved_ = file_->abandon() || partialRemoved_;
}

std::string writeWholeFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                           ExistingName existing, std::filesystem::path* finishedPath) {
    FileSink sink(path, existing);
    if (!sink.failed()) sink.write(bytes);
    if (sink.failed()) {
        sink.discard();
        return sink.error();
    }
    if (!sink.close()) return sink.error();
    if (finishedPath != nullptr) *finishedPath = sink.finishedPath();
    return std::string();
}

std::filesystem::path joinOutputPath(const std::filesystem::path& folder, const std::string& fileName) {
    return folder / std::filesystem::path(fileName);
}

}  // namespace vantrel
