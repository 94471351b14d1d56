#include "carve/Reassembly.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "carve/AviRules.h"

namespace vantrel {

namespace {

// Headers are read a sector at a time: a file's chunk headers lie a few KiB apart, so larger
// reads would read the whole file again.
constexpr std::size_t kCacheBlockBytes = 512;
// The file's index is read whole to confirm joins; a larger one (a crafted volume) is not.
constexpr std::int64_t kMostIndexBytes = 256ll << 20;
constexpr std::size_t kIndexEntryBytes = 16;
// Index entries compared with the first chunks of the file to tell its index from others.
constexpr std::size_t kEntriesToRecogniseIndex = 8;
// Pieces a rebuilt file may have: far more than any card's file, few enough to bound a
// crafted volume's cost.
constexpr std::size_t kMostFragments = 4096;
// Candidates a break may look at. A card's break has a handful; a crafted volume can make every
// cluster a candidate for every break, and a break with more than this is left unjoined, so
// that the search stays linear in the number of breaks.
constexpr std::size_t kMostCandidatesPerBreak = 64;

struct IndexEntry {
    std::int64_t headerByte = 0;  // of the chunk, from the file's first byte
    std::uint32_t id = 0;
    std::uint32_t sizeBytes = 0;
};

bool isStreamChunk(std::uint32_t id) {
    std::uint8_t bytes[4];
    std::memcpy(bytes, &id, 4);
    return isDecimalDigit(bytes[0]) && isDecimalDigit(bytes[1]);
}

std::array<std::uint8_t, 8> headerBytes(std::uint32_t id, std::uint32_t sizeBytes) {
    std::array<std::uint8_t, 8> header{};
    for (int i = 0; i < 4; ++i) {
        header[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(id >> (8 * i));
        header[static_cast<std::size_t>(4 + i)] = static_cast<std::uint8_t>(sizeBytes >> (8 * i));
    }
    return header;
}

}  // namespace

// The file's bytes in file order over the pieces found so far: piece i maps the file's bytes
// from its logical first byte on to the volume from its physical first byte on; the last
// piece runs on to the volume's end. Reads go through a cache of one block.
class Reassembler::FileBytes {
public:
    struct Piece {
        std::int64_t logicalFirst = 0;
        std::int64_t physicalFirst = 0;
    };

    FileBytes(Reassembler& owner, std::int64_t firstByte) : owner_(owner) { pieces_.push_back({0, firstByte}); }

    std::int64_t physical(std::int64_t logical) const {
        const Piece& piece = pieceOf(logical);
        return piece.physicalFirst + (logical - piece.logicalFirst);
    }
    const Piece& pieceOf(std::int64_t logical) const {
        auto it = std::upper_bound(pieces_.begin(), pieces_.end(), logical,
                                   [](std::int64_t l, const Piece& p) { return l < p.logicalFirst; });
        return *(it - 1);
    }
    const Piece& lastPiece() const { return pieces_.back(); }
    const std::vector<Piece>& pieces() const { return pieces_; }
    void join(std::int64_t logicalFirst, std::int64_t physicalFirst) { pieces_.push_back({logicalFirst, physicalFirst}); }

