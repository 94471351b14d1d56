#include "carve/VideoFacts.h"

#include <cstring>

namespace vantrel {
namespace {

constexpr std::size_t kHeaderBytes = 8;
// Offsets within the chunks' data.
constexpr std::size_t kMainHeaderWidth = 32;   // avih: dwWidth, then dwHeight
constexpr std::size_t kStreamType = 0;         // strh: fccType
constexpr std::size_t kStreamHandler = 4;      // strh: fccHandler
constexpr std::size_t kStreamScale = 20;       // strh: dwScale, then dwRate
constexpr std::size_t kBitmapCompression = 16; // strf (BITMAPINFOHEADER): biCompression

struct Chunk {
    const std::uint8_t* id = nullptr;
    std::span<const std::uint8_t> data;  // cut where the bytes at hand end
};

std::uint32_t le32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

bool is(const std::uint8_t* id, const char* text) { return std::memcmp(id, text, 4) == 0; }

// Calls visit for every chunk of a chunk sequence, in order, until it returns false.
template <typename Visit>
void forEachChunk(std::span<const std::uint8_t> bytes, Visit visit) {
    std::size_t at = 0;
    while (at + kHeaderBytes <= bytes.size()) {
        const std::uint32_t size = le32(bytes, at + 4);
        const std::size_t available = bytes.size() - at - kHeaderBytes;
        const Chunk chunk{bytes.data() + at, bytes.subspan(at + kHeaderBytes, size < available ? size : available)};
        if (!visit(chunk)) return;
        if (size > available) return;
        at += kHeaderBytes + size + (size % 2);
    }
}

// A four-character code as text: trailing blanks and NULs dropped, other bytes that are not
// printable shown as "?".
std::string fourCcText(std::span<const std::uint8_t> code) {
    std::string text;
    for (const std::uint8_t byte : code) text += (byte >= 0x20 && byte < 0x7F) ? static_cast<char>(byte) : '\0';
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
    for (char& c : text)
        if (c == '\0') c = '?';
    return text;
}

void readStreamList(std::span<const std::uint8_t> content, VideoFacts& facts, bool& videoStreamSeen) {
    std::optional<std::uint32_t> handler;
    bool isVideo = false;
    forEachChunk(content, [&](const Chunk& chunk) {
        if (is(chunk.id, "strh")) {
            if (chunk.data.size() < kStreamType + 4 || !is(chunk.data.data() + kStreamType, "vids")) return false;
            isVideo = true;
            videoStreamSeen = true;
            if (chunk.data.size() >= kStreamHandler + 4) {
                handler = le32(chunk.data, kStreamHandler);
                if (*handler != 0) facts.videoCodec = fourCcText(chunk.data.subspan(kStreamHandler, 4));
            }
            if (chunk.data.size() >= kStreamScale + 8) {
                const std::uint32_t scale = le32(chunk.data, kStreamScale);
                const std::uint32_t rate = le32(chunk.data, kStreamScale + 4);
                if (scale != 0 && rate != 0) facts.framesPerSecond = static_cast<double>(rate) / scale;
            }
            return true;
        }
        if (is(chunk.id, "strf") && isVideo) {
            if (handler == 0u && chunk.data.size() >= kBitmapCompression + 4) {
                const std::uint32_t compression = le32(chunk.data, kBitmapCompression);
                facts.videoCodec = compression == 0 ? std::string()
                                                    : fourCcText(chunk.data.subspan(kBitmapCompression, 4));
            }
            return false;
        }
        return true;
    });
}

}  // namespace

VideoFacts readVideoFacts(std::span<const std::uint8_t> listContent) {
    VideoFacts facts;
    bool videoStreamSeen = false;
    forEachChunk(listContent, [&](const Chunk& chunk) {
        if (is(chunk.id, "avih") && chunk.data.size() >= kMainHeaderWidth + 8) {
            facts.width = le32(chunk.data, kMainHeaderWidth);
            facts.height = le32(chunk.data, kMainHeaderWidth + 4);
        } else if (is(chunk.id, "LIST") && chunk.data.size() >= 4 && is(chunk.data.data(), "strl")) {
            readStreamList(chunk.data.subspan(4), facts, videoStreamSeen);
        }
        return !videoStreamSeen;
    });
    return facts;
}

}  // namespace vantrel
