#include "carve/ClusterIndex.h"

#include <algorithm>
#include <cstring>

#include "carve/AviRules.h"

namespace vantrel {

// A unit's word: the id's offset in the unit halved (offsets are even, below 4096: 11 bits)
// and the header's hash (5 bits).
namespace {
constexpr std::uint16_t packFirstId(std::int64_t offsetInUnit, std::uint8_t hash) {
    return static_cast<std::uint16_t>((offsetInUnit / 2) | (std::int64_t{hash} << 11));
}
}  // namespace

std::uint8_t ClusterIndex::headerHash(const std::uint8_t* header) {
    std::uint32_t mixed = le32(header) * 0x9E3779B1u ^ le32(header + 4) * 0x85EBCA77u;
    mixed ^= mixed >> 15;
    mixed *= 0xC2B2AE3Du;
    mixed ^= mixed >> 13;
    return static_cast<std::uint8_t>(mixed % 30);
}

void ClusterIndex::begin(std::int64_t volumeSectors, std::int64_t unitOffsetSectors) {
    unitOffsetSectors_ = ((unitOffsetSectors % kUnitSectors) + kUnitSectors) % kUnitSectors;
    // The sectors before the first whole unit make a unit of their own (index 0).
    const std::int64_t units = (volumeSectors + kUnitSectors) / kUnitSectors + 1;
    firstIdInUnit_.assign(static_cast<std::size_t>(std::max<std::int64_t>(units, 1)), kNone);
    indexSightings_.clear();
    sightingsComplete_ = true;
}

void ClusterIndex::feed(std::int64_t firstSector, std::span<const std::uint8_t> bytes) {
    if (firstIdInUnit_.empty() || bytes.size() < 4) return;
    const std::int64_t unitBase = unitOffsetSectors_ * 512 - kUnitBytes;  // byte where unit 0 begins
    const std::int64_t firstByte = firstSector * 512;
    const std::int64_t endByte = firstByte + static_cast<std::int64_t>(bytes.size());
    const std::uint8_t* const base = bytes.data() - firstByte;

    // Every unit: its first stream or index chunk id, looked for from the unit's start until
    // one is found (most units of a video hold one within a few KiB).
    std::int64_t at = firstByte;  // even: pieces begin at sector starts
    while (at + 4 <= endByte) {
        const std::int64_t unit = (at - unitBase) / kUnitBytes;
        if (unit < 0 || static_cast<std::size_t>(unit) >= firstIdInUnit_.size()) break;
        const std::int64_t unitEnd = std::min(unitBase + (unit + 1) * kUnitBytes, endByte);
        std::uint16_t& first = firstIdInUnit_[static_cast<std::size_t>(unit)];
        if (first == kNone) {
            const std::int64_t last = std::min(unitEnd, endByte - 3);
            for (std::int64_t p = at; p < last; p += 2) {
                const std::uint8_t* id = base + p;
                // Most positions fail the first test: two digits, or "ix".
                const bool digits = isDecimalDigit(id[0]) && isDecimalDigit(id[1]);
                if (!digits && !(id[0] == 'i' && id[1] == 'x')) continue;
                if (!isStreamOrIndexChunkId(id)) continue;
                const std::uint8_t hash = p + 8 <= endByte ? headerHash(id) : kUnknownHash;
                first = packFirstId(p - (unitBase + unit * kUnitBytes), hash);
                break;
            }
        }
        at = unitEnd;
    }

    // Every "idx1" at an even position: memchr finds each 'i' at the speed of memory.
    const auto* const begin = bytes.data();
    const std::size_t size = bytes.size();
    for (std::size_t from = 0; from + 4 <= size;) {
        const void* hit = std::memchr(begin + from, 'i', size - 3 - from);
        if (hit == nullptr) break;
        const auto at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - begin);
        from = at + 1;
        if (std::memcmp(begin + at, "idx1", 4) != 0 || (firstByte + static_cast<std::int64_t>(at)) % 2 != 0) continue;
        if (indexSightings_.size() < kMostIndexSightings)
            indexSightings_.push_back(firstByte + static_cast<std::int64_t>(at));
        else
            sightingsComplete_ = false;
    }
}

bool ClusterIndex::servesGrid(const ClusterGeometry& geometry) const {
    return started() && geometry.known() && geometry.clusterSectors % kUnitSectors == 0 &&
           geometry.gridOffsetSectors % kUnitSectors == unitOffsetSectors_;
}

ClusterIndex::FirstId ClusterIndex::firstId(std::int64_t clusterFirstSector, std::int64_t clusterSectors) const {
    const std::int64_t firstUnit = (clusterFirstSector - unitOffsetSectors_ + kUnitSectors) / kUnitSectors;
    const std::int64_t units = clusterSectors / kUnitSectors;
    for (std::int64_t k = 0; k < units; ++k) {
        const std::int64_t unit = firstUnit + k;
        if (unit < 0 || static_cast<std::size_t>(unit) >= firstIdInUnit_.size()) return {};
        const std::uint16_t first = firstIdInUnit_[static_cast<std::size_t>(unit)];
        if (first != kNone)
            return {k * kUnitBytes + (first & 0x7FF) * 2, static_cast<std::uint8_t>(first >> 11)};
    }
    return {};
}

std::size_t ClusterIndex::memoryBytes() const {
    return firstIdInUnit_.capacity() * sizeof(std::uint16_t) + indexSightings_.capacity() * sizeof(std::int64_t);
}

}  // namespace vantrel
