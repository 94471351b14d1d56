#include "carve/VideoFacts.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "carve/AviRules.h"
#include "carve/FourCc.h"

namespace vantrel {
namespace {

constexpr auto kHeaderBytes = static_cast<std::size_t>(kChunkHeaderBytes);
// Offsets within the chunks' data.
constexpr std::size_t kMainHeaderWidth = 32;   // avih: dwWidth, then dwHeight
constexpr std::size_t kStreamType = 0;         // strh: fccType
constexpr std::size_t kStreamHandler = 4;      // strh: fccHandler
constexpr std::size_t kStreamScale = 20;       // strh: dwScale, then dwRate
constexpr std::size_t kBitmapCompression = 16; // strf (BITMAPINFOHEADER): biCompression

// A chunk header's id is kept as its number (fourCc): a hostile volume has the facts of
// millions of header lists read, each up to kMostChunksRead chunk headers long.
struct Chunk {
    std::uint32_t id = 0;
    std::size_t dataOffset = 0;
    std::size_t dataSize = 0;  // cut where the content ends
};

// The field at byte at of bytes, which hold it whole.
std::uint32_t fieldAt(std::span<const std::uint8_t> bytes, std::size_t at) { return le32(bytes.subspan(at, 4).data()); }

bool is(const std::uint8_t* id, const char* text) { return std::memcmp(id, text, 4) == 0; }

// Calls visit for every chunk of the chunk sequence [first, end) of the content, in order,
// until it returns false, the sequence ends, or chunksLeft runs out.
template <typename Visit>
void forEachChunk(HeaderListContent& content, std::size_t first, std::size_t end, int& chunksLeft, Visit visit) {
    std::size_t at = first;
    // The bytes at hand where the last header was fetched: the next headers mostly lie there.
    std::span<const std::uint8_t> window;
    std::size_t windowAt = 0;
    std::uint64_t windowVersion = 0;
    while (at + kHeaderBytes <= end && chunksLeft > 0) {
        --chunksLeft;
        if (at < windowAt || at - windowAt + kHeaderBytes > window.size() || content.version() != windowVersion) {
            window = content.bytesAtHand(at, kHeaderBytes);
            windowAt = at;
            windowVersion = content.version();
            if (window.size() < kHeaderBytes) return;
        }
        const std::span<const std::uint8_t> header = window.subspan(at - windowAt, kHeaderBytes);
        const std::uint32_t size = fieldAt(header, 4);
        const std::size_t available = end - at - kHeaderBytes;
        const Chunk chunk{fieldAt(header, 0), at + kHeaderBytes, size < available ? size : available};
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

void readStreamList(HeaderListContent& content, std::size_t first, std::size_t end, int& chunksLeft,
                    VideoFacts& facts, bool& videoStreamSeen) {
    std::optional<std::uint32_t> handler;
    bool isVideo = false;
    forEachChunk(content, first, end, chunksLeft, [&](const Chunk& chunk) {
        if (chunk.id == fourCc("strh")) {
            const std::span<const std::uint8_t> fields =
                content.bytes(chunk.dataOffset, std::min(chunk.dataSize, kStreamScale + 8));
            if (fields.size() < kStreamType + 4 || !is(fields.data() + kStreamType, "vids")) return false;
            isVideo = true;
            videoStreamSeen = true;
            if (fields.size() >= kStreamHandler + 4) {
                handler = fieldAt(fields, kStreamHandler);
                if (*handler != 0) facts.videoCodec = fourCcText(fields.subspan(kStreamHandler, 4));
            }
            if (fields.size() >= kStreamScale + 8) {
                const std::uint32_t scale = fieldAt(fields, kStreamScale);
                const std::uint32_t rate = fieldAt(fields, kStreamScale + 4);
                if (scale != 0 && rate != 0) facts.framesPerSecond = static_cast<double>(rate) / scale;
            }
            return true;
        }
        if (chunk.id == fourCc("strf") && isVideo) {
            if (handler == 0u && chunk.dataSize >= kBitmapCompression + 4) {
                const std::span<const std::uint8_t> code = content.bytes(chunk.dataOffset + kBitmapCompression, 4);
                if (code.size() == 4)
                    facts.videoCodec = fieldAt(code, 0) == 0 ? std::string() : fourCcText(code);
            }
            return false;
        }
        return true;
    });
}

class WholeContent final : public HeaderListContent {
public:
    explicit WholeContent(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::size_t size() const override { return bytes_.size(); }
    std::span<const std::uint8_t> bytes(std::size_t offset, std::size_t length) override {
        if (offset >= bytes_.size()) return {};
        return bytes_.subspan(offset, std::min(length, bytes_.size() - offset));
    }
    std::span<const std::uint8_t> bytesAtHand(std::size_t offset, std::size_t) override {
        return bytes(offset, bytes_.size());
    }

private:
    std::span<const std::uint8_t> bytes_;
};

}  // namespace

VideoFacts readVideoFacts(HeaderListContent& content) {
    VideoFacts facts;
    bool videoStreamSeen = false;
    int chunksLeft = kMostChunksRead;
    forEachChunk(content, 0, content.size(), chunksLeft, [&](const Chunk& chunk) {
        if (chunk.id == fourCc("avih") && chunk.dataSize >= kMainHeaderWidth + 8) {
            const std::span<const std::uint8_t> size = content.bytes(chunk.dataOffset + kMainHeaderWidth, 8);
            if (size.size() == 8) {
                facts.width = fieldAt(size, 0);
                facts.height = fieldAt(size, 4);
            }
        } else if (chunk.id == fourCc("LIST") && chunk.dataSize >= 4) {
            const std::size_t listEnd = chunk.dataOffset + chunk.dataSize;
            const std::span<const std::uint8_t> type = content.bytes(chunk.dataOffset, 4);
            if (type.size() == 4 && is(type.data(), "strl"))
                readStreamList(content, chunk.dataOffset + 4, listEnd, chunksLeft, facts, videoStreamSeen);
        }
        return !videoStreamSeen;
    });
    return facts;
}

VideoFacts readVideoFacts(std::span<const std::uint8_t> listContent) {
    WholeContent content(listContent);
    return readVideoFacts(content);
}

}  // namespace vantrel
