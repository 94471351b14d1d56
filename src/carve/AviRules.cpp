/*
 * Turns raw AVI header fields into picture size, codec text and frame rate. Each function works
 * only on the span passed in, and the two that yield a codec share fourCcText for its text form.
 */
#include "carve/AviRules.h"

namespace vantrel {

std::optional<PictureSize> mainHeaderFacts(std::span<const std::uint8_t> pictureSize) {
    if (pictureSize.size() < kPictureSizeBytes) return std::nullopt;
    return PictureSize{le32(pictureSize.data()), le32(pictureSize.data() + 4)};
}

StreamHeaderFacts streamHeaderFacts(std::span<const std::uint8_t> strh) {
    constexpr std::size_t kTypeOffset = 0;     // fccType
    constexpr std::size_t kHandlerOffset = 4;  // fccHandler
    constexpr std::size_t kScaleOffset = 20;   // dwScale, then dwRate
    StreamHeaderFacts facts;
    if (strh.size() < kTypeOffset + 4 || std::memcmp(strh.data() + kTypeOffset, "vids", 4) != 0) return facts;
    facts.isVideo = true;
    if (strh.size() >= kHandlerOffset + 4) {
        // Stored even when zero, so a caller can tell a zero handler from fields that ended too
        // early.
        facts.handler = le32(strh.data() + kHandlerOffset);
        if (*facts.handler != 0) facts.codec = fourCcText(strh.subspan(kHandlerOffset, 4));
    }
    if (strh.size() >= kScaleOffset + 8) {
        const std::uint32_t scale = le32(strh.data() + kScaleOffset);
        const std::uint32_t rate = le32(strh.data() + kScaleOffset + 4);
        // Both must be nonzero, which also rules out dividing by zero: rate 30000 over scale 1001
        // gives about 29.97.
        if (scale != 0 && rate != 0) facts.framesPerSecond = static_cast<double>(rate) / scale;
    }
    return facts;
}

std::string formatCodec(std::span<const std::uint8_t> compression) {
    // The caller must pass at least four bytes; the size is not checked here.
    return le32(compression.data()) == 0 ? std::string() : fourCcText(compression);
}

std::string fourCcText(std::span<const std::uint8_t> code) {
    std::string text;
    // NUL marks unprintable bytes until the end is trimmed, so those left inside become "?": 'A',
    // 1, 'B', 0 gives "A?B".
    for (const std::uint8_t byte : code) text += (byte >= 0x20 && byte < 0x7F) ? static_cast<char>(byte) : '\0';
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
    for (char& c : text)
        if (c == '\0') c = '?';
    return text;
}

}  // namespace vantrel
