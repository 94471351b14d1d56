// Key frames told from a frame's first bytes.

#include <gtest/gtest.h>

#include "playable/KeyFrames.h"

namespace vantrel::playable {
namespace {

// Takes literals of at least four letters and puts the first in the low byte, the way a code read
// from a file as a little-endian number looks.
constexpr std::uint32_t code(const char* text) {
    return std::uint32_t{static_cast<std::uint8_t>(text[0])} | std::uint32_t{static_cast<std::uint8_t>(text[1])} << 8 |
           std::uint32_t{static_cast<std::uint8_t>(text[2])} << 16 | std::uint32_t{static_cast<std::uint8_t>(text[3])} << 24;
}

// "ffds" with "avc1" shows the compression code deciding, and "XVID" with "abcd" shows the handler
// stepping in. The lower-case "mjpg" pair must give the same rule as the upper-case one.
TEST(KeyFrameRule, TheCompressionCodeNamesTheBitstreamBeforeTheHandler) {
    struct Case {
        std::uint32_t handler;
        std::uint32_t compression;
        KeyFrameRule rule;
    };
    for (const Case& c : {Case{code("MJPG"), code("MJPG"), KeyFrameRule::everyFrame},
                          Case{code("mjpg"), code("mjpg"), KeyFrameRule::everyFrame},
                          Case{0, 0, KeyFrameRule::everyFrame},  // uncompressed
                          Case{code("DIVX"), code("XVID"), KeyFrameRule::mpeg4Vop},
                          Case{code("FMP4"), code("FMP4"), KeyFrameRule::mpeg4Vop},
                          Case{code("H264"), code("H264"), KeyFrameRule::h264Nal},
                          Case{code("ffds"), code("avc1"), KeyFrameRule::h264Nal},
                          Case{code("HEVC"), code("HEVC"), KeyFrameRule::h265Nal},
                          Case{code("XVID"), code("abcd"), KeyFrameRule::mpeg4Vop},  // the handler when the code is not known
                          Case{code("DIV3"), code("DIV3"), KeyFrameRule::notKnown},
                          Case{code("abcd"), code("abcd"), KeyFrameRule::notKnown}})
        EXPECT_EQ(keyFrameRuleFor(c.handler, c.compression), c.rule) << c.handler << " " << c.compression;
}

TEST(IsKeyFrame, ReadsThePictureTypeFromTheFirstPictureHeader) {
    using Bytes = std::vector<std::uint8_t>;
    struct Case {
        const char* name;
        KeyFrameRule rule;
        Bytes bytes;
        // Without a value the bytes do not tell, which is a different answer from false; an empty
        // frame is false even where every frame is a key frame.
        std::optional<bool> key;
    };
    // The deciding bits, worked out: an MPEG-4 VOP has its type in the top two bits after 0xB6, so
    // 0x10 is 0 (I), 0x50 is 1 (P) and 0x90 is 2 (B). H.264 uses the low five bits: 0x65 is 5, an
    // IDR, and 0x41 is 1. H.265 uses the six bits above the lowest: 0x26 is 19, an IDR, and 0x02
    // is 1. The length-prefixed case has 0, 0, 0, 2 as a length, not a start code.
    const Case cases[] = {
        {"I-VOP after a VOL header", KeyFrameRule::mpeg4Vop, {0, 0, 1, 0x20, 0x08, 0, 0, 1, 0xB6, 0x10, 0x55}, true},
        {"P-VOP", KeyFrameRule::mpeg4Vop, {0, 0, 1, 0xB6, 0x50, 0x55}, false},
        {"B-VOP", KeyFrameRule::mpeg4Vop, {0, 0, 1, 0xB6, 0x90, 0x55}, false},
        {"no VOP", KeyFrameRule::mpeg4Vop, {0, 0, 1, 0xB3, 0, 0}, std::nullopt},
        {"IDR after SPS and PPS", KeyFrameRule::h264Nal, {0, 0, 0, 1, 0x67, 1, 2, 0, 0, 1, 0x68, 3, 0, 0, 1, 0x65, 0x88}, true},
        {"non-IDR slice after a delimiter", KeyFrameRule::h264Nal, {0, 0, 0, 1, 0x09, 0xF0, 0, 0, 0, 1, 0x41, 0x9A}, false},
        {"length-prefixed IDR", KeyFrameRule::h264Nal, {0, 0, 0, 2, 0x06, 5, 0, 0, 0, 2, 0x65, 0x88}, true},
        {"H.265 IDR", KeyFrameRule::h265Nal, {0, 0, 1, 0x40, 1, 0, 0, 1, 0x26, 1, 0xAF}, true},
        {"H.265 trailing picture", KeyFrameRule::h265Nal, {0, 0, 1, 0x02, 1, 0xD0}, false},
        {"intra-only", KeyFrameRule::everyFrame, {0xFF, 0xD8, 0xFF}, true},
        {"empty", KeyFrameRule::everyFrame, {}, false},
        {"codec not known", KeyFrameRule::notKnown, {1, 2, 3}, std::nullopt},
    };
    // Comparing the optionals whole keeps "no answer" and false from passing for each other.
    for (const Case& c : cases) EXPECT_EQ(isKeyFrame(c.rule, c.bytes), c.key) << c.name;
}

}  // namespace
}  // namespace vantrel::playable
