#include "carve/ClusterIndex.h"

#include <algorithm>
#include <atomic>

#include <immintrin.h>

#include "carve/AviRules.h"

namespace vantrel {

// A unit's word: the id's offset in the unit halved (offsets are even, below 4096: 11 bits)
// and the header's hash (5 bits).
namespace {
constexpr std::uint16_t packFirstId(std::int64_t offsetInUnit, std::uint8_t hash) {
    return static_cast<std::uint16_t>((offsetInUnit / 2) | (std::int64_t{hash} << 11));
}

// Bit k (k even) set when bytes k and k+1 of the sixteen at `at` may begin an id the index
// keeps: two digits (a stream chunk), "ix" (an index chunk) or "id" ("idx1"). The index looks
// at every even byte of the volume; a test per pair of bytes made the hot scan of an image in
// the page cache a dozen times slower than its reads, while random bytes hold such a pair
// about once in 400 places.
std::uint32_t idStartPairs(const std::uint8_t* at) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i fromZero = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
    const __m128i digit = _mm_cmpeq_epi8(_mm_min_epu8(fromZero, _mm_set1_epi8(9)), fromZero);
    const auto maskOf = [](__m128i lanes) { return static_cast<std::uint32_t>(_mm_movemask_epi8(lanes)); };
    const std::uint32_t digits = maskOf(digit);
    const std::uint32_t letterI = maskOf(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('i')));
    const std::uint32_t letterX = maskOf(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('x')));
    const std::uint32_t letterD = maskOf(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('d')));
    constexpr std::uint32_t kEvenPlaces = 0x5555;
    return ((digits & (digits >> 1)) | (letterI & ((letterX | letterD) >> 1))) & kEvenPlaces;
}

// The same test on 64 bytes at once, for processors that have it: the index then costs a
// third of what it does sixteen bytes at a time.
__attribute__((target("avx512bw"))) std::uint64_t idStartPairsWide(const std::uint8_t* at) {
    const __m512i bytes = _mm512_loadu_si512(at);
    const std::uint64_t digits =
        _mm512_cmplt_epu8_mask(_mm512_sub_epi8(bytes, _mm512_set1_epi8('0')), _mm512_set1_epi8(10));
    const std::uint64_t letterI = _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('i'));
    const std::uint64_t letterX = _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('x'));
    const std::uint64_t letterD = _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('d'));
    constexpr std::uint64_t kEvenPlaces = 0x5555555555555555ULL;
    return ((digits & (digits >> 1)) | (letterI & ((letterX | letterD) >> 1))) & kEvenPlaces;
}

// Calls sightAt at every place of the first bytes, 64 at a time, whose pair of bytes may begin
// an id; returns how many bytes it looked at. The loop carries the processor's wider test
// itself, since a call per 64 bytes would cost as much as the test.
template <typename SightAt>
__attribute__((target("avx512bw"))) std::size_t sightWide(const std::uint8_t* data, std::size_t size,
                                                          const SightAt& sightAt) {
    std::size_t block = 0;
    for (; block + 64 <= size; block += 64)
        for (std::uint64_t pairs = idStartPairsWide(data + block); pairs != 0; pairs &= pairs - 1)
            sightAt(block + static_cast<std::size_t>(__builtin_ctzll(pairs)));
    return block;
}

bool processorTestsWide() {
    static const bool wide = __builtin_cpu_supports("avx512bw");
    return wide;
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

void ClusterIndex::clear() {
    firstIdInUnit_ = {};
    indexSightings_ = {};
    unitOffsetSectors_ = 0;
    sightingsComplete_ = true;
}

void ClusterIndex::sightFirstId(std::size_t unit, std::uint16_t word) {
    std::atomic_ref<std::uint16_t> first(firstIdInUnit_[unit]);
    std::uint16_t held = first.load(std::memory_order_relaxed);
    while ((held == kNone || (word & 0x7FF) < (held & 0x7FF)) &&
           !first.compare_exchange_weak(held, word, std::memory_order_relaxed)) {
    }
}

void ClusterIndex::sightIndex(std::int64_t atByte) {
    const std::lock_guard<std::mutex> lock(sightingsMutex_);
    if (indexSightings_.size() < kMostIndexSightings)
        indexSightings_.push_back(atByte);
    else
        sightingsComplete_ = false;
}

void ClusterIndex::endFeeding() {
    std::sort(indexSightings_.begin(), indexSightings_.end());
    indexSightings_.erase(std::unique(indexSightings_.begin(), indexSightings_.end()), indexSightings_.end());
}

void ClusterIndex::feed(std::int64_t firstSector, std::span<const std::uint8_t> bytes) {
    if (firstIdInUnit_.empty() || bytes.size() < 4) return;
    const std::int64_t unitBase = unitOffsetSectors_ * 512 - kUnitBytes;  // byte where unit 0 begins
    const std::int64_t firstByte = firstSector * 512;
    const std::uint8_t* const data = bytes.data();
    const std::size_t size = bytes.size();

    std::size_t lastUnitSighted = firstIdInUnit_.size();  // none yet
    // The id at position p of the piece (even: pieces begin at sector starts), whose pair of
    // first bytes may begin one: the first chunk id of its unit, or an "idx1".
    const auto sightAt = [&](std::size_t p) {
        if (p + 4 > size) return;  // crosses into the next piece: not seen
        const std::uint8_t* id = data + p;
        const std::int64_t at = firstByte + static_cast<std::int64_t>(p);
        if (id[0] == 'i' && id[1] == 'd') {
            if (id[2] == 'x' && id[3] == '1') sightIndex(at);
            return;
        }
        const std::int64_t unit = (at - unitBase) / kUnitBytes;
        if (unit < 0 || static_cast<std::size_t>(unit) >= firstIdInUnit_.size()) return;
        // Within a piece the places rise: once the unit holds an id of this piece, the later
        // ones need no look. Only a unit shared with another piece may hold a later id.
        if (static_cast<std::size_t>(unit) == lastUnitSighted || !isStreamOrIndexChunkId(id)) return;
        lastUnitSighted = static_cast<std::size_t>(unit);
        const std::uint8_t hash = p + 8 <= size ? headerHash(id) : kUnknownHash;
        sightFirstId(lastUnitSighted, packFirstId(at - (unitBase + unit * kUnitBytes), hash));
    };

    // Many bytes at a time, only the rare pairs that can begin an id are looked at.
    std::size_t block = processorTestsWide() ? sightWide(data, size, sightAt) : 0;
    for (; block + 16 <= size; block += 16)
        for (std::uint32_t pairs = idStartPairs(data + block); pairs != 0; pairs &= pairs - 1)
            sightAt(block + static_cast<std::size_t>(__builtin_ctz(pairs)));
    for (std::size_t p = block; p + 4 <= size; p += 2) sightAt(p);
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
