#include "carve/Reassembly.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <deque>
#include <optional>
#include <set>
#include <thread>
#include <tuple>

#include "carve/AviRules.h"
#include "carve/JpegScanDecoder.h"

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
// Clusters past its first that a candidate's run is followed to tell it from another that
// fits as well: a wrong cluster whose headers match the index by chance (a sound chunk of the
// same size at the same offset) stops matching within a cluster or two.
constexpr std::int64_t kClustersToTellRunsApart = 8;
// Walks taken up again after a file left at a break was woken by another's claim, at most
// this many a file: a bound for a crafted volume, far above what a card's files need.
constexpr std::size_t kMostRetriesPerFile = 64;
// Memory the walks kept for later may hold at once.
constexpr std::size_t kMostSavedWalkBytes = 64u << 20;
// A first round spread over threads: at most this many files (each rebuild is given the claims
// of the files before it, a copy), and this many passes before the files still unsettled are
// rebuilt in turn.
constexpr std::size_t kMostSpreadFiles = 4096;
constexpr int kMostSpreadPasses = 4;
// Claims copied for the rebuilds of one pass, at most: past it the rest is left to the round in
// turn (a crafted volume of many files, each claiming much).
constexpr std::size_t kMostSpreadClaimCopies = 64u << 20;
// Placing a motion-JPEG frame's clusters that hold no header: frames longer than this, or with
// more such clusters in a row, are not decoded for it (a bound for a crafted volume).
constexpr std::int64_t kMostFrameBytesToDecode = 16ll << 20;
constexpr std::int64_t kMostGapClusters = 16;
// Clusters looked at on either side of the break, nearest first, for each of them.
constexpr std::int64_t kGapWindowClusters = 64;
// Chains of clusters that decode on at once: more, and the gap is too open to tell.
constexpr std::size_t kMostOpenChains = 8;
// A candidate is decoded on this much of it first: a wrong one breaks within a few hundred bytes.
constexpr std::size_t kFirstDecodeBytes = 4096;
// Bytes a break may decode of its candidates, in clusters: the right chain decodes a cluster at
// each step and wrong candidates a few hundred bytes each, so a card's break needs a few;
// candidates that all decode on (a crafted volume) stop there, the break left open.
constexpr std::int64_t kMostDecodedClustersPerBreak = 24;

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

// Any id a writer puts at a chunk header's place in or after a movi list.
bool looksLikeHeader(std::span<const std::uint8_t> header) {
    const std::uint32_t id = le32(header.data());
    return isMoviChunkId(header.data()) || isStreamOrIndexChunkId(header.data()) || id == kIndexId || id == kRiffId;
}

// A compressed frame's id ("NNdc"): a motion-JPEG stream's frames.
bool isJpegFrameId(const std::uint8_t* id) {
    return isDecimalDigit(id[0]) && isDecimalDigit(id[1]) && id[2] == 'd' && id[3] == 'c';
}

// A stream chunk's id: what an index lists.
bool isIndexedId(std::uint32_t id) {
    std::uint8_t bytes[4];
    std::memcpy(bytes, &id, 4);
    return isStreamOrIndexChunkId(bytes) && bytes[0] != 'i';
}

