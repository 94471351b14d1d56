#include "carve/FileEndCheck.h"

#include <algorithm>

#include "carve/AviRules.h"

namespace vantrel {

namespace {

constexpr std::size_t kIndexEntryBytes = 16;
// An index larger than this (a crafted volume) is not read: the scan's verdict stands.
constexpr std::int64_t kMostIndexBytes = 64ll << 20;
// Without a cluster grid, the index is read against its chunks once every this many bytes.
constexpr std::int64_t kIndexUnitBytes = 32 << 10;

bool isStreamChunkId(std::uint32_t id) {
    const auto b0 = static_cast<std::uint8_t>(id);
    const auto b1 = static_cast<std::uint8_t>(id >> 8);
    return isDecimalDigit(b0) && isDecimalDigit(b1);
}

}  // namespace

std::optional<EntryVerdict> verdictFromFileEnd(const ReassemblyEntry& entry, const VolumeByteReader& read,
                                               std::int64_t volumeBytes, const ClusterGeometry& geometry) {
    const EntryState state = entry.verdict.state;
    if (state != EntryState::complete && state != EntryState::unfinalised) return std::nullopt;
    const std::int64_t fileFirstByte = entry.startSector * kSectorBytes;
    // The top level is read header by header, a sector each: the header list is stepped over.
    const std::vector<std::uint8_t> riff = read(fileFirstByte, kListHeaderBytes);
    if (fourAt(riff, 0) != kRiffId || fourAt(riff, kFormTypeOffset) != kFirstPartForm) return std::nullopt;
    const std::int64_t fileEndByte = kChunkHeaderBytes + fourAt(riff, 4);
    std::int64_t moviByte = -1;
    std::int64_t moviSize = 0;
    for (std::int64_t at = kListHeaderBytes, steps = 0; steps < 64 && fileFirstByte + at < volumeBytes; ++steps) {
        const std::vector<std::uint8_t> header = read(fileFirstByte + at, kListHeaderBytes);
        const std::uint32_t id = fourAt(header, 0);
        const std::int64_t size = fourAt(header, 4);
        if (id == kListId && fourAt(header, kFormTypeOffset) == kMoviType) {
            moviByte = at;
            moviSize = size;
            break;
        }
        if ((id != kListId && id != kJunkId) || walkEndsAtSize(size)) return std::nullopt;
        at += kChunkHeaderBytes + size + size % 2;
    }
    if (moviByte < 0) return std::nullopt;
    const bool sizeWritten = moviSize != 0 && moviSize != kUnwrittenSize;
    const std::int64_t moviEndByte = moviByte + kChunkHeaderBytes + moviSize;

    EntryVerdict verdict = entry.verdict;
    const auto damagedAt = [&](std::int64_t byte) {
        verdict.state = EntryState::damaged;
        verdict.damagedAtByte = byte;
        return verdict;
    };
    const auto ownBytesStopAt = [&](std::int64_t byte) {
        if (!geometry.known()) return byte;
        const std::int64_t absolute = fileFirstByte + byte;
        const std::int64_t grid = geometry.gridOffsetSectors * kSectorBytes;
        const std::int64_t boundary =
            absolute - ((absolute - grid) % geometry.clusterBytes() + geometry.clusterBytes()) % geometry.clusterBytes();
        return std::max<std::int64_t>(boundary - fileFirstByte, 0);
    };

    if (state == EntryState::unfinalised) {
        if (!sizeWritten || fileFirstByte + moviEndByte <= volumeBytes) return std::nullopt;
        return damagedAt(volumeBytes - fileFirstByte);
    }

    // Complete: the index the RIFF size promises after the movi list.
    const std::int64_t tailBytes = fileEndByte - moviEndByte;
    if (!sizeWritten || tailBytes < kChunkHeaderBytes) return std::nullopt;
    if (fileFirstByte + fileEndByte > volumeBytes) return damagedAt(volumeBytes - fileFirstByte);
    const std::vector<std::uint8_t> indexHeader = read(fileFirstByte + moviEndByte, kChunkHeaderBytes);
    if (fourAt(indexHeader, 0) == kJunkId) return std::nullopt;  // a writer that pads instead
    if (fourAt(indexHeader, 0) != kIndexId) return damagedAt(ownBytesStopAt(moviEndByte));
    const std::int64_t indexBytes = fourAt(indexHeader, 4);
    if (indexBytes > tailBytes - kChunkHeaderBytes || indexBytes % kIndexEntryBytes != 0)
        return damagedAt(ownBytesStopAt(moviEndByte));
    if (indexBytes > kMostIndexBytes) return std::nullopt;
    const std::int64_t entriesFirstByte = moviEndByte + kChunkHeaderBytes;
    const std::vector<std::uint8_t> entries = read(fileFirstByte + entriesFirstByte, static_cast<std::size_t>(indexBytes));
    if (static_cast<std::int64_t>(entries.size()) < indexBytes) return std::nullopt;
    // Offsets count from the "movi" type (most writers) or from the file's first byte.
    const std::int64_t contentFirstByte = moviByte + kListHeaderBytes;
    std::int64_t base = -1;
    std::int64_t lastOffset = -1;
    // Each entry must name the chunk at its offset. An entry whose chunk begins where the one
    // before ends is tied to it; the chunk is read where an entry is not (the first, one after
    // a chunk the index leaves out) and for the first entry in each cluster of the index, so
    // that a cluster of another file's index, or entries that do not match their chunks, are
    // found at the first entry that is not this file's. The movi list itself is not read again.
    const std::int64_t indexClusterBytes = geometry.known() ? geometry.clusterBytes() : kIndexUnitBytes;
    const std::int64_t grid = geometry.known() ? geometry.gridOffsetSectors * kSectorBytes : 0;
    const auto indexClusterOf = [&](std::int64_t entryByte) {
        return (fileFirstByte + entryByte - grid) / indexClusterBytes;
    };
    struct Listed {
        std::int64_t entryByte = -1;
        std::int64_t headerByte = 0;
        std::uint32_t id = 0;
        std::int64_t size = 0;
        bool read = false;
    };
    const auto namesItsChunk = [&](const Listed& listed) {
        const std::vector<std::uint8_t> header = read(fileFirstByte + listed.headerByte, kChunkHeaderBytes);
        return fourAt(header, 0) == listed.id && fourAt(header, 4) == listed.size;
    };
    Listed previous;
    std::int64_t chainedNext = -1;  // where the chunk after the previous entry's begins
    std::int64_t lastReadCluster = -1;
    for (std::size_t e = 0; e < entries.size(); e += kIndexEntryBytes) {
        const std::uint32_t id = fourAt(entries, e);
        // Record lists are indexed too by some writers; they are stepped over whole.
        if (id == kListId || id == fourCc("rec ") || id == kJunkId) continue;
        const std::int64_t offset = fourAt(entries, e + 8);
        const std::int64_t size = fourAt(entries, e + 12);
        if (base < 0 && isStreamChunkId(id))
            base = offset < contentFirstByte ? moviByte + kChunkHeaderBytes : 0;
        const std::int64_t headerByte = base + offset;
        const std::int64_t entryByte = entriesFirstByte + static_cast<std::int64_t>(e);
        const bool fits = isStreamChunkId(id) && offset > lastOffset && headerByte >= contentFirstByte &&
                          headerByte + kChunkHeaderBytes + size <= moviEndByte;
        if (!fits) return damagedAt(ownBytesStopAt(entryByte));
        Listed listed{entryByte, headerByte, id, size};
        const bool chained = headerByte == chainedNext;
        // Not tied to the entry before: that one's size is then in doubt too.
        if (!chained && previous.entryByte >= 0 && !previous.read && !namesItsChunk(previous))
            return damagedAt(ownBytesStopAt(previous.entryByte));
        if (!chained || indexClusterOf(entryByte) != lastReadCluster) {
            if (!namesItsChunk(listed)) return damagedAt(ownBytesStopAt(entryByte));
            listed.read = true;
            lastReadCluster = indexClusterOf(entryByte);
        }
        previous = listed;
        chainedNext = headerByte + kChunkHeaderBytes + size + size % 2;
        lastOffset = offset;
    }
    return std::nullopt;
}

}  // namespace vantrel
