#pragma once
// What a file's header list ("LIST" "hdrl") says about its video: the picture size from the
// main AVI header ("avih"), and the frame rate and codec of the first video stream ("strh"
// of type "vids", with its "strf" format). A fact the header does not hold, or holds in a
// form that cannot be read, is absent.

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

// listContent: the header list's bytes after its list type "hdrl" (as many as are at hand;
// a list cut short yields the facts found before the cut).
VideoFacts readVideoFacts(std::span<const std::uint8_t> listContent);

}  // namespace vantrel
