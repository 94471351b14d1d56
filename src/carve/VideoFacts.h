#pragma once
// What a file's header list ("LIST" "hdrl") says about its video: the picture size from the
// main AVI header ("avih"), and the frame rate and codec of the first video stream ("strh"
// of type "vids", with its "strf" format). A fact the header does not hold, or holds in a
// form that cannot be read, is absent.
//
// The reading fetches only the chunk headers it passes and the few fields it reads, and reads
// at most kMostChunksRead chunk headers. A real header list names its facts within its first
// few chunks (the main header, then a stream list or two), but a hostile volume can open a
// header list of tens of KiB at every sector, filled with empty chunks: read whole, each
// would cost the scan as much as tens of KiB of the volume.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace vantrel {

struct VideoFacts {
    std::optional<std::int64_t> width;
    std::optional<std::int64_t> height;
    std::optional<double> framesPerSecond;  // dwRate / dwScale of the stream header
    // The stream header's handler code as text (trailing blanks and NULs dropped), else the
    // format's compression code when the handler is zero, else "" when both are zero.
    std::optional<std::string> videoCodec;

    bool operator==(const VideoFacts&) const = default;
};

// Chunk headers read in one header list, those inside its stream lists included.
constexpr int kMostChunksRead = 32;

// The content of a header list (its bytes after the list type "hdrl"), fetched as the reading
// needs it.
class HeaderListContent {
public:
    virtual ~HeaderListContent() = default;
    // Bytes of content at hand: a list cut short yields the facts found before the cut.
    virtual std::size_t size() const = 0;
    // Up to length bytes from offset on, fewer only where size() ends them or the bytes can no
    // longer be read (which ends the content there). Valid until the next call.
    virtual std::span<const std::uint8_t> bytes(std::size_t offset, std::size_t length) = 0;
    // The same, with as many bytes after them as the content has at hand: a reading that
    // passes many small chunks finds their headers in one place. Valid until version()
    // changes, which a content whose bytes go when it fetches others must make it do. By
    // default, bytes(offset, least): no more than a chunk header, never looked at again.
    virtual std::span<const std::uint8_t> bytesAtHand(std::size_t offset, std::size_t least) {
        return bytes(offset, least);
    }
    // Changes whenever bytes handed out before may have gone.
    std::uint64_t version() const { return version_; }

protected:
    std::uint64_t version_ = 0;
};

VideoFacts readVideoFacts(HeaderListContent& content);
// The same for content wholly at hand.
VideoFacts readVideoFacts(std::span<const std::uint8_t> listContent);

}  // namespace vantrel
