#include "carve/VideoFacts.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "carve/AviRules.h"
#include "carve/FourCc.h"

namespace vantrel {
namespace {

constexpr auto kHeaderBytes = static_cast<std::size_t>(kChunkHeaderBytes);

// A chunk header's id is kept as its number (fourCc): a hostile volume has the facts of
// millions of header lists read, each up to kMostChunksRead chunk headers long.
struct Chunk {
    std::uint32_t id = 0;
    std::size_t dataOffset = 0;
    std::size_t dataSize = 0;  // cut where the content ends
};

// The field at byte at of bytes, which hold it whole.
std::uint32_t fieldAt(std::span<const std::uint8_t> bytes, std::size_t at) { return le32(bytes.subspan(at, 4).data()); }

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

void readStreamList(HeaderListContent& content, std::size_t first, std::size_t end, int& chunksLeft,
                    VideoFacts& facts, bool& videoStreamSeen) {
    std::optional<std::uint32_t> handler;
    bool isVideo = false;
    forEachChunk(content, first, end, chunksLeft, [&](const Chunk& chunk) {
        if (chunk.id == kStreamHeaderId) {
            const StreamHeaderFacts stream =
                streamHeaderFacts(content.bytes(chunk.dataOffset, std::min(chunk.dataSize, kStreamHeaderFactsBytes)));
            if (!stream.isVideo) return false;
            isVideo = true;
            videoStreamSeen = true;
            handler = stream.handler;
            if (stream.codec) facts.videoCodec = stream.codec;
            if (stream.framesPerSecond) facts.framesPerSecond = stream.framesPerSecond;
            return true;
        }
        if (chunk.id == kStreamFormatId && isVideo) {
            if (handler == 0u && chunk.dataSize >= kFormatCodecOffset + 4) {
                const std::span<const std::uint8_t> code = content.bytes(chunk.dataOffset + kFormatCodecOffset, 4);
                if (code.size() == 4) facts.videoCodec = formatCodec(code);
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
        if (chunk.id == kMainHeaderId && chunk.dataSize >= kPictureSizeOffset + kPictureSizeBytes) {
            if (const std::optional<PictureSize> size =
                    mainHeaderFacts(content.bytes(chunk.dataOffset + kPictureSizeOffset, kPictureSizeBytes))) {
                facts.width = size->width;
                facts.height = size->height;
            }
        } else if (chunk.id == kListId && chunk.dataSize >= 4) {
            const std::size_t listEnd = chunk.dataOffset + chunk.dataSize;
            const std::span<const std::uint8_t> type = content.bytes(chunk.dataOffset, 4);
            if (type.size() == 4 && le32(type.data()) == kStreamListType)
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
