#pragma once
// Which video frames a player may start decoding at, told from the frame's own bytes: the
// key-frame flags of a rebuilt index. Nothing is decoded; a frame's first bytes name its kind.
//  - intra-only codecs (Motion JPEG, DV, uncompressed and the like): every frame;
//  - MPEG-4 Part 2: the coding type of the frame's first VOP (an I-VOP is a key frame);
//  - H.264: the type of the first slice's NAL unit (an IDR slice is a key frame);
//  - H.265: the type of the first slice's NAL unit (an IRAP picture is a key frame);
//  - any other codec: not told by its bytes.

#include <cstdint>
#include <optional>
#include <span>

namespace vantrel::playable {

enum class KeyFrameRule { everyFrame, mpeg4Vop, h264Nal, h265Nal, notKnown };

// From the stream header's handler and the format's compression code (biCompression), the
// latter first: a handler often names the program that wrote the file, the compression code
// names the bitstream.
KeyFrameRule keyFrameRuleFor(std::uint32_t handler, std::uint32_t compression);

// How many of a frame's first bytes isKeyFrame needs at most: headers before the first picture
// (sequence headers, a long encoder message) lie well within them.
constexpr std::size_t kKeyFramePrefixBytes = 64 * 1024;

// Whether the frame whose first bytes are given is a key frame; absent when its bytes do not
// tell (a codec not known, no picture header in the prefix). An empty frame is never one.
std::optional<bool> isKeyFrame(KeyFrameRule rule, std::span<const std::uint8_t> framePrefix);

}  // namespace vantrel::playable
