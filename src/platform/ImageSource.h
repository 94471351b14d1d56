#pragma once
// Media that are not the bytes of a file or device as they lie, but are read out of a
// container through its own library (an E01 evidence file: compressed chunks in a set of
// segment files). Opened once, when the drive is attached, and shared by every handle of the
// kernel services that reads the drive, since opening a segment set costs far more than one
// read. A drive without one is read from its path, each handle opening it anew.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vantrel::platform {

class ImageSource {
public:
    virtual ~ImageSource() = default;

    virtual std::uint64_t lengthBytes() const = 0;
    // Fills all of out with the media's bytes from firstByte on. False when any of them cannot
    // be given as they were acquired (a chunk that fails its stored checksum, or lies in a
    // segment that is missing): the caller then counts those sectors as unreadable, as the
    // sectors a failing device cannot deliver. May be called from more than one thread.
    virtual bool readAt(std::uint64_t firstByte, std::span<std::uint8_t> out) = 0;
    // What is wrong with the container, found so far, in words for the user: what was seen
    // when it was opened, and which sectors could not be given since.
    virtual std::vector<std::string> problems() const = 0;
};

}  // namespace vantrel::platform