    // count bytes of the file from logical on, read where its piece puts them (a read never
    // crosses into the next piece: a caller reads headers, which never straddle a break).
    std::optional<std::vector<std::uint8_t>> at(std::int64_t logical, std::size_t count) {
        std::vector<std::uint8_t> out(count);
        std::int64_t physicalByte = physical(logical);
        if (!owner_.readCached(physicalByte, out)) return std::nullopt;
        return out;
    }

private:
    Reassembler& owner_;
    std::vector<Piece> pieces_;
};

Reassembler::Reassembler(const ClusterGeometry& geometry, const ClusterIndex& index, std::int64_t volumeBytes,
                         VolumeByteReader read, std::vector<std::pair<std::int64_t, std::int64_t>> wholeFiles)
    : geometry_(geometry), index_(index), volumeBytes_(volumeBytes), read_(std::move(read)),
      wholeFiles_(std::move(wholeFiles)) {
    std::sort(wholeFiles_.begin(), wholeFiles_.end());
    if (!index_.servesGrid(geometry_)) return;
    const std::int64_t clusterSectors = geometry_.clusterSectors;
    const std::int64_t volumeSectors = volumeBytes_ / 512;
    for (std::int64_t first = geometry_.gridOffsetSectors, n = 0; first + clusterSectors <= volumeSectors;
         first += clusterSectors, ++n) {
        const ClusterIndex::FirstId id = index_.firstId(first, clusterSectors);
        if (id.offsetBytes < 0 || n >= (std::int64_t{1} << 32)) continue;
        byFirstId_.push_back(static_cast<std::uint64_t>(id.offsetBytes) << 37 |
                             static_cast<std::uint64_t>(id.headerHash) << 32 | static_cast<std::uint64_t>(n));
    }
    std::sort(byFirstId_.begin(), byFirstId_.end());
}

std::size_t Reassembler::memoryBytes() const {
    return byFirstId_.capacity() * sizeof(std::uint64_t) + wholeFiles_.capacity() * sizeof(wholeFiles_[0]);
}

bool Reassembler::readCached(std::int64_t physicalByte, std::span<std::uint8_t> into) {
    for (std::size_t done = 0; done < into.size();) {
        const std::int64_t block = physicalByte / static_cast<std::int64_t>(kCacheBlockBytes);
        CachedBlock& slot = cache_[static_cast<std::size_t>(block) % cache_.size()];
        if (slot.block != block) {
            slot.bytes = readBytes(block * static_cast<std::int64_t>(kCacheBlockBytes), kCacheBlockBytes);
            slot.block = block;
        }
        const std::size_t inBlock = static_cast<std::size_t>(physicalByte % static_cast<std::int64_t>(kCacheBlockBytes));
        if (inBlock >= slot.bytes.size()) return false;
        const std::size_t part = std::min(into.size() - done, slot.bytes.size() - inBlock);
        std::memcpy(into.data() + done, slot.bytes.data() + inBlock, part);
        done += part;
        physicalByte += static_cast<std::int64_t>(part);
    }
    return true;
}

std::vector<std::uint8_t> Reassembler::readBytes(std::int64_t firstByte, std::size_t byteCount) {
    if (firstByte >= volumeBytes_) return {};
    byteCount = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(byteCount), volumeBytes_ - firstByte));
    std::vector<std::uint8_t> bytes = read_(firstByte, byteCount);
    bytesRead_ += static_cast<std::int64_t>(bytes.size());
    return bytes;
}

std::vector<std::int64_t> Reassembler::candidatesAt(std::int64_t offsetBytes, std::uint8_t hash,
                                                    std::size_t mostCount) const {
    // The table is sorted by offset, then hash: the clusters of one offset and one hash lie
    // together, so a lookup costs only the clusters it returns.
    std::vector<std::int64_t> clusters;
    const auto take = [&](std::uint64_t from, std::uint64_t to) {
        for (auto it = std::lower_bound(byFirstId_.begin(), byFirstId_.end(), from);
             it != byFirstId_.end() && *it < to && clusters.size() < mostCount; ++it) {
            const std::int64_t n = static_cast<std::int64_t>(*it & 0xFFFFFFFFu);
            clusters.push_back((geometry_.gridOffsetSectors + n * geometry_.clusterSectors) * 512);
        }
    };
    const std::uint64_t offsetKey = static_cast<std::uint64_t>(offsetBytes) << 37;
    const auto hashKey = [&](std::uint64_t h) { return offsetKey | h << 32; };
    if (hash == ClusterIndex::kUnknownHash) {
        take(offsetKey, static_cast<std::uint64_t>(offsetBytes + 1) << 37);
    } else {
        take(hashKey(hash), hashKey(hash + 1));
        take(hashKey(ClusterIndex::kUnknownHash), hashKey(ClusterIndex::kUnknownHash + 1));
    }
    return clusters;
}

bool Reassembler::isWholeFileCluster(std::int64_t clusterFirstByte) const {
    const std::int64_t clusterEnd = clusterFirstByte + geometry_.clusterBytes();
    auto it = std::upper_bound(wholeFiles_.begin(), wholeFiles_.end(), std::make_pair(clusterFirstByte, INT64_MAX));
    // A range that begins at or before the cluster may reach into it; so may the one after.
    if (it != wholeFiles_.begin() && std::prev(it)->second > clusterFirstByte) return true;
    return it != wholeFiles_.end() && it->first < clusterEnd;
}

