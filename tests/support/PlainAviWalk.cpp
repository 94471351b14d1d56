#include "PlainAviWalk.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "carve/VideoFacts.h"
#include "disk/Geometry.h"

namespace vantrel::testing {
namespace {

// What the scan reads of a header list for the video's facts.
constexpr std::int64_t kMostHeaderBytes = 65'536;

struct Bytes {
    std::vector<std::uint8_t> bytes;
    bool unreadable = false;  // a block came back empty before count bytes were read
};

// count bytes from firstByte on, each from the block read at the sector where the bytes still
// missing begin. Stops at a block that comes back empty, or, with zerosWhereUnreadable, reads
// that sector as zeros and goes on.
Bytes bytesFrom(const ReadBlock& readBlock, std::int64_t firstByte, std::size_t count, bool zerosWhereUnreadable = false) {
    Bytes read;
    std::int64_t at = firstByte;
    while (read.bytes.size() < count) {
        const std::int64_t sector = at / kSectorBytes;
        const auto offset = static_cast<std::size_t>(at - sector * kSectorBytes);
        const ByteBuffer block = readBlock(sector);
        std::size_t take = 0;
        if (block.size() > offset) {
            take = std::min(count - read.bytes.size(), block.size() - offset);
            read.bytes.insert(read.bytes.end(), block.data() + offset, block.data() + offset + take);
        } else if (zerosWhereUnreadable) {
            take = std::min(count - read.bytes.size(), static_cast<std::size_t>(kSectorBytes) - offset);
            read.bytes.insert(read.bytes.end(), take, 0);
        } else {
            read.unreadable = true;
            return read;
        }
        at += static_cast<std::int64_t>(take);
    }
    return read;
}

struct MeasuredContent {
    std::int64_t endByte = 0;
    std::int64_t frames = 0;
    bool unreadable = false;
};

// The content of a movi list whose size was never written, header by header from its first
// byte: it ends at the first chunk that does not belong (whose data would reach past the
// volume's end, when that is known), where no header fits before the volume's end, or where
// the volume cannot be read.
MeasuredContent measureByContent(std::int64_t contentFirstByte, std::int64_t volumeEndByte, const ReadBlock& readBlock) {
    const std::int64_t limitByte = volumeEndByte >= 0 ? volumeEndByte : std::numeric_limits<std::int64_t>::max() / 2;
    MeasuredContent content{contentFirstByte};
    while (volumeEndByte < 0 || content.endByte + kChunkHeaderBytes <= volumeEndByte) {
        const Bytes header = bytesFrom(readBlock, content.endByte, kChunkHeaderBytes);
        if (header.unreadable) {
            content.unreadable = true;
            break;
        }
        const MoviChunk chunk = moviChunkAt(header.bytes.data(), content.endByte, limitByte);
        if (!chunk.belongs) break;
        if (chunk.isVideo) ++content.frames;
        content.endByte = chunk.nextHeaderByte;
    }
    return content;
}

// The content of a movi list of known size, [contentFirstByte, endByte): whole when its
// chunks lead exactly to its end, else broken at the first header that does not belong or
// does not fit; the frames walked before.
void judgeContent(const PlainList& list, const ReadBlock& readBlock, ListsJudgement& judgement) {
    const std::int64_t endByte = std::max(list.endByte, list.contentFirstByte);
    std::int64_t header = list.contentFirstByte;
    std::int64_t frames = 0;
    std::optional<std::int64_t> brokenAt;
    while (header < endByte) {
        if (header + kChunkHeaderBytes > endByte) {
            brokenAt = header;
            break;
        }
        const Bytes bytes = bytesFrom(readBlock, header, kChunkHeaderBytes, true);
        const MoviChunk chunk = moviChunkAt(bytes.bytes.data(), header, endByte);
        if (!chunk.belongs) {
            brokenAt = header;
            break;
        }
        if (chunk.isVideo) ++frames;
        header = chunk.nextHeaderByte;
    }
    judgement.addWalk(frames, brokenAt);
}

WalkedList walkedListOf(const PlainList& list) {
    if (list.kind == WalkedList::Kind::header) return WalkedList::header(list.contentFirstByte, list.endByte);
    if (list.measuredByContent) return WalkedList::moviMeasured(list.contentFirstByte, list.endByte, list.frames);
    return WalkedList::movi(list.contentFirstByte, list.endByte);
}

}  // namespace

PlainWalk plainAviWalk(std::int64_t startSector, std::int64_t totalSectors, const ReadBlock& readBlock) {
    const std::int64_t startByte = startSector * kSectorBytes;
    const std::int64_t volumeEndByte = totalSectors > 0 ? totalSectors * kSectorBytes : -1;
    const ByteBuffer headerBlock = readBlock(startSector);
    const bool followsContinuations = walkFollowsContinuations(fourAt(headerBlock.bytes(), kFormTypeOffset));

    PlainWalk walk;
    walk.measure.steps = 1;  // the "RIFF" header
    // The first chunk's size field follows the RIFF header: "RIFF", size, form type, id.
    std::int64_t sizeFieldByte = startByte + 16;
    bool afterOddSize = false;
    while (true) {
        std::int64_t idByte = sizeFieldByte - 4;
        const std::int64_t blockSector = idByte / kSectorBytes;
        const ByteBuffer block = readBlock(blockSector);
        if (block.empty()) walk.volumeUnreadable = true;
        auto idPosition = static_cast<std::size_t>(idByte - blockSector * kSectorBytes);
        const StepHeader header = stepHeaderAt(block.bytes(), idPosition, followsContinuations, afterOddSize);
        if (!header.followed) break;
        if (header.padByteSkipped) {
            ++idPosition;
            ++idByte;
            ++sizeFieldByte;
        }
        std::int64_t sizeBytes = header.sizeBytes;
        const ListAtStep list = listAtStep(block.bytes(), idPosition, idByte, header, volumeEndByte);
        if (list.kind == ListAtStep::Kind::header) {
            walk.lists.push_back({WalkedList::Kind::header, list.contentFirstByte, list.endByte});
        } else if (list.kind == ListAtStep::Kind::movi) {
            walk.lists.push_back({WalkedList::Kind::movi, list.contentFirstByte, list.endByte});
        } else if (list.kind == ListAtStep::Kind::moviUnwritten) {
            // The list ends where its content ends, and the walk goes on there as if its size
            // had said so.
            const MeasuredContent content = measureByContent(list.contentFirstByte, volumeEndByte, readBlock);
            if (content.unreadable) walk.volumeUnreadable = true;
            walk.lists.push_back({WalkedList::Kind::movi, list.contentFirstByte, content.endByte, true, content.frames});
            sizeBytes = content.endByte - (idByte + kChunkHeaderBytes);
        }
        if (walkEndsAtSize(sizeBytes)) break;
        sizeFieldByte = nextSizeFieldByte(sizeFieldByte, sizeBytes);
        afterOddSize = sizeBytes % 2 == 1;
        ++walk.measure.steps;
    }
    walk.endByte = sizeFieldByte;
    walk.measure.lengthSectors = walkLengthSectors(startSector, sizeFieldByte - startByte, totalSectors);
    return walk;
}

std::vector<PlainList> plainListsOf(const std::vector<WalkedList>& lists) {
    std::vector<PlainList> plain;
    for (const WalkedList& list : lists)
        plain.push_back({list.kind, list.contentFirstByte, list.endByte, list.measuredByContent,
                         list.measuredByContent ? list.frames : 0});
    return plain;
}

ListsJudgement plainJudgement(const std::vector<PlainList>& lists, const ReadBlock& readBlock) {
    ListsJudgement judgement;
    for (const PlainList& list : lists) {
        judgement.add(judgementOfList(walkedListOf(list)));
        if (list.kind == WalkedList::Kind::movi && !list.measuredByContent) judgeContent(list, readBlock, judgement);
    }
    return judgement;
}

VideoFacts plainFacts(const std::vector<PlainList>& lists, const ReadBlock& readBlock) {
    const auto header = std::find_if(lists.begin(), lists.end(),
                                     [](const PlainList& list) { return list.kind == WalkedList::Kind::header; });
    if (header == lists.end() || header->endByte <= header->contentFirstByte) return {};
    const std::int64_t length = std::min(header->endByte - header->contentFirstByte, kMostHeaderBytes);
    const Bytes content = bytesFrom(readBlock, header->contentFirstByte, static_cast<std::size_t>(length));
    return readVideoFacts(content.bytes);
}

EntryVerdict plainVerdict(std::int64_t entryFirstByte, const PlainWalk& walk, const ReadBlock& readBlock) {
    return verdictOf(entryFirstByte, plainJudgement(walk.lists, readBlock), plainFacts(walk.lists, readBlock));
}

std::vector<PlainEntry> plainScan(std::int64_t totalSectors, const ReadBlock& readBlock) {
    std::vector<PlainEntry> entries;
    for (std::int64_t sector = 0; sector < totalSectors; ++sector) {
        if (!isAviHeaderAt(readBlock(sector).bytes(), 0)) continue;
        const PlainWalk walk = plainAviWalk(sector, totalSectors, readBlock);
        if (!isAcceptedHit(sector, walk.measure)) continue;
        entries.push_back({sector, walk.measure.lengthSectors, plainVerdict(sector * kSectorBytes, walk, readBlock)});
    }
    return entries;
}

}  // namespace vantrel::testing
