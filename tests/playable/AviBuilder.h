#pragma once
// Small AVI files made byte by byte for the tests: a video stream and a sound stream, their
// chunks in a movi list, an idx1; each part of it written rightly or left as a recording that
// was never closed leaves it.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vantrel::testing {

struct AviSpec {
    std::string videoCodec = "MJPG";  // the handler and the compression code
    int frames = 10;
    bool sound = true;          // a PCM chunk of soundChunkBytes after every frame
    std::uint32_t soundChunkBytes = 1000;
    bool sizesWritten = true;   // false: RIFF and movi sizes 0xFFFFFFFF, lengths 0, no idx1
    bool index = true;
    bool recordLists = false;   // each frame and its sound in a "LIST" "rec "
    // The bytes of frame i; by default a pattern of 300 + 7 * i bytes (odd sizes among them).
    std::function<std::vector<std::uint8_t>(int)> frameBytes;
    // Whether the index marks frame i a key frame; by default every one.
    std::function<bool(int)> indexSaysKey;
};

std::vector<std::uint8_t> buildAvi(const AviSpec& spec);

// An MPEG-4 Part 2 frame: a VOP start code and coding type (0 I, 1 P, 2 B), then filler.
std::vector<std::uint8_t> mpeg4Frame(int codingType, std::size_t bytes);

}  // namespace vantrel::testing