Reassembled Reassembler::rebuild(const ReassemblyEntry& entry) {
    Reassembled result;
    result.extents = {SectorRange{entry.startSector, entry.lengthSectors}};
    result.verdict = entry.verdict;
    const EntryState state = entry.verdict.state;
    if (byFirstId_.empty() || (state != EntryState::damaged && state != EntryState::unfinalised)) return result;

    const std::int64_t fileFirstByte = entry.startSector * 512;
    const std::int64_t clusterBytes = geometry_.clusterBytes();
    FileBytes file(*this, fileFirstByte);

    // The top level up to the movi list, which lies in the first fragment with the header.
    const auto riff = file.at(0, kListHeaderBytes);
    if (!riff || fourAt(*riff, 0) != kRiffId || fourAt(*riff, kFormTypeOffset) != kFirstPartForm) return result;
    const std::int64_t fileEndByte = kChunkHeaderBytes + fourAt(*riff, 4);
    std::int64_t moviByte = -1;
    std::int64_t moviSize = 0;
    for (std::int64_t at = kListHeaderBytes, steps = 0; steps < 64; ++steps) {
        const auto header = file.at(at, kListHeaderBytes);
        if (!header) return result;
        const std::uint32_t id = fourAt(*header, 0);
        const std::int64_t size = fourAt(*header, 4);
        if (id == kListId && fourAt(*header, kFormTypeOffset) == kMoviType) {
            moviByte = at;
            moviSize = size;
            break;
        }
        if ((id != kListId && id != kJunkId) || walkEndsAtSize(size)) return result;
        at += kChunkHeaderBytes + size + size % 2;
    }
    if (moviByte < 0) return result;
    const bool neverClosed = isSizeUnwritten(fileFirstByte + moviByte, moviSize, volumeBytes_);
    if (neverClosed != (state == EntryState::unfinalised)) return result;
    const std::int64_t moviEndByte =
        neverClosed ? volumeBytes_ - fileFirstByte : moviByte + kChunkHeaderBytes + moviSize;
    const std::int64_t contentFirstByte = moviByte + kListHeaderBytes;

    // The chunks of the first fragment, to know the ids the file uses and to tell its index.
    std::vector<std::uint32_t> streamIds;
    std::vector<IndexEntry> firstChunks;

    // The file's own index, found where an "idx1" id was seen whose first entries name the
    // first chunks of this file's movi list.
    std::vector<IndexEntry> indexEntries;
    std::int64_t indexBase = 0;  // what the index's offsets count from
    const auto indexEntryAt = [&](std::int64_t headerByte) -> const IndexEntry* {
        auto it = std::lower_bound(indexEntries.begin(), indexEntries.end(), headerByte,
                                   [](const IndexEntry& e, std::int64_t b) { return e.headerByte < b; });
        return it != indexEntries.end() && it->headerByte == headerByte ? &*it : nullptr;
    };
    const auto findIndex = [&]() {
        if (neverClosed || firstChunks.empty() || !index_.sightingsComplete()) return;
        const std::int64_t expectedIndexBytes = fileEndByte - moviEndByte - kChunkHeaderBytes;
        std::optional<std::int64_t> found;
        std::int64_t foundBase = 0;
        const std::size_t compared = std::min(firstChunks.size(), kEntriesToRecogniseIndex);
        for (const std::int64_t sighting : index_.indexSightings()) {
            const std::vector<std::uint8_t> head =
                readBytes(sighting, kChunkHeaderBytes + compared * kIndexEntryBytes);
            if (head.size() < kChunkHeaderBytes + compared * kIndexEntryBytes) continue;
            const std::int64_t size = fourAt(head, 4);
            if (expectedIndexBytes > 0 && size != expectedIndexBytes) continue;
            // Offsets count from the "movi" type (most writers) or from the file's first byte.
            const std::int64_t firstOffset = fourAt(head, kChunkHeaderBytes + 8);
            const std::int64_t base = firstChunks[0].headerByte - firstOffset;
            bool matches = base == moviByte + kChunkHeaderBytes || base == 0;
            for (std::size_t i = 0; matches && i < compared; ++i) {
                const std::size_t e = kChunkHeaderBytes + i * kIndexEntryBytes;
                matches = fourAt(head, e) == firstChunks[i].id && fourAt(head, e + 12) == firstChunks[i].sizeBytes &&
                          base + fourAt(head, e + 8) == firstChunks[i].headerByte;
            }
            if (!matches) continue;
            if (found) return;  // two indexes fit: neither confirms anything
            found = sighting;
            foundBase = base;
            indexBase = base;
        }
        if (!found) return;
        const std::int64_t size = std::min<std::int64_t>(fourAt(readBytes(*found, 8), 4), kMostIndexBytes);
        const std::vector<std::uint8_t> body = readBytes(*found + kChunkHeaderBytes, static_cast<std::size_t>(size));
        for (std::size_t e = 0; e + kIndexEntryBytes <= body.size(); e += kIndexEntryBytes)
            indexEntries.push_back({foundBase + fourAt(body, e + 8), fourAt(body, e), fourAt(body, e + 12)});
        if (!std::is_sorted(indexEntries.begin(), indexEntries.end(),
                            [](const IndexEntry& a, const IndexEntry& b) { return a.headerByte < b.headerByte; }))
            indexEntries.clear();
    };

    // Whether the candidate cluster continues the file's chunk stream from the header that
    // must stand at offsetBytes in it, the file's byte headerByte.
    const auto confirms = [&](std::int64_t clusterFirstByte, std::int64_t offsetBytes, std::int64_t headerByte) {
        ++candidatesTried_;
        std::int64_t at = offsetBytes;
        std::int64_t logical = headerByte;
        int headersChecked = 0;
        std::vector<std::uint8_t> bytes(kChunkHeaderBytes);
        while (at + kChunkHeaderBytes <= clusterBytes && clusterFirstByte + at + kChunkHeaderBytes <= volumeBytes_) {
            if (logical == moviEndByte) break;  // what follows is the index
            if (!readCached(clusterFirstByte + at, bytes)) return false;
            const std::uint8_t* header = bytes.data();
            const MoviChunk chunk = moviChunkAt(header, logical, moviEndByte);
            const std::uint32_t id = le32(header);
            if (!chunk.belongs) return false;
            if (isStreamChunk(id) && std::find(streamIds.begin(), streamIds.end(), id) == streamIds.end()) return false;
            if (!indexEntries.empty() && isStreamChunk(id)) {
                const IndexEntry* listed = indexEntryAt(logical);
                if (!listed || listed->id != id || listed->sizeBytes != le32(header + 4)) return false;
            }
            ++headersChecked;
            at += chunk.nextHeaderByte - logical;
            logical = chunk.nextHeaderByte;
        }
        return headersChecked > 0 || logical == moviEndByte;
    };

    // Every stream chunk the walk stepped over, in file order: what the index must name.
    std::vector<IndexEntry> walkedChunks;
    std::int64_t frames = 0;
    std::int64_t lastHeaderByte = -1;
    std::int64_t header = contentFirstByte;
    std::optional<std::int64_t> stoppedAt;  // the file's byte where its own bytes stop
    bool indexLookedFor = false;
    while (header != moviEndByte) {
        const std::int64_t physicalHeader = file.physical(header);
        const auto bytes = physicalHeader + kChunkHeaderBytes <= volumeBytes_ ? file.at(header, kChunkHeaderBytes)
                                                                               : std::nullopt;
        const MoviChunk chunk = bytes ? moviChunkAt(bytes->data(), header, moviEndByte) : MoviChunk{};
        const bool continues =
            chunk.belongs && (file.pieces().size() == 1 || !isStreamChunk(le32(bytes->data())) ||
                              std::find(streamIds.begin(), streamIds.end(), le32(bytes->data())) != streamIds.end());
        if (continues) {
            const std::uint32_t id = le32(bytes->data());
            if (isStreamChunk(id) && std::find(streamIds.begin(), streamIds.end(), id) == streamIds.end())
                streamIds.push_back(id);
            if (firstChunks.size() < kEntriesToRecogniseIndex && isStreamChunk(id))
                firstChunks.push_back({header, id, le32(bytes->data() + 4)});
            if (chunk.isVideo) ++frames;
            if (isStreamChunk(id)) walkedChunks.push_back({header, id, le32(bytes->data() + 4)});
            lastHeaderByte = header;
            header = chunk.nextHeaderByte;
            continue;
        }
        // A break. It lies at a cluster boundary that the chunk before it crosses: past that
        // chunk's header, at or before the header that does not belong, inside the piece the
        // walk is in. The header must then stand at the same offset of a cluster of the next
        // fragment (the candidates), after as many clusters without a header as the chunk
        // still spans. A cluster as found that holds a header cannot lie inside the chunk: the
        // break is at or before it. A candidate whose cluster before its fragment's first has
        // no header either leaves the break's place open (the chunk may begin there): no join.
        const std::int64_t grid = geometry_.gridOffsetSectors * 512;
        const auto boundaryAtOrBefore = [&](std::int64_t physical) {
            return physical - ((physical - grid) % clusterBytes + clusterBytes) % clusterBytes;
        };
        const FileBytes::Piece& piece = file.pieceOf(header);
        const std::int64_t lastBoundary = boundaryAtOrBefore(physicalHeader);  // physical
        const std::int64_t earliestLogical =
            std::max(lastHeaderByte < 0 ? contentFirstByte : lastHeaderByte + kChunkHeaderBytes, piece.logicalFirst + 1);
        const std::int64_t earliestPhysical = file.physical(earliestLogical);
        const std::int64_t firstBoundary = boundaryAtOrBefore(earliestPhysical - 1) + clusterBytes;
        if (firstBoundary > lastBoundary) {
            // No boundary lies between the last header that belonged and this one: a recording
            // never closed ended there; any other file broke where the scan said.
            if (!neverClosed) stoppedAt = header;
            break;
        }
        std::int64_t breakPhysical = lastBoundary;
        for (std::int64_t b = firstBoundary; b < lastBoundary; b += clusterBytes)
            if (index_.firstId(b / 512, geometry_.clusterSectors).offsetBytes >= 0) {
                breakPhysical = b;
                break;
            }
        const std::int64_t breakByte = header - (physicalHeader - breakPhysical);
        const std::int64_t spannedClusters = (lastBoundary - breakPhysical) / clusterBytes;
        if (!indexLookedFor) {
            findIndex();
            indexLookedFor = true;
        }
        const std::int64_t offsetBytes = physicalHeader - lastBoundary;
        std::uint8_t hash = ClusterIndex::kUnknownHash;
        if (const IndexEntry* listed = indexEntries.empty() ? nullptr : indexEntryAt(header))
            hash = ClusterIndex::headerHash(headerBytes(listed->id, listed->sizeBytes).data());
        const auto isOwnCluster = [&](std::int64_t cluster) {
            const auto& pieces = file.pieces();
            for (std::size_t i = 0; i < pieces.size(); ++i) {
                const std::int64_t end = i + 1 < pieces.size()
                                             ? pieces[i].physicalFirst + (pieces[i + 1].logicalFirst - pieces[i].logicalFirst)
                                             : breakPhysical;
                if (cluster >= pieces[i].physicalFirst && cluster < end) return true;
            }
            return false;
        };
        const auto usable = [&](std::int64_t cluster) {
            return cluster >= grid && cluster + clusterBytes <= volumeBytes_ && !isWholeFileCluster(cluster) &&
                   !isOwnCluster(cluster) && (cluster < breakPhysical || cluster >= lastBoundary + clusterBytes);
        };
        const auto holdsHeader = [&](std::int64_t cluster) {
            return index_.firstId(cluster / 512, geometry_.clusterSectors).offsetBytes >= 0;
        };
        std::vector<std::int64_t> confirmed;  // the next fragment's first cluster
        bool openPlace = false;
        const std::vector<std::int64_t> candidates = candidatesAt(offsetBytes, hash, kMostCandidatesPerBreak + 1);
        if (candidates.size() > kMostCandidatesPerBreak) openPlace = true;  // too many to tell apart
        for (const std::int64_t cluster : candidates) {
            if (openPlace) break;
            const std::int64_t fragmentFirst = cluster - spannedClusters * clusterBytes;
            bool fits = usable(cluster);
            for (std::int64_t c = fragmentFirst; fits && c < cluster; c += clusterBytes) fits = usable(c) && !holdsHeader(c);
            if (!fits || !confirms(cluster, offsetBytes, header)) continue;
            const std::int64_t before = fragmentFirst - clusterBytes;
            if (breakPhysical > firstBoundary && usable(before) && !holdsHeader(before)) openPlace = true;
            confirmed.push_back(fragmentFirst);
            if (confirmed.size() > 1) break;
        }
        if (neverClosed && confirmed.empty()) break;  // nothing continues: the recording ended here
        if (confirmed.size() != 1 || openPlace || file.pieces().size() >= kMostFragments) {
            stoppedAt = breakByte;
            break;
        }
        file.join(breakByte, confirmed.front());
    }

    // The file's tail after its movi list: the index, which must name every chunk found.
    if (!stoppedAt && !neverClosed && fileEndByte > moviEndByte) {
        const auto indexHeader = file.at(moviEndByte, kChunkHeaderBytes);
        if (!indexHeader || fourAt(*indexHeader, 0) != kIndexId) {
            stoppedAt = moviEndByte;
        } else {
            if (!indexLookedFor) findIndex();
            const std::int64_t entriesFirst = moviEndByte + kChunkHeaderBytes;
            const std::int64_t size = fourAt(*indexHeader, 4);
            const auto body = file.at(entriesFirst, static_cast<std::size_t>(std::min(size, kMostIndexBytes)));
            if (!body || size > kMostIndexBytes) stoppedAt = moviEndByte;
            for (std::size_t e = 0; body && !stoppedAt && e + kIndexEntryBytes <= body->size(); e += kIndexEntryBytes) {
                // Offsets as the file's index counts them: from the "movi" type (most writers)
                // or from the file's first byte, as its first entry tells.
                if (e == 0 && !firstChunks.empty()) indexBase = firstChunks[0].headerByte - fourAt(*body, 8);
                else if (e == 0) indexBase = moviByte + kChunkHeaderBytes;
                const std::int64_t headerByte = indexBase + fourAt(*body, e + 8);
                const auto walked = std::lower_bound(walkedChunks.begin(), walkedChunks.end(), headerByte,
                                                     [](const IndexEntry& c, std::int64_t b) { return c.headerByte < b; });
                const bool found = walked != walkedChunks.end() && walked->headerByte == headerByte;
                if (!found || walked->id != fourAt(*body, e) || walked->sizeBytes != fourAt(*body, e + 12)) {
                    // The index, or the chunk it names, is not the file's own from here on.
                    const std::int64_t entryPhysical = file.physical(entriesFirst + static_cast<std::int64_t>(e));
                    const std::int64_t grid = geometry_.gridOffsetSectors * 512;
                    const std::int64_t boundary =
                        entryPhysical - ((entryPhysical - grid) % clusterBytes + clusterBytes) % clusterBytes;
                    stoppedAt = std::max(file.lastPiece().logicalFirst,
                                         entriesFirst + static_cast<std::int64_t>(e) - (entryPhysical - boundary));
                }
            }
        }
    }

    // The sectors of the file, piece by piece: the last reaches as far as a walk of a file in
    // one piece would measure it, up to the size field after its last byte.
    const std::int64_t endByte = stoppedAt ? std::max(*stoppedAt, kListHeaderBytes)
                                 : neverClosed ? header
                                               : fileEndByte;
    const bool joined = file.pieces().size() > 1;
    if (!joined && !stoppedAt) return result;  // nothing breaks: the scan's verdict stands
    std::int64_t lengthSectors = entry.lengthSectors;
    // A file that stops at a break ends there; a whole one reaches, as a walk of a file in one
    // piece measures it, to the sector of the size field after its last byte.
    if (joined) lengthSectors = stoppedAt ? (endByte + 511) / 512 : walkLengthSectors(entry.startSector, endByte + 4, 0);
    std::vector<SectorRange> extents;
    std::int64_t sectorsLeft = lengthSectors;
    const auto& pieces = file.pieces();
    for (std::size_t i = 0; i < pieces.size() && sectorsLeft > 0; ++i) {
        const std::int64_t pieceSectors =
            i + 1 < pieces.size() ? (pieces[i + 1].logicalFirst - pieces[i].logicalFirst) / 512 : sectorsLeft;
        const std::int64_t first = pieces[i].physicalFirst / 512;
        const std::int64_t count = std::min({pieceSectors, sectorsLeft, volumeBytes_ / 512 - first});
        if (count <= 0) break;
        extents.push_back({first, count});
        sectorsLeft -= count;
    }
    result.extents = joined ? extents : result.extents;

    EntryVerdict verdict = entry.verdict;
    verdict.frames = frames;
    if (stoppedAt) {
        verdict.state = EntryState::damaged;
        verdict.damagedAtByte = *stoppedAt;
    } else {
        verdict.state = neverClosed ? EntryState::unfinalised : EntryState::complete;
        verdict.damagedAtByte.reset();
    }
    result.verdict = verdict;
    result.changed = joined || !(verdict == entry.verdict);
    return result;
}

}  // namespace vantrel
