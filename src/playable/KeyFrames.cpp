/*
 * Tells key frames from the first bytes of a frame by first turning a codec's code into one of a
 * few rules and then applying that rule. The compression code is tried before the handler, and
 * codes on no list end as notKnown. The H.264 and H.265 rules look for start codes and, if these
 * settle nothing, read the same bytes as units with a length in front. An absent answer is passed
 * up to the caller, which has to choose another way to decide.
 */
#include "playable/KeyFrames.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <string_view>

namespace vantrel::playable {
namespace {

// The low byte is the first letter: 0x34363268 gives "h264" and, in upper case, "H264", so the
// lists below need one spelling of each code.
std::string upperText(std::uint32_t code) {
    std::string text;
    for (int shift = 0; shift < 32; shift += 8) text += static_cast<char>(std::toupper(static_cast<int>((code >> shift) & 0xFF)));
    return text;
}

bool oneOf(const std::string& code, std::initializer_list<std::string_view> names) {
    return std::any_of(names.begin(), names.end(), [&](std::string_view name) { return code == name; });
}

std::optional<KeyFrameRule> ruleForCode(std::uint32_t code) {
    // BI_RGB and BI_BITFIELDS: uncompressed pictures.
    if (code == 0 || code == 3) return KeyFrameRule::everyFrame;
    const std::string text = upperText(code);
    if (oneOf(text, {"MJPG", "AVRN", "AVDJ", "JPEG", "LJPG", "JPGL", "MJLS", "DMB1", "MJ2C", "DVSD", "DVHD", "DVSL",
                     "DV25", "DV50", "DVH1", "CDVC", "CDVH", "HFYU", "FFVH", "FFV1", "UYVY", "YUY2", "YUYV", "YV12",
                     "I420", "IYUV", "Y800", "Y8  ", "RGB ", "RAW ", "DIB ", "V210", "APCN", "APCH", "APCS", "APCO",
                     "AP4H", "UTVD"}))
        return KeyFrameRule::everyFrame;
    if (oneOf(text, {"FMP4", "XVID", "DIVX", "DX50", "MP4V", "M4S2", "3IV2", "XVIX", "BLZ0", "DXGM", "RMP4", "SEDG",
                     "UMP4", "EM4A", "SMP4", "DM4V", "GEOX", "HDX4", "DIGI", "EPHV", "FVFW", "MP4S", "WV1F", "DM4V"}))
        return KeyFrameRule::mpeg4Vop;
    if (oneOf(text, {"H264", "X264", "AVC1", "DAVC", "VSSH", "AVCB", "Q264", "V264"})) return KeyFrameRule::h264Nal;
    if (oneOf(text, {"HEVC", "H265", "HEV1", "HVC1", "X265"})) return KeyFrameRule::h265Nal;
    // No value, unlike notKnown, lets keyFrameRuleFor go on to the handler.
    return std::nullopt;
}

// Calls visit with the byte after each start code 00 00 01 in the bytes, until it returns a value.
template <typename Visit>
std::optional<bool> forEachStartCode(std::span<const std::uint8_t> bytes, Visit visit) {
    // A start code with no byte after it is not reported, since the kind is read from that byte.
    for (std::size_t at = 0; at + 3 < bytes.size(); ++at) {
        if (bytes[at + 2] > 1) {
            at += 2;  // no start code can end at at + 2 or before it
            continue;
        }
        if (bytes[at] == 0 && bytes[at + 1] == 0 && bytes[at + 2] == 1) {
            if (const std::optional<bool> found = visit(bytes[at + 3])) return found;
            // Together with the loop's own step this goes on at the byte after the start code.
            at += 2;
        }
    }
    return std::nullopt;
}

std::optional<bool> h264Kind(std::uint8_t nalHeader) {
    // The low five bits are the unit type: 0x65 gives 5, a key frame; 0x41 gives 1, not one; 0x67
    // gives 7, and the search goes on.
    const int type = nalHeader & 0x1F;
    if (type == 5) return true;
    if (type >= 1 && type <= 4) return false;
    return std::nullopt;  // parameter sets, SEI, delimiters: the picture follows
}

std::optional<bool> h265Kind(std::uint8_t nalHeader) {
    // The type sits above the lowest bit: 0x26 gives 19, a key frame; 0x02 gives 1, not one; 0x40
    // gives 32, a parameter set, which decides nothing.
    const int type = (nalHeader >> 1) & 0x3F;
    if (type >= 16 && type <= 21) return true;
    if (type <= 9) return false;
    return std::nullopt;
}

// A frame stored with lengths before its NAL units instead of start codes: the first unit's kind.
std::optional<bool> lengthPrefixedKind(std::span<const std::uint8_t> bytes, std::optional<bool> (*kind)(std::uint8_t)) {
    std::size_t at = 0;
    // Each round needs the four length bytes, highest first, and one byte of the unit. A length
    // that leads past the prefix ends the loop without an answer.
    while (at + 5 <= bytes.size()) {
        const std::uint32_t length = std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 |
                                     std::uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
        if (length == 0) return std::nullopt;
        if (const std::optional<bool> found = kind(bytes[at + 4])) return found;
        at += 4 + std::size_t{length};
    }
    return std::nullopt;
}

}  // namespace

KeyFrameRule keyFrameRuleFor(std::uint32_t handler, std::uint32_t compression) {
    // Codes 0 and 3 already have a rule here, so the handler is asked only when the compression
    // code is on no list.
    if (const std::optional<KeyFrameRule> rule = ruleForCode(compression)) return *rule;
    if (handler != 0)
        if (const std::optional<KeyFrameRule> rule = ruleForCode(handler)) return *rule;
    return KeyFrameRule::notKnown;
}

std::optional<bool> isKeyFrame(KeyFrameRule rule, std::span<const std::uint8_t> framePrefix) {
    // This stands before the rules so that an empty frame is no key frame even for codecs where
    // every frame is one.
    if (framePrefix.empty()) return false;
    switch (rule) {
        case KeyFrameRule::everyFrame:
            return true;
        case KeyFrameRule::mpeg4Vop:
            // The two top bits after 00 00 01 B6 are the coding type: 0x10 gives 0, an I-VOP; 0x50
            // gives 1, a predicted one. The bound keeps the byte at + 4 inside the prefix.
            for (std::size_t at = 0; at + 4 < framePrefix.size(); ++at)
                if (framePrefix[at] == 0 && framePrefix[at + 1] == 0 && framePrefix[at + 2] == 1 && framePrefix[at + 3] == 0xB6)
                    return (framePrefix[at + 4] >> 6) == 0;
            return std::nullopt;
        case KeyFrameRule::h264Nal:
            if (const std::optional<bool> kind = forEachStartCode(framePrefix, h264Kind)) return kind;
            return lengthPrefixedKind(framePrefix, h264Kind);
        case KeyFrameRule::h265Nal:
            if (const std::optional<bool> kind = forEachStartCode(framePrefix, h265Kind)) return kind;
            return lengthPrefixedKind(framePrefix, h265Kind);
        case KeyFrameRule::notKnown:
            return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace vantrel::playable