std::array<std::uint8_t, 8> headerBytes(std::uint32_t id, std::uint32_t sizeBytes) {
    std::array<std::uint8_t, 8> header{};
    for (int i = 0; i < 4; ++i) {
        header[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(id >> (8 * i));
        header[static_cast<std::size_t>(4 + i)] = static_cast<std::uint8_t>(sizeBytes >> (8 * i));
    }
    return header;
}

// The ranges of the volume a rebuilt file claims past its byte claimedBytes (which moves on):
// all of a file made whole, the bytes before the break's first possible place of one left at a
// break (certainBytes), nothing of one left as it was.
std::vector<std::pair<std::int64_t, std::int64_t>> claimsOf(const Reassembled& rebuilt, std::int64_t certainBytes,
                                                             std::int64_t& claimedBytes) {
    std::vector<std::pair<std::int64_t, std::int64_t>> claims;
    const bool left = rebuilt.verdict.state == EntryState::damaged;
    if (rebuilt.extents.size() < 2 && !left) return claims;
    const std::int64_t upTo = left ? std::max<std::int64_t>(certainBytes, 0) : INT64_MAX;
    std::int64_t logical = 0;
    for (const SectorRange& extent : rebuilt.extents) {
        const std::int64_t from = std::max(logical, claimedBytes);
        const std::int64_t to = std::min(logical + extent.sectorCount * 512, upTo);
        if (from < to) {
            claims.push_back({extent.firstSector * 512 + (from - logical), extent.firstSector * 512 + (to - logical)});
            claimedBytes = to;
        }
        logical += extent.sectorCount * 512;
    }
    return claims;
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
    // count bytes from logical on, one read a piece: a frame's bytes, too many for the cache.
    std::optional<std::vector<std::uint8_t>> range(std::int64_t logical, std::size_t count) {
        std::vector<std::uint8_t> out;
        out.reserve(count);
        while (out.size() < count) {
            const std::int64_t from = logical + static_cast<std::int64_t>(out.size());
            auto next = std::upper_bound(pieces_.begin(), pieces_.end(), from,
                                         [](std::int64_t l, const Piece& p) { return l < p.logicalFirst; });
            const Piece& piece = *(next - 1);
            std::size_t part = count - out.size();
            if (next != pieces_.end()) part = std::min(part, static_cast<std::size_t>(next->logicalFirst - from));
            const std::vector<std::uint8_t> bytes = owner_.readBytes(piece.physicalFirst + (from - piece.logicalFirst), part);
            if (bytes.size() < part) return std::nullopt;
            out.insert(out.end(), bytes.begin(), bytes.end());
        }
        return out;
    }
    void join(std::int64_t logicalFirst, std::int64_t physicalFirst) { pieces_.push_back({logicalFirst, physicalFirst}); }
    void restore(std::vector<Piece> pieces) { pieces_ = std::move(pieces); }

    // count bytes of the file from logical on, each read where its piece puts it: a chunk
    // header or an index entry may straddle a break.
    std::optional<std::vector<std::uint8_t>> at(std::int64_t logical, std::size_t count) {
        std::vector<std::uint8_t> out(count);
        for (std::size_t done = 0; done < count;) {
            const std::int64_t from = logical + static_cast<std::int64_t>(done);
            auto next = std::upper_bound(pieces_.begin(), pieces_.end(), from,
                                         [](std::int64_t l, const Piece& p) { return l < p.logicalFirst; });
            const Piece& piece = *(next - 1);
            std::size_t part = count - done;
            if (next != pieces_.end())
                part = std::min(part, static_cast<std::size_t>(next->logicalFirst - from));
            const std::int64_t physicalByte = piece.physicalFirst + (from - piece.logicalFirst);
            if (!owner_.readCached(physicalByte, std::span(out).subspan(done, part))) return std::nullopt;
            done += part;
        }
        return out;
    }
    // Where piece i ends on the volume (the last: nowhere yet, INT64_MAX).
    std::int64_t physicalEnd(std::size_t i) const {
        return i + 1 < pieces_.size() ? pieces_[i].physicalFirst + (pieces_[i + 1].logicalFirst - pieces_[i].logicalFirst)
                                      : INT64_MAX;
    }

private:
    Reassembler& owner_;
    std::vector<Piece> pieces_;
};

// Where a file's walk stopped at a break its bytes did not settle, to go on from there once
// other files have claimed their clusters.
struct Reassembler::SavedWalk {
    std::vector<FileBytes::Piece> pieces;
    std::vector<std::uint32_t> streamIds;
    std::vector<IndexEntry> firstChunks;
    std::vector<IndexEntry> indexEntries;
    std::int64_t indexPhysical = -1;
    bool indexWhole = false;
    std::vector<std::pair<std::int64_t, std::int64_t>> indexPieces;
    bool indexLookedFor = false;
    std::vector<IndexEntry> walkedChunks;
    std::vector<std::int64_t> chainHeaders;
    std::int64_t frames = 0;
    std::int64_t lastHeaderByte = -1;
    std::int64_t header = 0;
    std::int64_t certainBytes = 0;  // the file's bytes before the break's first possible place
    // Clusters whose claim by another file may settle the break: those as found after it, and
    // those around each candidate that fits.
    std::vector<std::int64_t> blockers;
    std::size_t bytes = 0;  // of memory it holds, about
};

Reassembler::~Reassembler() = default;

Reassembler::Reassembler(const ClusterGeometry& geometry, const ClusterIndex& index, std::int64_t volumeBytes,
                         VolumeByteReader read, std::vector<std::pair<std::int64_t, std::int64_t>> wholeFiles)
    : geometry_(geometry), index_(index), volumeBytes_(volumeBytes), read_(std::move(read)),
      wholeFiles_(std::move(wholeFiles)) {
    std::sort(wholeFiles_.begin(), wholeFiles_.end());
    auto table = std::make_shared<std::vector<std::uint64_t>>();
    byFirstId_ = table;
    if (!index_.servesGrid(geometry_)) return;
    const std::int64_t clusterSectors = geometry_.clusterSectors;
    const std::int64_t volumeSectors = volumeBytes_ / 512;
    for (std::int64_t first = geometry_.gridOffsetSectors, n = 0; first + clusterSectors <= volumeSectors;
         first += clusterSectors, ++n) {
        const ClusterIndex::FirstId id = index_.firstId(first, clusterSectors);
        if (id.offsetBytes < 0 || n >= (std::int64_t{1} << 32)) continue;
        table->push_back(static_cast<std::uint64_t>(id.offsetBytes) << 37 |
                         static_cast<std::uint64_t>(id.headerHash) << 32 | static_cast<std::uint64_t>(n));
    }
    std::sort(table->begin(), table->end());
}

Reassembler::Reassembler(const Reassembler& shared, VolumeByteReader read)
    : geometry_(shared.geometry_), index_(shared.index_), volumeBytes_(shared.volumeBytes_), read_(std::move(read)),
      entryStartBytes_(shared.entryStartBytes_), byFirstId_(shared.byFirstId_), keepWalks_(true) {}

void Reassembler::spreadFirstRound(std::size_t threadCount, std::function<VolumeByteReader()> makeReader,
                                   std::function<void()> onHelperThread) {
    helperThreads_ = makeReader ? threadCount : 0;
    makeHelperReader_ = std::move(makeReader);
    onHelperThread_ = std::move(onHelperThread);
}

std::size_t Reassembler::memoryBytes() const {
    return byFirstId_->capacity() * sizeof(std::uint64_t) + wholeFiles_.capacity() * sizeof(wholeFiles_[0]) +
           entryStartBytes_.capacity() * sizeof(std::int64_t);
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
        for (auto it = std::lower_bound(byFirstId_->begin(), byFirstId_->end(), from);
             it != byFirstId_->end() && *it < to && clusters.size() < mostCount; ++it) {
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

void Reassembler::addEntryStarts(const std::vector<std::int64_t>& startSectors) {
    for (const std::int64_t sector : startSectors) entryStartBytes_.push_back(sector * 512);
    std::sort(entryStartBytes_.begin(), entryStartBytes_.end());
    entryStartBytes_.erase(std::unique(entryStartBytes_.begin(), entryStartBytes_.end()), entryStartBytes_.end());
}

bool Reassembler::holdsEntryStart(std::int64_t clusterFirstByte) const {
    auto it = std::lower_bound(entryStartBytes_.begin(), entryStartBytes_.end(), clusterFirstByte);
    return it != entryStartBytes_.end() && *it < clusterFirstByte + geometry_.clusterBytes();
}

bool Reassembler::isWholeFileCluster(std::int64_t clusterFirstByte) const {
    const std::int64_t clusterEnd = clusterFirstByte + geometry_.clusterBytes();
    auto it = std::upper_bound(wholeFiles_.begin(), wholeFiles_.end(), std::make_pair(clusterFirstByte, INT64_MAX));
    // A range that begins at or before the cluster may reach into it; so may the one after.
    if (it != wholeFiles_.begin() && std::prev(it)->second > clusterFirstByte) return true;
    return it != wholeFiles_.end() && it->first < clusterEnd;
}

namespace {

// The entries of a file's index read so far, and what the next one must be: an index lists
// the stream chunks in file order, so each entry's chunk begins where the one before ends or,
// past a chunk the index leaves out, further on.
struct IndexReader {
    std::vector<std::uint8_t> carry;  // the first bytes of an entry cut by a cluster's end
    std::int64_t nextOffset = -1;     // where the next entry's chunk may begin, in index terms
    std::int64_t base = 0;            // what the offsets count from
    std::int64_t limitByte = 0;       // the movi list's end: no chunk reaches past it

    // Takes the bytes that follow; false when an entry in them is not the file's next one.
    // exactFirst: the first entry must name the chunk right after the one before it (the
    // bytes come from a cluster the index jumps to, not the one that follows on the volume).
    bool feed(std::span<const std::uint8_t> bytes, bool exactFirst, std::vector<IndexEntry>* into) {
        std::size_t at = 0;
        bool first = true;
        std::array<std::uint8_t, kIndexEntryBytes> entry{};
        while (at < bytes.size()) {
            const std::size_t wanted = kIndexEntryBytes - carry.size();
            if (bytes.size() - at < wanted) {
                carry.insert(carry.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end());
                break;
            }
            std::copy(carry.begin(), carry.end(), entry.begin());
            std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                      bytes.begin() + static_cast<std::ptrdiff_t>(at + wanted), entry.begin() + carry.size());
            at += wanted;
            carry.clear();
            const std::uint32_t id = le32(entry.data());
            // Record lists and padding are listed by some writers; they say nothing of chunks.
            if (id == kListId || id == fourCc("rec ") || id == kJunkId) continue;
            const std::int64_t offset = le32(entry.data() + 8);
            const std::int64_t size = le32(entry.data() + 12);
            if (!isIndexedId(id)) return false;
            if (nextOffset >= 0 && (offset < nextOffset || (first && exactFirst && offset != nextOffset))) return false;
            if (base + offset + kChunkHeaderBytes + size > limitByte) return false;
            first = false;
            nextOffset = offset + kChunkHeaderBytes + size + size % 2;
            if (into) into->push_back({base + offset, id, static_cast<std::uint32_t>(size)});
        }
        return true;
    }
};

}  // namespace

// What a break inside a long motion-JPEG frame leaves open: the frame's bytes up to the break,
// the clusters holding no header that follow it in the file (gapClusters), and the candidates
// for the cluster after them, which the index pins and whose chunk walk goes on from the
// frame's next header.
struct Reassembler::FrameGap {
    std::vector<std::uint8_t> head;  // the frame's bytes from its start marker to the break
    std::int64_t frameBytes = 0;     // the frame's length, as its chunk header gives it
    std::int64_t gapClusters = 0;
    std::int64_t nearByte = 0;  // the volume's byte where the file's own bytes stop
    std::vector<std::int64_t> pinned;
    std::function<bool(std::int64_t)> mayHold;  // a cluster free to be one of the gap's
};

struct Reassembler::FramePlacement {
    bool decodable = false;  // the frame's codes could be followed up to the break
    std::vector<std::int64_t> clusters;  // the gap's clusters in file order, then the pinned one; empty: none
    std::vector<std::int64_t> decodedThrough;  // clusters some chain decoded through: their claim may settle it
};

// The frame's coded data runs on across the gap: each cluster near the break that may be the
// gap's next is decoded on from where the frame's codes stopped, and a wrong one breaks (an
// unused code, a block of more than 64 coefficients, a DC value no picture has, a marker).
// Chains that decode through the gap are decoded on into each pinned cluster, and one passes
// only when the frame's last MCU and its end marker fall exactly at the frame's end. Placed
// only when exactly one chain passes: two (a copy of a cluster, a frame decoding alike) or
// none leave the file at its break. The work is bounded: a window of clusters, a few chains,
// a budget of candidates decoded, and each decoding linear in the bytes it is given.
Reassembler::FramePlacement Reassembler::placeFrameClusters(const FrameGap& gap) {
    FramePlacement placement;
    const std::int64_t clusterBytes = geometry_.clusterBytes();
    const auto headBytes = static_cast<std::int64_t>(gap.head.size());
    if (gap.gapClusters < 0 || gap.gapClusters > kMostGapClusters || gap.frameBytes > kMostFrameBytesToDecode ||
        headBytes >= gap.frameBytes || gap.pinned.empty())
        return placement;
    struct Chain {
        // The frame's header as its bytes so far say (none yet where the break cuts it: each
        // candidate then completes it), and the decoding of its codes.
        std::shared_ptr<const JpegScanLayout> layout;
        std::optional<JpegScanDecoder> decoder;
        std::vector<std::uint8_t> carry;  // the frame's bytes before the next cluster not yet decoded
        std::vector<std::int64_t> clusters;
        bool ended = false;
    };
    Chain start;
    if (std::optional<JpegScanLayout> layout = readJpegScanLayout(gap.head)) {
        start.layout = std::make_shared<const JpegScanLayout>(std::move(*layout));
        start.decoder.emplace(*start.layout);
        if (start.decoder->decode(gap.head, 0, false) != JpegScanDecoder::Outcome::needsMore) return placement;
        start.carry.assign(gap.head.begin() + start.decoder->nextByte(), gap.head.end());
        placement.decodable = true;
    } else if (headBytes <= static_cast<std::int64_t>(kFirstDecodeBytes) && gap.head.size() >= 2 && gap.head[0] == 0xFF &&
               gap.head[1] == 0xD8) {
        // The frame's header runs on into the next cluster, which completes it. Such a break
        // is the decoding's to settle too: the clusters there hold no header either way.
        start.carry = gap.head;
        placement.decodable = true;
    } else {
        return placement;
    }
    std::size_t budget = 4 * kMostCandidatesPerBreak;
    std::int64_t bytesLeft = kMostDecodedClustersPerBreak * clusterBytes;
    // The chain decoded on over the frame's bytes [windowFirst, windowFirst + count), the first
    // count bytes of cluster; false when they break it, or the frame does not end where it must.
    const auto decodeInto = [&](Chain& chain, std::int64_t cluster, std::int64_t windowFirst, std::int64_t count,
                                bool codedDataAlone) {
        ++candidatesTried_;
        const bool last = windowFirst + count >= gap.frameBytes;
        const std::int64_t bytesFirst = windowFirst - static_cast<std::int64_t>(chain.carry.size());
        std::vector<std::uint8_t> bytes = chain.carry;
        // Read in steps: most wrong candidates break within their first sector.
        JpegScanDecoder::Outcome outcome = JpegScanDecoder::Outcome::needsMore;
        std::size_t done = 0;
        while (done < static_cast<std::size_t>(count) && outcome == JpegScanDecoder::Outcome::needsMore) {
            const std::size_t upTo = std::min(static_cast<std::size_t>(count), done == 0 ? kFirstDecodeBytes / 8
                                                                             : done < kFirstDecodeBytes ? kFirstDecodeBytes
                                                                                                        : static_cast<std::size_t>(count));
            if ((bytesLeft -= static_cast<std::int64_t>(upTo - done)) < 0) return false;
            const std::vector<std::uint8_t> part = readBytes(cluster + static_cast<std::int64_t>(done), upTo - done);
            if (part.size() < upTo - done) return false;
            bytes.insert(bytes.end(), part.begin(), part.end());
            // A cluster of coded data holds stuffed FF 00 pairs every few hundred bytes; zeros
            // decode as valid short codes, and are let go here.
            if (codedDataAlone && upTo == kFirstDecodeBytes) {
                bool stuffed = false;
                for (auto it = bytes.end() - static_cast<std::ptrdiff_t>(upTo); it + 1 < bytes.end() && !stuffed; ++it)
                    stuffed = it[0] == 0xFF && it[1] == 0x00;
                if (!stuffed) return false;
            }
            done = upTo;
            if (!chain.layout) {
                std::optional<JpegScanLayout> layout = readJpegScanLayout(bytes);
                if (!layout) {
                    if (done < kFirstDecodeBytes && done < static_cast<std::size_t>(count)) continue;  // the header may go on
                    return false;
                }
                chain.layout = std::make_shared<const JpegScanLayout>(std::move(*layout));
                chain.decoder.emplace(*chain.layout);
            }
            outcome = chain.decoder->decode(bytes, bytesFirst, last && done == static_cast<std::size_t>(count));
        }
        if (outcome == JpegScanDecoder::Outcome::broken) return false;
        if (outcome == JpegScanDecoder::Outcome::ended) {
            // The end marker ends the frame's chunk, or only fill (zeros, FF) follows it there.
            chain.ended = true;
            if (!last) return false;
            const std::vector<std::uint8_t> rest = readBytes(cluster + static_cast<std::int64_t>(done), static_cast<std::size_t>(count) - done);
            if (rest.size() < static_cast<std::size_t>(count) - done) return false;
            bytes.insert(bytes.end(), rest.begin(), rest.end());
            const std::int64_t end = chain.decoder->endByte();
            return last && end <= gap.frameBytes &&
                   std::all_of(bytes.begin() + (end - bytesFirst), bytes.end(),
                               [](std::uint8_t b) { return b == 0x00 || b == 0xFF; });
        }
        chain.carry.assign(bytes.begin() + (chain.decoder->nextByte() - bytesFirst), bytes.end());
        return !last;
    };
    std::vector<Chain> chains{start};
    for (std::int64_t level = 0; level < gap.gapClusters; ++level) {
        const std::int64_t windowFirst = headBytes + level * clusterBytes;
        const std::int64_t count = std::min(clusterBytes, gap.frameBytes - windowFirst);
        if (count <= 0) return placement;
        std::vector<Chain> next;
        for (const Chain& chain : chains) {
            // The clusters right before each pinned one first (the gap stored with it), then the
            // nearest, forward and back, from where the chain's last cluster ends.
            std::vector<std::int64_t> order;
            for (const std::int64_t pinned : gap.pinned) order.push_back(pinned - (gap.gapClusters - level) * clusterBytes);
            const std::int64_t centre = chain.clusters.empty() ? gap.nearByte : chain.clusters.back() + clusterBytes;
            for (std::int64_t step = 0; step < 2 * kGapWindowClusters; ++step)
                order.push_back(centre + (step % 2 == 0 ? step / 2 : -(step + 1) / 2) * clusterBytes);
            std::size_t tried = 0;  // at most a break's bound of candidates, the nearest
            for (std::size_t o = 0; o < order.size() && tried < kMostCandidatesPerBreak; ++o) {
                const std::int64_t cluster = order[o];
                if (!gap.mayHold(cluster) || std::find(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(o), cluster) != order.begin() + static_cast<std::ptrdiff_t>(o) ||
                    std::find(chain.clusters.begin(), chain.clusters.end(), cluster) != chain.clusters.end())
                    continue;
                if (budget == 0) return placement;
                --budget;
                ++tried;
                Chain trial = chain;
                const bool decoded = decodeInto(trial, cluster, windowFirst, count, true);
                if (bytesLeft < 0) return placement;  // too open to tell within the work a break may take
                if (!decoded) continue;
                trial.clusters.push_back(cluster);
                placement.decodedThrough.push_back(cluster);
                next.push_back(std::move(trial));
                if (next.size() > kMostOpenChains) return placement;
            }
        }
        chains = std::move(next);
        if (chains.empty()) return placement;
    }
    // The pinned cluster holds the frame's last bytes, up to its end marker.
    const std::int64_t pinnedFirst = headBytes + gap.gapClusters * clusterBytes;
    int passed = 0;
    std::vector<std::int64_t> placed;
    for (const Chain& chain : chains) {
        for (const std::int64_t cluster : gap.pinned) {
            if (std::find(chain.clusters.begin(), chain.clusters.end(), cluster) != chain.clusters.end()) continue;
            Chain trial = chain;
            const bool passes = pinnedFirst >= gap.frameBytes
                                    ? trial.ended
                                    : !trial.ended && decodeInto(trial, cluster, pinnedFirst, gap.frameBytes - pinnedFirst, false);
            if (bytesLeft < 0) return placement;
            if (!passes) continue;
            ++passed;
            placed = chain.clusters;
            placed.push_back(cluster);
        }
    }
    if (passed == 1) placement.clusters = std::move(placed);
    return placement;
}

// What a helper found for one entry: its rebuild, the walk it kept where the file stopped at a
// break, and what it cost.
struct Reassembler::HelperRebuild {
    Reassembled rebuilt;
    std::unique_ptr<SavedWalk> walk;
    std::int64_t bytesRead = 0;
    std::int64_t candidatesTried = 0;
    bool settled = false;  // the rebuild the round in turn makes
};

void Reassembler::rebuildOnHelpers(const std::vector<ReassemblyEntry>& entries, const std::vector<std::size_t>& which,
                                   const std::function<Claims(std::size_t)>& claimsFor,
                                   std::vector<HelperRebuild>& into) {
    // Each file on the same helper in every pass (its thread by its place in the list), where
    // the sectors its rebuild read before are still kept.
    if (helpers_.empty())
        for (std::size_t t = 0; t < helperThreads_; ++t) helpers_.push_back(nullptr);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < helpers_.size(); ++t)
        threads.emplace_back([&, t] {
            if (onHelperThread_) onHelperThread_();
            if (!helpers_[t]) helpers_[t] = std::unique_ptr<Reassembler>(new Reassembler(*this, makeHelperReader_()));
            Reassembler& helper = *helpers_[t];
            for (const std::size_t i : which) {
                if (i % helpers_.size() != t) continue;
                HelperRebuild& one = into[i];
                helper.wholeFiles_ = claimsFor(i);
                // Each walk alone against the budget: the round in turn sums those it takes.
                helper.saved_.clear();
                helper.savedBytes_ = 0;
                const std::int64_t bytesBefore = helper.bytesRead_;
                const std::int64_t candidatesBefore = helper.candidatesTried_;
                one.rebuilt = helper.rebuild(entries[i]);
                one.walk.reset();
                if (const auto saved = helper.saved_.find(entries[i].startSector); saved != helper.saved_.end())
                    one.walk = std::move(saved->second);
                one.bytesRead = helper.bytesRead_ - bytesBefore;
                one.candidatesTried = helper.candidatesTried_ - candidatesBefore;
            }
        });
    for (std::thread& thread : threads) thread.join();
}

// The first round on one thread rebuilds the files in turn, each against the claims of those
// before it. Spread, every file is rebuilt at once against the claims the others made in the
// pass before (none in the first), and again wherever a file before it claims otherwise than
// when it was rebuilt; once no file before any changes its claims, every rebuild is the one
// the round in turn makes (by induction over the files in order). Files still unsettled after
// a few passes are left to the round in turn.
std::optional<std::vector<Reassembler::HelperRebuild>> Reassembler::spreadRound(
    const std::vector<ReassemblyEntry>& entries) {
    const std::size_t n = entries.size();
    if (helperThreads_ == 0 || n < 2 || n > kMostSpreadFiles) return std::nullopt;
    // A second entry of one start resumes the first one's walk in turn: not spread.
    std::set<std::int64_t> starts;
    for (const ReassemblyEntry& entry : entries)
        if (!starts.insert(entry.startSector).second) return std::nullopt;

    std::vector<HelperRebuild> spread(n);
    std::vector<int> rebuiltIn(n, -1);  // the pass that made each rebuild
    std::vector<int> changedIn(n, -1);  // the last pass after which its claims changed
    std::vector<Claims> claimsMade(n);
    const Claims& before = wholeFiles_;
    for (int pass = 0; pass < kMostSpreadPasses; ++pass) {
        std::vector<std::size_t> which;
        int changedBefore = -1;
        for (std::size_t i = 0; i < n; ++i) {
            if (rebuiltIn[i] < 0 || changedBefore >= rebuiltIn[i]) which.push_back(i);
            changedBefore = std::max(changedBefore, changedIn[i]);
        }
        if (which.empty()) break;
        // Each is rebuilt against the claims before the round and those of the files before
        // it, as the last pass left them (read only while the helpers work).
        std::size_t claimCount = before.size();
        for (const Claims& claims : claimsMade) claimCount += claims.size();
        if (claimCount * which.size() > kMostSpreadClaimCopies) break;
        rebuildOnHelpers(entries, which, [&](std::size_t i) {
            Claims claims = before;
            for (std::size_t j = 0; j < i; ++j) claims.insert(claims.end(), claimsMade[j].begin(), claimsMade[j].end());
            std::sort(claims.begin(), claims.end());
            return claims;
        }, spread);
        for (const std::size_t i : which) rebuiltIn[i] = pass;
        // Each file's claims as the round in turn would make them, the walks' budget summed in
        // order as it sums them.
        std::size_t savedBytes = 0;
        for (std::size_t i = 0; i < n; ++i) {
            std::int64_t certainBytes = -1;
            if (spread[i].walk && savedBytes + spread[i].walk->bytes <= kMostSavedWalkBytes) {
                savedBytes += spread[i].walk->bytes;
                certainBytes = spread[i].walk->certainBytes;
            }
            std::int64_t claimedBytes = 0;
            Claims claims = claimsOf(spread[i].rebuilt, certainBytes, claimedBytes);
            if (claims != claimsMade[i]) {
                claimsMade[i] = std::move(claims);
                changedIn[i] = pass;
            }
        }
    }
    int changedBefore = -1;
    for (std::size_t i = 0; i < n; ++i) {
        spread[i].settled = rebuiltIn[i] >= 0 && changedBefore < rebuiltIn[i];
        changedBefore = std::max(changedBefore, changedIn[i]);
    }
    return spread;
}

std::vector<Reassembled> Reassembler::rebuildAll(
    const std::vector<ReassemblyEntry>& entries,
    const std::function<void(std::size_t entry, const Reassembled& rebuilt)>& rebuiltFinal) {
    std::vector<Reassembled> results;
    results.reserve(entries.size());
    std::vector<std::int64_t> starts;
    for (const ReassemblyEntry& entry : entries) starts.push_back(entry.startSector);
    addEntryStarts(starts);
    keepWalks_ = true;
    // A file left at a break waits on the clusters whose claim may settle it; a claim wakes
    // the files waiting on its clusters, and each walk goes on from where it stopped. Every
    // cluster wakes its waiters once, so the work stays linear in the clusters and files.
    std::multimap<std::int64_t, std::size_t> waiting;
    std::deque<std::size_t> woken;
    std::vector<char> isWoken(entries.size(), 0);
    // The file's bytes claimed so far: a whole file claims all of its clusters, a file left at
    // a break those before the break's first possible place (its own for certain).
    std::vector<std::int64_t> claimedBytes(entries.size(), 0);
    const auto claimRange = [&](std::pair<std::int64_t, std::int64_t> range) {
        wholeFiles_.insert(std::upper_bound(wholeFiles_.begin(), wholeFiles_.end(), range), range);
        for (auto it = waiting.lower_bound(range.first); it != waiting.end() && it->first < range.second;) {
            if (!isWoken[it->second]) {
                isWoken[it->second] = 1;
                woken.push_back(it->second);
            }
            it = waiting.erase(it);
        }
    };
    const auto settle = [&](std::size_t i) {
        const Reassembled& rebuilt = results[i];
        const bool left = rebuilt.verdict.state == EntryState::damaged;
        if (rebuilt.extents.size() < 2 && !left) return;
        for (const auto& range : claimsOf(rebuilt, certainBytes_, claimedBytes[i])) claimRange(range);
        if (const auto saved = saved_.find(entries[i].startSector); left && saved != saved_.end())
            for (const std::int64_t cluster : saved->second->blockers) waiting.insert({cluster, i});
        // Only a file left at a break is tried again.
        if (!left && rebuiltFinal) rebuiltFinal(i, rebuilt);
    };
    // The first round's rebuilds worked out on the helpers where there are any (each as it
    // comes out in turn, see spreadRound); those it could not settle are rebuilt here in turn,
    // and every file after the first of them as well.
    std::optional<std::vector<HelperRebuild>> spread = spreadRound(entries);
    bool inTurn = !spread;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        inTurn = inTurn || !(*spread)[i].settled;
        if (inTurn) {
            results.push_back(rebuild(entries[i]));
        } else {
            HelperRebuild& helped = (*spread)[i];
            results.push_back(std::move(helped.rebuilt));
            bytesRead_ += helped.bytesRead;
            candidatesTried_ += helped.candidatesTried;
            // The walk kept as the round in turn keeps it: within the budget, in order.
            certainBytes_ = -1;
            if (helped.walk && savedBytes_ + helped.walk->bytes <= kMostSavedWalkBytes) {
                savedBytes_ += helped.walk->bytes;
                certainBytes_ = helped.walk->certainBytes;
                saved_[entries[i].startSector] = std::move(helped.walk);
            }
        }
        settle(i);
    }
    for (std::size_t retries = 0; !woken.empty() && retries < kMostRetriesPerFile * entries.size(); ++retries) {
        const std::size_t i = woken.front();
        woken.pop_front();
        isWoken[i] = 0;
        if (!saved_.count(entries[i].startSector)) continue;
        results[i] = rebuild(entries[i]);
        settle(i);
    }
    saved_.clear();
    savedBytes_ = 0;
    keepWalks_ = false;
    return results;
}

