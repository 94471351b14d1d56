/*
 * Serves bytes of a file by offset, and keeps one buffer in front of such a source for callers
 * that take many small pieces. FileByteSource keeps its first failure as text, and from then on
 * readAt returns 0, so a short result has to be read together with error(). SourceWindow answers
 * from its buffer when it covers the request and otherwise refills it starting at the requested
 * byte, so walking forward through the source costs the fewest reads.
 */
#include "playable/ByteSource.h"

#include <algorithm>
#include <cstring>
#include <system_error>

namespace vantrel::playable {

FileByteSource::FileByteSource(const std::filesystem::path& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        // A directory gives no error code, so it needs a text of its own: opened() tests only
        // whether error_ is empty.
        error_ = error ? error.message() : "not a regular file";
        return;
    }
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error) {
        error_ = error.message();
        return;
    }
    sizeBytes_ = static_cast<std::int64_t>(size);
    file_.open(path, std::ios::binary);
    if (!file_) error_ = std::strerror(errno);
}

std::size_t FileByteSource::readAt(std::int64_t firstByte, std::span<std::uint8_t> into) {
    if (!error_.empty() || firstByte >= sizeBytes_ || into.empty()) return 0;
    // A read that ran into the end leaves the stream's fail bit set, and seekg would then do
    // nothing.
    file_.clear();
    file_.seekg(static_cast<std::streamoff>(firstByte));
    file_.read(reinterpret_cast<char*>(into.data()), static_cast<std::streamsize>(into.size()));
    const auto count = static_cast<std::size_t>(file_.gcount());
    // Short of the size taken at opening is a failure, the end of the file is not. With 100 bytes,
    // asking for 50 at 80 and getting 20 is the end; getting 10 is an error at byte 90.
    if (count < into.size() && firstByte + static_cast<std::int64_t>(count) < sizeBytes_)
        error_ = "the file could not be read at byte " + std::to_string(firstByte + static_cast<std::int64_t>(count));
    return count;
}

SourceWindow::SourceWindow(ByteSource& source, std::size_t capacityBytes) : source_(source) {
    buffer_.resize(capacityBytes);
}

void SourceWindow::fill(std::int64_t firstByte) {
    windowFirstByte_ = firstByte;
    windowBytes_ = source_.readAt(firstByte, {reinterpret_cast<std::uint8_t*>(buffer_.data()), buffer_.size()});
}

std::span<const std::uint8_t> SourceWindow::at(std::int64_t firstByte, std::size_t lengthBytes) {
    // A request longer than the buffer could not be held even after a refill.
    lengthBytes = std::min(lengthBytes, buffer_.size());
    const bool inside = firstByte >= windowFirstByte_ &&
                        firstByte - windowFirstByte_ + static_cast<std::int64_t>(lengthBytes) <=
                            static_cast<std::int64_t>(windowBytes_);
    if (!inside) fill(firstByte);
    const auto offset = static_cast<std::size_t>(firstByte - windowFirstByte_);
    const std::size_t available = windowBytes_ > offset ? windowBytes_ - offset : 0;
    return {reinterpret_cast<const std::uint8_t*>(buffer_.data()) + offset, std::min(lengthBytes, available)};
}

std::span<const std::uint8_t> SourceWindow::from(std::int64_t firstByte, std::size_t lengthBytes) {
    // Only the first byte has to be inside. With bytes 0 to 99 in the window, 20 bytes from 90
    // give the 10 there; at() would refill from 90.
    const bool inside = firstByte >= windowFirstByte_ && firstByte < windowFirstByte_ + static_cast<std::int64_t>(windowBytes_);
    if (!inside) fill(firstByte);
    const auto offset = static_cast<std::size_t>(firstByte - windowFirstByte_);
    const std::size_t available = windowBytes_ > offset ? windowBytes_ - offset : 0;
    return {reinterpret_cast<const std::uint8_t*>(buffer_.data()) + offset, std::min(lengthBytes, available)};
}

}  // namespace vantrel::playable
