/*
 * Drives a PartialFile from creation to its finished name. error_ holds the first failure and
 * blocks further writes; closed_ marks the end, by close() or discard(). A sink destroyed before
 * either discards its file. writeWholeFile runs the whole sequence in one call.
 */
#include "output/FileSink.h"

#include "platform/FolderLocation.h"

namespace vantrel {

FileSink::FileSink(std::filesystem::path path, ExistingName existing) : path_(std::move(path)), existing_(existing) {
    if (existing_ == ExistingName::replace && platform::fileIsReadAsDrive(path_)) {
        // file_ stays null after a refusal, so later calls must not use it untested.
        error_ = path_.string() + " is the source being read; it cannot be written over";
        return;
    }
    open(std::make_unique<PartialFile>(path_));
}

// The path is joined before the body moves folder away. It serves the drive check and the
// messages; the file itself is created through the folder.
FileSink::FileSink(std::shared_ptr<const platform::OpenFolder> folder, const std::string& name, ExistingName existing)
    : path_(joinOutputPath(folder->path(), name)), existing_(existing) {
    if (existing_ == ExistingName::replace && platform::fileIsReadAsDrive(path_)) {
        error_ = path_.string() + " is the source being read; it cannot be written over";
        return;
    }
    open(std::make_unique<PartialFile>(std::move(folder), name));
}

void FileSink::open(std::unique_ptr<PartialFile> file) {
    file_ = std::move(file);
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
    if (!file_->write(bytes)) {
        error_ = file_->error();
        return false;
    }
    bytesWritten_ += static_cast<std::int64_t>(bytes.size());
    return true;
}

bool FileSink::close() {
    if (closed_) return !failed();
    // Set first, so that neither a second close() nor the destructor ends the file again.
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
    finishedPath_ = joinOutputPath(path_.parent_path(), file_->finishedName());
    return true;
}

void FileSink::rest() {
    if (file_ && !closed_) file_->rest();
}

void FileSink::startWritingBack() {
    if (file_ && !closed_) file_->startWritingBack();
}

bool FileSink::truncate(std::int64_t byteCount) {
    if (failed() || closed_ || !file_) return false;
    if (!file_->truncate(byteCount)) {
        error_ = file_->error();
        return false;
    }
    // After 1,000 bytes cut to 600, the count is 600, and a write of 100 makes it 700.
    bytesWritten_ = byteCount;
    return true;
}

void FileSink::rename(const std::string& name) {
    if (closed_ || !file_) return;
    // path_ follows the new name, so renamed() compares the finished path with the latest name
    // asked for.
    path_ = joinOutputPath(path_.parent_path(), name);
    file_->rename(name);
}

void FileSink::discard() {
    closed_ = true;
    // abandon() stands first so that it is called whenever there is a file; the old value keeps a
    // removal already recorded if a repeated call returns false.
    if (file_) partialRemoved_ = file_->abandon() || partialRemoved_;
}

namespace {

std::string writeAndClose(FileSink& sink, std::span<const std::uint8_t> bytes, std::filesystem::path* finishedPath) {
    if (!sink.failed()) sink.write(bytes);
    if (sink.failed()) {
        // discard() leaves error_ alone, so the reason for the failed write is still there to
        // return.
        sink.discard();
        return sink.error();
    }
    if (!sink.close()) return sink.error();
    if (finishedPath != nullptr) *finishedPath = sink.finishedPath();
    return std::string();
}

}  // namespace

std::string writeWholeFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                           ExistingName existing, std::filesystem::path* finishedPath) {
    FileSink sink(path, existing);
    return writeAndClose(sink, bytes, finishedPath);
}

std::string writeWholeFile(const std::shared_ptr<const platform::OpenFolder>& folder, const std::string& name,
                           std::span<const std::uint8_t> bytes, ExistingName existing,
                           std::filesystem::path* finishedPath) {
    FileSink sink(folder, name, existing);
    return writeAndClose(sink, bytes, finishedPath);
}

}  // namespace vantrel
