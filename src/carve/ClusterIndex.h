#pragma once
// What reassembly needs to know of every cluster of the volume, gathered from the pieces the
// scan reads anyway, so that finding a file's next fragment reads only the few clusters that
// can be it.
//
// A fragmented file breaks at a cluster boundary, and the chunk that straddles the break says
// at which offset of the next fragment's first cluster the next chunk header stands. A cluster
// that holds the file's next fragment has no chunk header before that offset (the bytes there
// are the end of the straddling chunk), so the first header-like id in the cluster is exactly
// there. The index keeps, for every unit of 4 KiB, the offset of the first such id in it
// (2 bytes a unit, 16 bytes per cluster of 32 KiB), which gives the first id of a cluster of
// any whole number of units; and the places of every "idx1" id, where a file's index begins.
// With the offset goes a small hash of the id's chunk header (id and size): a file whose
// index says which chunk comes next reads only the clusters whose first header may be it.
//
// Header-like ids: stream chunks "NNdc", "NNdb", "NNwb", "NNpc", "NNtx" and index chunks "ixNN"
// (NN two decimal digits), at even byte positions (chunks are word-aligned and files begin at
// sector starts). Random bytes hold one about every 16 MB.

#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "carve/ClusterGeometry.h"

namespace vantrel {

class ClusterIndex {
public:
    static constexpr std::int64_t kUnitSectors = 8;
    static constexpr std::int64_t kUnitBytes = kUnitSectors * 512;
    // More "idx1" ids than this (a crafted volume) are not kept: reassembly then goes without
    // the indexes it could not keep.
    static constexpr std::size_t kMostIndexSightings = 1 << 20;

    // Units of the volume of volumeSectors laid from unitOffsetSectors (0 to 7) on: the grid
    // offset of the boot sector found before the scan, so that its clusters are whole units.
    void begin(std::int64_t volumeSectors, std::int64_t unitOffsetSectors);
    // Back to an index that was never begun.
    void clear();
    // The bytes from firstSector on. Pieces may come in any order, and from several threads at
    // once, a piece even twice; endFeeding() once they are all in.
    // An id whose four bytes cross into the next piece is not seen.
    void feed(std::int64_t firstSector, std::span<const std::uint8_t> bytes);
    // Every piece is in: puts the sightings of "idx1" in rising order, each once.
    void endFeeding();

    bool started() const { return !firstIdInUnit_.empty(); }
    // Whether every cluster of the grid is a whole number of this index's units.
    bool servesGrid(const ClusterGeometry& geometry) const;
    // Offset from the cluster's first byte of the first header-like id in it; -1 when it holds
    // none, or when the index did not reach it. The grid must be one the index serves.
    struct FirstId {
        std::int64_t offsetBytes = -1;  // -1: none
        std::uint8_t headerHash = kUnknownHash;
    };
    FirstId firstId(std::int64_t clusterFirstSector, std::int64_t clusterSectors) const;
    // Byte positions on the volume of the "idx1" ids seen, rising.
    const std::vector<std::int64_t>& indexSightings() const { return indexSightings_; }
    bool sightingsComplete() const { return sightingsComplete_; }
    std::size_t memoryBytes() const;

    static constexpr std::uint16_t kNone = 0xFFFF;
    // The hash of a header whose eight bytes crossed into the next piece: matches any.
    static constexpr std::uint8_t kUnknownHash = 30;
    // Of the eight bytes of a chunk header: 0 to 29 (31 is never used, so no word is kNone).
    static std::uint8_t headerHash(const std::uint8_t* header);

private:
    // Takes the id at offsetInUnit of the unit when it lies before the one the unit holds (a
    // unit that two pieces share may hear of its ids in either order).
    void sightFirstId(std::size_t unit, std::uint16_t word);
    void sightIndex(std::int64_t atByte);

    std::vector<std::uint16_t> firstIdInUnit_;  // kNone: no id seen in the unit; atomic access
    std::mutex sightingsMutex_;
    std::vector<std::int64_t> indexSightings_;
    std::int64_t unitOffsetSectors_ = 0;
    bool sightingsComplete_ = true;
};

// A header-like id at the four bytes (ClusterIndex.h): the ids a movi list's own chunks carry.
// Inline: the index tests it wherever the first two bytes may begin one.
inline bool isStreamOrIndexChunkId(const std::uint8_t* id) {
    const auto digit = [](std::uint8_t c) { return c >= '0' && c <= '9'; };
    if (digit(id[0])) {
        if (!digit(id[1])) return false;
        const std::uint8_t a = id[2];
        const std::uint8_t b = id[3];
        return (a == 'd' && (b == 'c' || b == 'b')) || (a == 'w' && b == 'b') || (a == 'p' && b == 'c') ||
               (a == 't' && b == 'x');
    }
    return id[0] == 'i' && id[1] == 'x' && digit(id[2]) && digit(id[3]);
}

}  // namespace vantrel
