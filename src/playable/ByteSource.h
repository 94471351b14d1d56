#pragma once
// The bytes of one AVI file, read by offset: a file the user has, or a found entry's sectors
// read from the volume. A playable copy reads its source twice (once its chunk headers, once
// everything it copies), and never holds more of it than a window's worth.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>

namespace vantrel::playable {

class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::int64_t sizeBytes() const = 0;
    // Fills into with the bytes from firstByte on; returns how many came, fewer only where the
    // source ends or cannot be read (error() then says why).
    virtual std::size_t readAt(std::int64_t firstByte, std::span<std::uint8_t> into) = 0;
    virtual std::string error() const { return {}; }
};

// A regular file, opened read-only.
class FileByteSource final : public ByteSource {
public:
    explicit FileByteSource(const std::filesystem::path& path);
    bool opened() const { return error_.empty(); }
    std::int64_t sizeBytes() const override { return sizeBytes_; }
    std::size_t readAt(std::int64_t firstByte, std::span<std::uint8_t> into) override;
    std::string error() const override { return error_; }

private:
    std::ifstream file_;
    std::int64_t sizeBytes_ = 0;
    std::string error_;
};

// A window onto a source: the bytes asked for are served from one buffer, refilled from the
// source only when they lie outside it, so that many small reads near each other (chunk
// headers, index entries) cost one read of the source.
class SourceWindow {
public:
    SourceWindow(ByteSource& source, std::size_t capacityBytes);
    // Up to lengthBytes (at most the capacity) from firstByte on, in one piece; fewer only
    // where the source ends. Valid until the next call.
    std::span<const std::uint8_t> at(std::int64_t firstByte, std::size_t lengthBytes);
    // At least one and up to lengthBytes from firstByte on, as many as the window holds
    // without a read beyond the one that brings firstByte in; empty where the source ends.
    std::span<const std::uint8_t> from(std::int64_t firstByte, std::size_t lengthBytes);
    std::size_t capacity() const { return buffer_.size(); }
    // Whether the bytes are in the window now, so that at() reads nothing.
    bool holds(std::int64_t firstByte, std::size_t lengthBytes) const {
        return firstByte >= windowFirstByte_ &&
               firstByte - windowFirstByte_ + static_cast<std::int64_t>(lengthBytes) <= static_cast<std::int64_t>(windowBytes_);
    }

private:
    void fill(std::int64_t firstByte);

    ByteSource& source_;
    std::string buffer_;  // bytes, without the zeroing a vector would do on every growth
    std::int64_t windowFirstByte_ = 0;
    std::size_t windowBytes_ = 0;
};

}  // namespace vantrel::playable