Reassembled Reassembler::rebuild(const ReassemblyEntry& entry) {
    Reassembled result;
    result.extents = {SectorRange{entry.startSector, entry.lengthSectors}};
    result.verdict = entry.verdict;
    const EntryState state = entry.verdict.state;
    if (byFirstId_->empty() || (state != EntryState::damaged && state != EntryState::unfinalised)) return result;

    const std::int64_t fileFirstByte = entry.startSector * 512;
    const std::int64_t clusterBytes = geometry_.clusterBytes();
    const std::int64_t grid = geometry_.gridOffsetSectors * 512;
    // The file begins at a cluster's start: its own cluster boundaries are whole clusters.
    const auto clusterOf = [&](std::int64_t logical) { return logical - logical % clusterBytes; };
    const auto boundaryAtOrBefore = [&](std::int64_t physical) {
        return physical - ((physical - grid) % clusterBytes + clusterBytes) % clusterBytes;
    };
    const auto firstIdIn = [&](std::int64_t cluster) {
        return index_.firstId(cluster / 512, geometry_.clusterSectors).offsetBytes;
    };
    // The pinned cluster of a frame that its codes are to confirm: its first id may stand
    // anywhere before the pinned header (a frame's coded data holds one by chance now and then).
    std::int64_t codedDataBeforePin = -1;
    FileBytes file(*this, fileFirstByte);
    // Whether the file's video is motion JPEG, as its header list names the codec.
    const std::optional<std::string>& codec = entry.verdict.facts.videoCodec;
    const bool framesAreJpeg = codec && codec->size() == 4 && std::equal(codec->begin(), codec->end(), "MJPG", [](char a, char b) {
        return std::toupper(static_cast<unsigned char>(a)) == b;
    });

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
    const bool indexPromised = !neverClosed && fileEndByte > moviEndByte;

    // The chunks of the first fragment, to know the ids the file uses and to tell its index.
    std::vector<std::uint32_t> streamIds;
    std::vector<IndexEntry> firstChunks;

    // The file's own index: found where an "idx1" id was seen whose first entries name the
    // first chunks of this file's movi list, and read on across its own breaks.
    std::vector<IndexEntry> indexEntries;
    std::int64_t indexPhysical = -1;  // where its header stands
    bool indexWhole = false;
    // (the index's byte from its header on, physical byte) where each of its pieces begins
    std::vector<std::pair<std::int64_t, std::int64_t>> indexPieces;
    const auto indexEntryAt = [&](std::int64_t headerByte) -> const IndexEntry* {
        auto it = std::lower_bound(indexEntries.begin(), indexEntries.end(), headerByte,
                                   [](const IndexEntry& e, std::int64_t b) { return e.headerByte < b; });
        return it != indexEntries.end() && it->headerByte == headerByte ? &*it : nullptr;
    };
    // Whether the index read so far says which stream chunk stands at the file's byte.
    const auto indexCovers = [&](std::int64_t headerByte) {
        return !indexEntries.empty() && (indexWhole || headerByte <= indexEntries.back().headerByte) &&
               headerByte >= indexEntries.front().headerByte;
    };
    // The index from its header at sighting on, its offsets counting from base, up to
    // mostBytes of it; its first entry names the file's first chunk.
    const auto readIndexFrom = [&](std::int64_t sighting, std::int64_t base, std::int64_t mostBytes) {
        const std::int64_t sizeBytes =
            std::min({static_cast<std::int64_t>(fourAt(readBytes(sighting, 8), 4)), kMostIndexBytes, mostBytes});
        IndexReader reader;
        reader.base = base;
        reader.limitByte = moviEndByte;
        reader.nextOffset = firstChunks.front().headerByte - base;
        indexEntries.clear();
        indexPieces = {{0, sighting}};
        const std::int64_t endByte = kChunkHeaderBytes + sizeBytes - sizeBytes % kIndexEntryBytes;
        std::int64_t byte = kChunkHeaderBytes;
        std::int64_t physical = sighting + kChunkHeaderBytes;
        while (byte < endByte) {
            const std::int64_t clusterFirst = boundaryAtOrBefore(physical);
            const auto count = static_cast<std::size_t>(std::min(endByte - byte, clusterFirst + clusterBytes - physical));
            std::vector<std::uint8_t> bytes = readBytes(physical, count);
            if (bytes.size() < count) break;
            IndexReader tried = reader;
            if (physical == clusterFirst && !tried.feed(bytes, false, nullptr)) {
                // The index breaks here: the cluster that continues it begins with the rest of
                // the cut entry, its first whole entry's id right after.
                const std::int64_t idOffset = static_cast<std::int64_t>((kIndexEntryBytes - reader.carry.size()) % kIndexEntryBytes);
                std::vector<std::int64_t> confirmed;
                const std::vector<std::int64_t> candidates =
                    candidatesAt(idOffset, ClusterIndex::kUnknownHash, kMostCandidatesPerBreak + 1);
                if (candidates.size() > kMostCandidatesPerBreak) break;  // too many to tell apart
                for (const std::int64_t cluster : candidates) {
                    ++candidatesTried_;
                    if (cluster == clusterFirst || isWholeFileCluster(cluster) || holdsEntryStart(cluster) ||
                        std::any_of(indexPieces.begin(), indexPieces.end(),
                                    [&](const auto& piece) { return boundaryAtOrBefore(piece.second) == cluster; }))
                        continue;
                    IndexReader head = reader;
                    if (!head.feed(readBytes(cluster, std::min<std::size_t>(count, 64)), true, nullptr)) continue;
                    IndexReader whole = reader;
                    if (!whole.feed(readBytes(cluster, count), true, nullptr)) continue;
                    confirmed.push_back(cluster);
                    if (confirmed.size() > 1) break;
                }
                if (confirmed.size() != 1) break;  // the index is known up to here
                physical = confirmed.front();
                indexPieces.push_back({byte, physical});
                bytes = readBytes(physical, count);
            }
            if (!reader.feed(bytes, false, &indexEntries)) break;
            byte += static_cast<std::int64_t>(count);
            physical += static_cast<std::int64_t>(count);
        }
        indexWhole = byte >= endByte;
        indexPhysical = sighting;
        if (!std::is_sorted(indexEntries.begin(), indexEntries.end(),
                            [](const IndexEntry& a, const IndexEntry& b) { return a.headerByte < b.headerByte; }))
            indexEntries.clear();
    };
    bool indexLookedFor = false;
    const auto findIndex = [&]() {
        if (indexLookedFor) return;
        indexLookedFor = true;
        if (!indexPromised || firstChunks.empty() || !index_.sightingsComplete()) return;
        const std::int64_t expectedIndexBytes = fileEndByte - moviEndByte - kChunkHeaderBytes;
        std::optional<std::int64_t> found;
        std::int64_t foundBase = 0;
        for (const std::int64_t sighting : index_.indexSightings()) {
            // Only the entries in the sighting's own cluster: the index may break after it.
            const std::int64_t inCluster = boundaryAtOrBefore(sighting) + clusterBytes - sighting - kChunkHeaderBytes;
            const std::size_t compared = std::min<std::size_t>(
                {firstChunks.size(), kEntriesToRecogniseIndex,
                 static_cast<std::size_t>(std::max<std::int64_t>(inCluster, 0)) / kIndexEntryBytes});
            const std::vector<std::uint8_t> head = readBytes(sighting, kChunkHeaderBytes + compared * kIndexEntryBytes);
            if (head.size() < kChunkHeaderBytes + compared * kIndexEntryBytes) continue;
            const std::int64_t size = fourAt(head, 4);
            if (expectedIndexBytes > 0 && size != expectedIndexBytes) continue;
            if (compared < std::min<std::size_t>(firstChunks.size(), 2)) {
                // The index breaks within its first entries: they are read across the break,
                // with either count of offsets.
                const std::size_t wanted = std::min(firstChunks.size(), kEntriesToRecogniseIndex);
                for (const std::int64_t base : {moviByte + kChunkHeaderBytes, std::int64_t{0}}) {
                    readIndexFrom(sighting, base, static_cast<std::int64_t>(wanted * kIndexEntryBytes));
                    bool matches = indexEntries.size() >= wanted;
                    for (std::size_t i = 0; matches && i < wanted; ++i)
                        matches = indexEntries[i].headerByte == firstChunks[i].headerByte &&
                                  indexEntries[i].id == firstChunks[i].id &&
                                  indexEntries[i].sizeBytes == firstChunks[i].sizeBytes;
                    if (!matches) continue;
                    if (found) {
                        indexEntries.clear();
                        indexPhysical = -1;
                        return;
                    }
                    found = sighting;
                    foundBase = base;
                    break;
                }
                indexEntries.clear();
                indexPhysical = -1;
                continue;
            }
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
        }
        if (found) readIndexFrom(*found, foundBase, kMostIndexBytes);
    };

    // The clusters of the file's pieces so far, the last one up to endOfLast.
    const auto isOwnCluster = [&](std::int64_t cluster, std::int64_t endOfLast) {
        const auto& pieces = file.pieces();
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            const std::int64_t end = i + 1 < pieces.size() ? file.physicalEnd(i) : endOfLast;
            if (cluster >= pieces[i].physicalFirst && cluster < end) return true;
        }
        return false;
    };

    // A walk of the chunk stream over a run of clusters: the fragment whose first cluster
    // firstCluster holds the file's cluster fromByte, walked from the header at the file's
    // byte headerByte (before fromByte when its first bytes, prefix, end the piece before) up
    // to the file's byte endByte. Every header must belong, name a stream of the file and,
    // where the index tells, be the chunk it lists; every cluster must be free to take, and
    // its first header-like id must stand where the walk finds its first header.
    struct RunWalk {
        bool fits = true;
        int headersRead = 0;
        int headersChecked = 0;  // against the index
        int framesChecked = 0;   // of them, frames ("NNdc"): sizes of their own, where sound chunks share one
        bool endsStream = false;  // a recording never closed whose chunks end inside the run
    };
    std::int64_t takenFrom = 0;  // the clusters as found after the break that cannot be its continuation
    std::int64_t takenTo = 0;
    std::int64_t ownEnd = 0;
    const auto usable = [&](std::int64_t cluster) {
        return cluster >= grid && cluster + clusterBytes <= volumeBytes_ && !isWholeFileCluster(cluster) &&
               !holdsEntryStart(cluster) && !isOwnCluster(cluster, ownEnd) && (cluster < takenFrom || cluster >= takenTo);
    };
    // A cluster inside a motion-JPEG frame, past the frame's own header, is entropy-coded data:
    // a 0xFF byte in it is followed by a stuffed 0x00, a restart marker or another 0xFF, and
    // such a pair occurs every few hundred bytes. Random bytes, and zeros a card was never
    // written with, are not; another recording's frame may be.
    const auto holdsJpegData = [&](std::int64_t cluster) {
        const std::vector<std::uint8_t> bytes = readBytes(cluster, static_cast<std::size_t>(clusterBytes));
        if (static_cast<std::int64_t>(bytes.size()) < clusterBytes) return false;
        bool stuffed = false;
        for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
            if (bytes[i] != 0xFF) continue;
            const std::uint8_t next = bytes[i + 1];
            if (next == 0x00) stuffed = true;
            else if (next != 0xFF && (next < 0xD0 || next > 0xD7)) return false;
        }
        return stuffed;
    };
    // Past this much of a frame, its header (tables, start of scan) is over.
    constexpr std::int64_t kJpegHeaderBytes = 2048;
    const auto startsJpegFrame = [](std::span<const std::uint8_t> header, std::span<const std::uint8_t> dataStart) {
        return isVideoChunkId(header.data()) && dataStart.size() >= 2 && dataStart[0] == 0xFF && dataStart[1] == 0xD8;
    };
    // coverFirst: the file's byte where the data of the chunk that covers the run's first
    // clusters begins, and coverJpeg whether it is a motion-JPEG frame.
    const auto walkRun = [&](std::int64_t firstCluster, std::int64_t fromByte, std::int64_t headerByte,
                             std::span<const std::uint8_t> prefix, std::int64_t endByte, std::int64_t coverFirst,
                             bool coverJpeg) {
        ++candidatesTried_;
        RunWalk run;
        const auto physicalOf = [&](std::int64_t logical) { return firstCluster + (logical - fromByte); };
        std::int64_t nextCluster = fromByte;  // the run's first cluster not yet looked at
        const auto clusterFits = [&](std::int64_t logicalCluster, std::int64_t expectedId) {
            const std::int64_t cluster = physicalOf(logicalCluster);
            const std::int64_t firstId = firstIdIn(cluster);
            const bool idFits = cluster == codedDataBeforePin && expectedId >= 0 ? firstId >= 0 && firstId <= expectedId
                                                                                  : firstId == expectedId;
            if (!usable(cluster) || !idFits) return false;
            return expectedId >= 0 || !coverJpeg || logicalCluster - coverFirst < kJpegHeaderBytes ||
                   holdsJpegData(cluster);
        };
        std::int64_t q = headerByte;
        std::vector<std::uint8_t> header(kChunkHeaderBytes);
        while (q < moviEndByte && q + kChunkHeaderBytes <= endByte) {
            if (q < fromByte) {
                std::copy(prefix.begin(), prefix.end(), header.begin());
                if (!readCached(firstCluster, std::span(header).subspan(prefix.size()))) return RunWalk{false};
            } else if (physicalOf(q) + kChunkHeaderBytes > volumeBytes_ || !readCached(physicalOf(q), header)) {
                return RunWalk{false};
            }
            const MoviChunk chunk = moviChunkAt(header.data(), q, moviEndByte);
            const std::uint32_t id = le32(header.data());
            if (chunk.belongs && framesAreJpeg && isJpegFrameId(header.data()) && le32(header.data() + 4) >= 2 &&
                q + kChunkHeaderBytes >= fromByte && q + kChunkHeaderBytes + 2 <= endByte &&
                (q + kChunkHeaderBytes) % clusterBytes <= clusterBytes - 2) {
                // A motion-JPEG frame opens with the JPEG start marker: another recording's
                // frame under the same id (MPEG-4, say) does not, however well its sizes chain.
                std::array<std::uint8_t, 2> opening{};
                if (!readCached(physicalOf(q + kChunkHeaderBytes), opening) || opening[0] != 0xFF || opening[1] != 0xD8)
                    return RunWalk{false};
            }
            if (!chunk.belongs) {
                // A recording never closed ends where its chunks stop, most often inside its
                // last cluster: the run is its end when what follows its last chunk there is
                // no header of any kind (zeros, or bytes no writer puts in a movi list). A
                // header-like id that does not belong is some other file's, or damage.
                if (!neverClosed || q < fromByte || run.headersRead == 0 || looksLikeHeader(header)) return RunWalk{false};
                if (nextCluster <= q) {
                    // The last chunk ran on into a cluster without a header: that cluster's
                    // first id, if any, would have to stand here.
                    const std::int64_t cluster = physicalOf(nextCluster);
                    if (!usable(cluster) || firstIdIn(cluster) >= 0) return RunWalk{false};
                }
                run.endsStream = true;
                return run;
            }
            // A stream the walk has not met yet is the file's when its index lists the chunk
            // (the first fragment may hold frames alone).
            if (isStreamChunk(id) && !indexCovers(q) &&
                std::find(streamIds.begin(), streamIds.end(), id) == streamIds.end())
                return RunWalk{false};
            if (isStreamChunk(id) && indexCovers(q)) {
                const IndexEntry* listed = indexEntryAt(q);
                if (!listed || listed->id != id || listed->sizeBytes != le32(header.data() + 4)) return RunWalk{false};
                ++run.headersChecked;
                if (isJpegFrameId(header.data())) ++run.framesChecked;
            }
            // The clusters the walk has stepped into: none holds an id before this header.
            const bool idLike = isStreamOrIndexChunkId(header.data());
            while (nextCluster + clusterBytes <= q) {
                if (!clusterFits(nextCluster, -1)) return RunWalk{false};
                nextCluster += clusterBytes;
            }
            if (idLike && nextCluster <= q) {
                const bool idWhole = q + 4 <= nextCluster + clusterBytes;
                if (!clusterFits(nextCluster, idWhole ? q - nextCluster : -1)) return RunWalk{false};
                nextCluster += clusterBytes;
            }
            ++run.headersRead;
            std::vector<std::uint8_t> dataStart(2);
            coverFirst = q + kChunkHeaderBytes;
            coverJpeg = q >= fromByte && readCached(physicalOf(q) + kChunkHeaderBytes, dataStart) &&
                        startsJpegFrame(header, dataStart);
            q = chunk.nextHeaderByte;
        }
        // The clusters wholly inside the last chunk walked hold no id either.
        for (; nextCluster + clusterBytes <= std::min(q, endByte); nextCluster += clusterBytes)
            if (!clusterFits(nextCluster, -1)) return RunWalk{false};
        return run;
    };

    // Every stream chunk the walk stepped over, in file order: what the index must name.
    std::vector<IndexEntry> walkedChunks;
    std::int64_t frames = 0;
    std::int64_t lastHeaderByte = -1;
    std::vector<std::int64_t> chainHeaders;  // every header walked, in file order
    std::int64_t header = contentFirstByte;
    std::optional<std::int64_t> stoppedAt;  // the file's byte where its own bytes stop
    // The file's cluster where the walk last met another found file's header: its own bytes
    // stop there at the latest.
    std::int64_t anotherFileFrom = -1;
    certainBytes_ = -1;
    if (const auto saved = saved_.find(entry.startSector); saved != saved_.end()) {
        SavedWalk& walk = *saved->second;
        file.restore(std::move(walk.pieces));
        streamIds = std::move(walk.streamIds);
        firstChunks = std::move(walk.firstChunks);
        indexEntries = std::move(walk.indexEntries);
        indexPhysical = walk.indexPhysical;
        indexWhole = walk.indexWhole;
        indexPieces = std::move(walk.indexPieces);
        indexLookedFor = walk.indexLookedFor;
        walkedChunks = std::move(walk.walkedChunks);
        chainHeaders = std::move(walk.chainHeaders);
        frames = walk.frames;
        lastHeaderByte = walk.lastHeaderByte;
        header = walk.header;
        savedBytes_ -= std::min(savedBytes_, walk.bytes);
        saved_.erase(saved);
    }
    const auto saveWalk = [&](std::int64_t certainBytes, std::vector<std::int64_t> blockers) {
        // What a walk keeps is its chunks (24 bytes each): past the budget, a file left at a
        // break stays there.
        const std::size_t bytes = walkedChunks.size() * sizeof(IndexEntry) + chainHeaders.size() * 8 +
                                  indexEntries.size() * sizeof(IndexEntry) + file.pieces().size() * 16;
        if (!keepWalks_ || savedBytes_ + bytes > kMostSavedWalkBytes) return;
        savedBytes_ += bytes;
        auto walk = std::make_unique<SavedWalk>();
        *walk = SavedWalk{file.pieces(), streamIds, firstChunks, indexEntries, indexPhysical, indexWhole,
                          indexPieces, indexLookedFor, walkedChunks, chainHeaders, frames, lastHeaderByte, header,
                          certainBytes, std::move(blockers)};
        walk->bytes = bytes;
        saved_[entry.startSector] = std::move(walk);
        certainBytes_ = certainBytes;
    };
    while (true) {
        if (firstChunks.size() >= kEntriesToRecogniseIndex) findIndex();
        bool continues = false;
        const std::int64_t physicalHeader = file.physical(header);
        if (header == moviEndByte) {
            // The list's end. The index that follows must be the one found for the file, when
            // one was: else the file breaks before it.
            if (!indexPromised) break;
            findIndex();
            if (indexPhysical < 0 || indexPhysical == physicalHeader) break;
        } else {
            const auto bytes = physicalHeader + kChunkHeaderBytes <= volumeBytes_ ? file.at(header, kChunkHeaderBytes)
                                                                                   : std::nullopt;
            const MoviChunk chunk = bytes ? moviChunkAt(bytes->data(), header, moviEndByte) : MoviChunk{};
            const std::uint32_t id = bytes ? le32(bytes->data()) : 0;
            continues = chunk.belongs && (file.pieces().size() == 1 || !isStreamChunk(id) || indexCovers(header) ||
                                          std::find(streamIds.begin(), streamIds.end(), id) != streamIds.end());
            if (continues && isStreamChunk(id) && indexCovers(header)) {
                const IndexEntry* listed = indexEntryAt(header);
                continues = listed && listed->id == id && listed->sizeBytes == le32(bytes->data() + 4);
            }
            if (continues) {
                // A cluster where another file the scan found begins is that file's header,
                // never this one's: a walk that steps into it has run on past its own bytes,
                // however well the other file's first chunks chain on from here.
                const std::int64_t from = clusterOf(lastHeaderByte < 0 ? contentFirstByte : lastHeaderByte);
                for (std::int64_t c = from + clusterBytes; continues && c <= clusterOf(header + kChunkHeaderBytes - 1);
                     c += clusterBytes) {
                    const std::int64_t physicalCluster = boundaryAtOrBefore(file.physical(c));
                    continues = physicalCluster == boundaryAtOrBefore(fileFirstByte) || !holdsEntryStart(physicalCluster);
                    if (!continues) anotherFileFrom = c;
                }
            }
            if (continues) {
                if (isStreamChunk(id) && std::find(streamIds.begin(), streamIds.end(), id) == streamIds.end())
                    streamIds.push_back(id);
                if (firstChunks.size() < kEntriesToRecogniseIndex && isStreamChunk(id))
                    firstChunks.push_back({header, id, le32(bytes->data() + 4)});
                if (chunk.isVideo) ++frames;
                if (isStreamChunk(id)) walkedChunks.push_back({header, id, le32(bytes->data() + 4)});
                chainHeaders.push_back(header);
                lastHeaderByte = header;
                header = chunk.nextHeaderByte;
                continue;
            }
        }
        findIndex();
        // A break. It lies at a cluster boundary of the file after the last header that
        // belonged and before the last byte of the header that does not, inside the piece
        // the walk is in: the boundaries firstBoundary to lastBoundary.
        const FileBytes::Piece& piece = file.pieceOf(header);
        const auto boundariesBefore = [&](std::int64_t at) {
            const std::int64_t earliest = std::max(
                lastHeaderByte < 0 ? contentFirstByte : lastHeaderByte + kChunkHeaderBytes, piece.logicalFirst + 1);
            return std::pair{clusterOf(earliest - 1) + clusterBytes,
                             clusterOf(at + (at == moviEndByte ? 0 : kChunkHeaderBytes - 1))};
        };
        auto [firstBoundary, lastBoundary] = boundariesBefore(header);
        if (firstBoundary > lastBoundary && indexCovers(header) && clusterOf(header) > piece.logicalFirst) {
            // The index names another chunk here, inside the cluster of headers that matched
            // it: those were another file's that matched by chance (sound chunks of one size
            // at the same offsets), and the break is at the cluster's start. The walk goes back
            // to the header that the boundary cuts or that follows it.
            const std::int64_t boundary = clusterOf(header);
            while (!chainHeaders.empty() && chainHeaders.back() + kChunkHeaderBytes > boundary) {
                header = chainHeaders.back();
                chainHeaders.pop_back();
                if (!walkedChunks.empty() && walkedChunks.back().headerByte == header) {
                    std::uint8_t id[4];
                    std::memcpy(id, &walkedChunks.back().id, 4);
                    if (isVideoChunkId(id)) --frames;
                    walkedChunks.pop_back();
                }
            }
            lastHeaderByte = chainHeaders.empty() ? -1 : chainHeaders.back();
            std::tie(firstBoundary, lastBoundary) = boundariesBefore(header);
        }
        if (firstBoundary > lastBoundary) {
            // No boundary lies between the last header that belonged and this one: a recording
            // never closed ended there; any other file broke where the scan said.
            if (!neverClosed) stoppedAt = header;
            break;
        }
        // The break is taken at the first boundary: a cluster as found after it that holds no
        // header could be the rest of the chunk as well as another file's, and a file's bytes
        // are taken for its own only where its headers say so. Such clusters are then the
        // next fragment's to hold, before the cluster the index pins.
        const std::int64_t breakByte = firstBoundary;
        ownEnd = file.physical(breakByte);
        takenFrom = ownEnd;
        takenTo = file.physical(lastBoundary) + clusterBytes;
        // The header's first bytes when the break cuts it.
        std::vector<std::uint8_t> prefix;
        if (header < breakByte) {
            const auto cut = file.at(header, static_cast<std::size_t>(breakByte - header));
            if (!cut) {
                stoppedAt = breakByte;
                break;
            }
            prefix = *cut;
        }
        // The pin: the first header whose id the next fragment holds whole, found through the
        // cluster index by the offset of its id and the hash of its header (when the index
        // names it). Headers the break cuts, or that a cluster boundary cuts, are stepped over
        // with the sizes the index gives.
        std::int64_t pin = header;
        bool pinKnown = true;
        while (pin < moviEndByte && (pin < breakByte || pin % clusterBytes > clusterBytes - 4)) {
            const IndexEntry* listed = indexEntryAt(pin);
            if (!listed) {
                pinKnown = false;
                break;
            }
            pin += kChunkHeaderBytes + listed->sizeBytes + listed->sizeBytes % 2;
        }
        std::vector<std::int64_t> candidates;
        bool openPlace = false;
        const std::int64_t pinCluster = clusterOf(pin);
        const std::int64_t spannedClusters = (pinCluster - breakByte) / clusterBytes;
        if (pinKnown && pin == moviEndByte) {
            // The next fragment begins with the end of the movi list and the index found.
            if (indexPhysical >= 0 && indexPhysical - boundaryAtOrBefore(indexPhysical) == pin - pinCluster)
                candidates.push_back(boundaryAtOrBefore(indexPhysical));
        } else if (pinKnown) {
            std::uint8_t hash = ClusterIndex::kUnknownHash;
            if (const IndexEntry* listed = indexEntryAt(pin))
                hash = ClusterIndex::headerHash(headerBytes(listed->id, listed->sizeBytes).data());
            candidates = candidatesAt(pin - pinCluster, hash, kMostCandidatesPerBreak + 1);
            if (candidates.size() > kMostCandidatesPerBreak) openPlace = true;  // too many to tell apart
        }
        const std::int64_t confirmEnd = std::max(pinCluster + clusterBytes, std::min(pin + kChunkHeaderBytes, moviEndByte));
        struct Fit {
            std::int64_t fragmentFirst;
            int score = 0;
            int framesChecked = 0;  // frame headers the index confirmed in the run
        };
        std::vector<Fit> confirmed;  // the next fragment's first cluster
        // The chunk that runs across the break, and whether it is a motion-JPEG frame.
        const std::int64_t coverFirst = lastHeaderByte < 0 ? contentFirstByte : lastHeaderByte + kChunkHeaderBytes;
        bool coverJpeg = false;
        if (lastHeaderByte >= 0 && coverFirst + 2 <= breakByte) {
            const auto lastHeader = file.at(lastHeaderByte, kChunkHeaderBytes + 2);
            coverJpeg = lastHeader && startsJpegFrame(*lastHeader, std::span(*lastHeader).subspan(kChunkHeaderBytes));
        }
        // Clusters without a header before the pinned one are the file's only when nothing else
        // explains them: when the chunk walk of the cluster before them runs past the first of
        // them whole, they may as well be the end of that other file's long chunk, this file's
        // own lying elsewhere.
        const auto insideChunkBefore = [&](std::int64_t fragmentFirst) {
            const std::int64_t before = fragmentFirst - clusterBytes;
            const std::int64_t id = before >= grid ? firstIdIn(before) : -1;
            if (id < 0) return false;
            std::int64_t at = before + id;
            std::vector<std::uint8_t> chunkHeader(kChunkHeaderBytes);
            for (int steps = 0; steps < 256 && at + kChunkHeaderBytes <= before + clusterBytes; ++steps) {
                if (!readCached(at, chunkHeader) || !isMoviChunkId(chunkHeader.data())) return false;
                const std::int64_t size = le32(chunkHeader.data() + 4);
                if (size == kUnwrittenSize) return false;
                at += kChunkHeaderBytes + size + size % 2;
            }
            return at >= fragmentFirst + clusterBytes;
        };
        // The frame across the break, decoded on from its start into the clusters that may follow
        // it (see placeFrameClusters): possible where the break falls inside a motion-JPEG frame
        // and the frame's next header is the pin.
        std::vector<std::int64_t> frameClusters;
        std::vector<std::int64_t> frameBlockers;
        const bool frameAcross = !openPlace && framesAreJpeg && coverJpeg && pin == header && header >= breakByte &&
                                 header < moviEndByte;
        const auto decodeFrameAcross = [&](std::vector<std::int64_t> pinned) {
            FrameGap gap;
            const auto cover = file.at(lastHeaderByte, kChunkHeaderBytes);
            const auto head = file.range(coverFirst, static_cast<std::size_t>(breakByte - coverFirst));
            if (!cover || !head) return FramePlacement{};
            gap.head = *head;
            gap.frameBytes = le32(cover->data() + 4);
            gap.gapClusters = spannedClusters;
            gap.nearByte = ownEnd;
            gap.pinned = std::move(pinned);
            gap.mayHold = [&](std::int64_t cluster) {
                return cluster >= grid && cluster + clusterBytes <= volumeBytes_ && !isWholeFileCluster(cluster) &&
                       !holdsEntryStart(cluster) && !isOwnCluster(cluster, ownEnd);
            };
            FramePlacement placement = placeFrameClusters(gap);
            frameBlockers = placement.decodedThrough;
            frameBlockers.insert(frameBlockers.end(), gap.pinned.begin(), gap.pinned.end());
            return placement;
        };
        // The clusters whose chunk walk from the frame's next header fits: those the index gives
        // for the pin's offset or, when none does and the index names the pin's chunk, those near
        // the break whose first id stands before the pin (coded data holding an id by chance: the
        // frame's codes decide for them, the index for the header).
        const auto pinnedFits = [&]() {
            std::vector<std::int64_t> pinned;
            const auto tryCluster = [&](std::int64_t cluster, bool codedDataFirst) {
                if (!usable(cluster) || std::find(pinned.begin(), pinned.end(), cluster) != pinned.end()) return;
                codedDataBeforePin = codedDataFirst ? cluster : -1;
                const RunWalk run = walkRun(cluster, pinCluster, header, {}, confirmEnd, coverFirst, coverJpeg);
                codedDataBeforePin = -1;
                if (run.fits && run.headersRead > 0) pinned.push_back(cluster);
            };
            for (const std::int64_t cluster : candidates) tryCluster(cluster, false);
            const bool nearOnes = pinned.empty() && indexEntryAt(pin);
            for (std::int64_t step = 0; nearOnes && step < 2 * kGapWindowClusters; ++step) {
                const std::int64_t cluster = ownEnd + (step % 2 == 0 ? step / 2 : -(step + 1) / 2) * clusterBytes;
                const std::int64_t first = cluster >= grid && cluster + clusterBytes <= volumeBytes_ ? firstIdIn(cluster) : -1;
                if (first >= 0 && first < pin - pinCluster) tryCluster(cluster, true);
            }
            return pinned;
        };
        // Clusters holding no header between the break and the pinned one are placed by the
        // frame's codes alone: a cluster of another recording's frame right before the pinned one
        // holds coded data as well as the file's own.
        bool gapDecoded = false;
        if (frameAcross && spannedClusters > 0) {
            FramePlacement placement = decodeFrameAcross(pinnedFits());
            gapDecoded = placement.decodable;
            frameClusters = std::move(placement.clusters);
        }
        for (const std::int64_t cluster : candidates) {
            if (openPlace || gapDecoded) break;
            const std::int64_t fragmentFirst = cluster - spannedClusters * clusterBytes;
            if (!usable(cluster)) continue;
            if (spannedClusters > 0 && insideChunkBefore(fragmentFirst)) continue;
            const RunWalk run = walkRun(fragmentFirst, breakByte, header, prefix, confirmEnd, coverFirst, coverJpeg);
            if (!run.fits || (run.headersRead == 0 && pin != moviEndByte)) continue;
            confirmed.push_back({fragmentFirst, 0, run.framesChecked});
            if (confirmed.size() > 1 && !indexCovers(confirmEnd)) break;  // two fit and nothing can tell them apart
        }
        // Two runs that fit: where the index goes on past the pinned cluster, each is followed
        // a few clusters further, and the one that keeps matching the index longest, alone, is
        // the file's; where they match as far, neither is.
        if (confirmed.size() > 1 && indexCovers(confirmEnd)) {
            const std::int64_t followEnd = pinCluster + (1 + kClustersToTellRunsApart) * clusterBytes;
            for (Fit& fit : confirmed) {
                // Scored by the index entries matched before the walk stops fitting.
                for (std::int64_t end = confirmEnd + clusterBytes; end <= followEnd; end += clusterBytes) {
                    const RunWalk run = walkRun(fit.fragmentFirst, breakByte, header, prefix, end, coverFirst, coverJpeg);
                    if (!run.fits) break;
                    fit.score = run.headersChecked;
                }
            }
            std::sort(confirmed.begin(), confirmed.end(), [](const Fit& a, const Fit& b) { return a.score > b.score; });
            if (confirmed[0].score > confirmed[1].score) confirmed.resize(1);
        }
        // A single fit that only sound chunks confirm (every recording's of one size at the same
        // offsets) is joined only when the frame across the break decodes on into it to its end.
        // Fits the index could not tell apart are told by the frame's codes the same way.
        if (frameAcross && spannedClusters == 0 && confirmed.size() == 1 && confirmed.front().framesChecked == 0) {
            const FramePlacement placement = decodeFrameAcross({confirmed.front().fragmentFirst});
            if (placement.decodable && placement.clusters.empty()) confirmed.clear();
        }
        if (frameAcross && spannedClusters == 0 && confirmed.size() > 1) {
            std::vector<std::int64_t> fits;
            for (const Fit& fit : confirmed) fits.push_back(fit.fragmentFirst);
            const FramePlacement placement = decodeFrameAcross(fits);
            if (placement.clusters.size() == 1) confirmed = {Fit{placement.clusters.front()}};
        } else if (frameAcross && spannedClusters == 0 && confirmed.empty()) {
            const FramePlacement placement = decodeFrameAcross(pinnedFits());
            if (placement.clusters.size() == 1) confirmed = {Fit{placement.clusters.front()}};
        }
        if (neverClosed && confirmed.empty() && frameClusters.empty()) break;  // nothing continues: the recording ended here
        if (!frameClusters.empty() && file.pieces().size() + frameClusters.size() < kMostFragments) {
            // Each cluster where the file's bytes do not run on from the one before begins a piece.
            for (std::size_t i = 0; i < frameClusters.size(); ++i) {
                const std::int64_t logical = breakByte + static_cast<std::int64_t>(i) * clusterBytes;
                if (file.physical(logical) != frameClusters[i]) file.join(logical, frameClusters[i]);
            }
            anotherFileFrom = -1;
            continue;
        }
        if (confirmed.size() != 1 || openPlace || file.pieces().size() >= kMostFragments) {
            // Clusters other files claim later may settle it: the walk is kept to go on from here.
            if (file.pieces().size() < kMostFragments) {
                std::vector<std::int64_t> blockers;
                for (std::int64_t b = firstBoundary; b <= lastBoundary; b += clusterBytes) blockers.push_back(file.physical(b));
                for (const Fit& fit : confirmed)
                    for (std::int64_t c = fit.fragmentFirst - clusterBytes;
                         c <= fit.fragmentFirst + spannedClusters * clusterBytes; c += clusterBytes)
                        blockers.push_back(c);
                blockers.insert(blockers.end(), frameBlockers.begin(), frameBlockers.end());
                saveWalk(firstBoundary, std::move(blockers));
            }
            stoppedAt = breakByte;
            break;
        }
        file.join(breakByte, confirmed.front().fragmentFirst);
        anotherFileFrom = -1;
    }

    // The file's tail after its movi list: the index, which must name every chunk found.
    if (!stoppedAt && indexPromised) {
        // The index's own pieces, when it is the one found and it broke.
        if (indexPhysical >= 0 && file.physical(moviEndByte) == indexPhysical)
            for (std::size_t i = 1; i < indexPieces.size(); ++i)
                file.join(moviEndByte + indexPieces[i].first, indexPieces[i].second);
        const auto indexHeader = file.at(moviEndByte, kChunkHeaderBytes);
        if (!indexHeader || fourAt(*indexHeader, 0) != kIndexId) {
            stoppedAt = moviEndByte;
        } else {
            const std::int64_t entriesFirst = moviEndByte + kChunkHeaderBytes;
            const std::int64_t size = fourAt(*indexHeader, 4);
            const auto body = file.at(entriesFirst, static_cast<std::size_t>(std::min(size, kMostIndexBytes)));
            if (!body || size > kMostIndexBytes) stoppedAt = moviEndByte;
            std::int64_t indexBase = moviByte + kChunkHeaderBytes;
            for (std::size_t e = 0; body && !stoppedAt && e + kIndexEntryBytes <= body->size(); e += kIndexEntryBytes) {
                // Offsets as the file's index counts them: from the "movi" type (most writers)
                // or from the file's first byte, as its first entry tells.
                if (e == 0 && !firstChunks.empty()) indexBase = firstChunks[0].headerByte - fourAt(*body, 8);
                const std::int64_t headerByte = indexBase + fourAt(*body, e + 8);
                const auto walked = std::lower_bound(walkedChunks.begin(), walkedChunks.end(), headerByte,
                                                     [](const IndexEntry& c, std::int64_t b) { return c.headerByte < b; });
                const bool found = walked != walkedChunks.end() && walked->headerByte == headerByte;
                if (!found || walked->id != fourAt(*body, e) || walked->sizeBytes != fourAt(*body, e + 12)) {
                    // The index, or the chunk it names, is not the file's own from here on.
                    const std::int64_t entryByte = entriesFirst + static_cast<std::int64_t>(e);
                    stoppedAt = std::max(file.pieceOf(entryByte).logicalFirst, clusterOf(entryByte));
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
    if (!joined && !stoppedAt && neverClosed && anotherFileFrom >= 0 &&
        anotherFileFrom / 512 < entry.lengthSectors) {
        // A recording never closed whose clusters as found run on into another file's header
        // ended before it, and nothing continues it: the scan measured the other file's
        // chunks with it. It keeps its own bytes, up to that cluster.
        result.extents = {SectorRange{entry.startSector, anotherFileFrom / 512}};
        result.verdict.frames = frames;
        result.changed = true;
        return result;
    }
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
