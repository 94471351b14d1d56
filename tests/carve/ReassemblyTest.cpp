// Reassembly over a volume held in memory, laid out by hand on a grid of 4 KiB clusters: a file
// of stream chunks in two fragments is joined; the same file with its second fragment copied
// a thousand times (every copy a candidate that continues it) is left at its break, and the
// search looks at a bounded number of clusters for that break; with one rival, the file is
// joined only when the rival's chunks fail to continue it.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "carve/ClusterIndex.h"
#include "carve/Reassembly.h"

namespace vantrel {
namespace {

constexpr std::int64_t kCluster = 4096;

void put32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}
void put32Raw(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}
void putText(std::vector<std::uint8_t>& bytes, std::size_t at, const char* text) { std::memcpy(&bytes[at], text, 4); }

// RIFF, a header list holding a JUNK chunk, a movi list of chunks "00dc" of the given sizes
// filled with a pattern, and with withIndex an index ("idx1") after the movi list, its offsets
// counting from the "movi" type.
std::vector<std::uint8_t> makeMoviFile(const std::vector<std::uint32_t>& sizes, bool withIndex) {
    std::size_t moviContent = 4;
    for (const std::uint32_t size : sizes) moviContent += 8 + size + size % 2;
    const std::size_t indexFirst = 44 + moviContent;
    std::vector<std::uint8_t> file(indexFirst + (withIndex ? 8 + 16 * sizes.size() : 0), 0);
    putText(file, 0, "RIFF");
    put32(file, 4, static_cast<std::uint32_t>(file.size() - 8));
    putText(file, 8, "AVI ");
    putText(file, 12, "LIST");
    put32(file, 16, 16);
    putText(file, 20, "hdrl");
    putText(file, 24, "JUNK");
    put32(file, 28, 4);
    putText(file, 36, "LIST");
    put32(file, 40, static_cast<std::uint32_t>(moviContent));
    putText(file, 44, "movi");
    if (withIndex) {
        putText(file, indexFirst, "idx1");
        put32(file, indexFirst + 4, static_cast<std::uint32_t>(16 * sizes.size()));
    }
    std::size_t at = 48;
    for (std::size_t c = 0; c < sizes.size(); ++c) {
        putText(file, at, "00dc");
        put32(file, at + 4, sizes[c]);
        for (std::size_t i = 0; i < sizes[c]; ++i) file[at + 8 + i] = static_cast<std::uint8_t>(0xA0 + (i * 7 + c) % 50);
        if (withIndex) {
            const std::size_t entry = indexFirst + 8 + 16 * c;
            putText(file, entry, "00dc");
            put32(file, entry + 4, 0x10);
            put32(file, entry + 8, static_cast<std::uint32_t>(at - 44));
            put32(file, entry + 12, sizes[c]);
        }
        at += 8 + sizes[c] + sizes[c] % 2;
    }
    return file;
}

// Chunks of 1,000 bytes, no index.
std::vector<std::uint8_t> makeFile(int chunks) {
    return makeMoviFile(std::vector<std::uint32_t>(static_cast<std::size_t>(chunks), 1000), false);
}

std::vector<std::uint8_t> makeIndexedFile(const std::vector<std::uint32_t>& sizes) { return makeMoviFile(sizes, true); }

class ReassemblyTest : public ::testing::Test {
protected:
    ReassemblyTest() : volume(kCluster * 2000, 0) {
        geometry.source = GeometrySource::bootSector;
        geometry.clusterSectors = kCluster / 512;
        geometry.gridOffsetSectors = 0;
    }
    void place(const std::vector<std::uint8_t>& file, const std::vector<std::int64_t>& clusters) {
        for (std::size_t i = 0; i < clusters.size(); ++i) {
            const std::size_t from = i * kCluster;
            if (from >= file.size()) break;
            const std::size_t count = std::min<std::size_t>(kCluster, file.size() - from);
            std::memcpy(&volume[static_cast<std::size_t>(clusters[i] * kCluster)], &file[from], count);
        }
    }
    Reassembled rebuild(const std::vector<std::uint8_t>& file, std::int64_t firstCluster, Reassembler** keep = nullptr) {
        index.begin(static_cast<std::int64_t>(volume.size()) / 512, 0);
        index.feed(0, volume);
        reassembler = std::make_unique<Reassembler>(
            geometry, index, static_cast<std::int64_t>(volume.size()),
            [this](std::int64_t first, std::size_t count) {
                const auto from = static_cast<std::size_t>(first);
                const std::size_t n = std::min(count, volume.size() - from);
                return std::vector<std::uint8_t>(volume.begin() + static_cast<std::ptrdiff_t>(from),
                                                 volume.begin() + static_cast<std::ptrdiff_t>(from + n));
            },
            std::vector<std::pair<std::int64_t, std::int64_t>>{});
        if (keep) *keep = reassembler.get();
        EntryVerdict damaged;
        damaged.state = EntryState::damaged;
        damaged.damagedAtByte = 2 * kCluster;
        return reassembler->rebuild({firstCluster * kCluster / 512, static_cast<std::int64_t>(file.size()) / 512 + 1, damaged});
    }

    std::vector<std::uint8_t> volume;
    ClusterGeometry geometry;
    ClusterIndex index;
    std::unique_ptr<Reassembler> reassembler;
};

std::vector<std::int64_t> runOf(std::int64_t first, std::int64_t count) {
    std::vector<std::int64_t> clusters;
    for (std::int64_t k = 0; k < count; ++k) clusters.push_back(first + k);
    return clusters;
}

TEST_F(ReassemblyTest, AFileInTwoFragmentsIsJoinedAtTheBoundaryItsChunkCrosses) {
    const std::vector<std::uint8_t> file = makeFile(40);  // about ten clusters
    std::vector<std::int64_t> clusters = runOf(10, 3);
    const std::vector<std::int64_t> rest = runOf(50, 10);
    clusters.insert(clusters.end(), rest.begin(), rest.end());
    place(file, clusters);
    const Reassembled rebuilt = rebuild(file, 10);
    ASSERT_EQ(rebuilt.extents.size(), 2u) << entryStateName(rebuilt.verdict.state);
    EXPECT_EQ(rebuilt.extents[0].firstSector, 10 * kCluster / 512);
    EXPECT_EQ(rebuilt.extents[0].sectorCount, 3 * kCluster / 512);
    EXPECT_EQ(rebuilt.extents[1].firstSector, 50 * kCluster / 512);
    EXPECT_EQ(rebuilt.verdict.state, EntryState::complete);
    EXPECT_EQ(rebuilt.verdict.frames, 40);
}

// A break that cuts a chunk header (its id before the boundary, its size after): the index
// gives the header's size, so where the next header stands in the next fragment.
TEST_F(ReassemblyTest, ABreakInsideAChunkHeaderIsJoinedWithTheSizeTheIndexGives) {
    // Chunk 12's header begins 2 bytes before the third cluster boundary (12,286).
    std::vector<std::uint32_t> sizes(40, 1000);
    sizes[11] = 1142;
    const std::vector<std::uint8_t> file = makeIndexedFile(sizes);
    std::vector<std::int64_t> clusters = runOf(10, 3);
    const std::vector<std::int64_t> rest = runOf(50, 10);
    clusters.insert(clusters.end(), rest.begin(), rest.end());
    place(file, clusters);
    for (std::int64_t c = 13; c < 16; ++c)
        for (std::int64_t i = 0; i < kCluster; ++i)
            volume[static_cast<std::size_t>(c * kCluster + i)] = static_cast<std::uint8_t>(i * 13 + c);
    const Reassembled rebuilt = rebuild(file, 10);
    ASSERT_EQ(rebuilt.extents.size(), 2u) << entryStateName(rebuilt.verdict.state);
    EXPECT_EQ(rebuilt.extents[0].sectorCount, 3 * kCluster / 512);
    EXPECT_EQ(rebuilt.extents[1].firstSector, 50 * kCluster / 512);
    EXPECT_EQ(rebuilt.verdict.state, EntryState::complete);
    EXPECT_EQ(rebuilt.verdict.frames, 40);
}

// Two fragmented files: the first has no index, and at its break a cluster of the second
// continues its chunk stream as well as its own next fragment does; the second's index settles
// its own break. Rebuilt together, the second, made whole, claims its clusters, and the first is
// then joined to its own fragment; alone, the first stops at its break.
TEST_F(ReassemblyTest, AFileMadeWholeClaimsItsClustersAndSettlesAnotherFilesBreak) {
    const std::vector<std::uint8_t> first = makeFile(40);  // headers every 1,008 bytes, no index
    // The same chunks, but the one that begins 864 bytes into its fourth cluster, where the
    // first file's next header stands too, is 100 bytes longer.
    std::vector<std::uint32_t> sizes(40, 1000);
    sizes[13] = 1100;
    const std::vector<std::uint8_t> second = makeIndexedFile(sizes);
    place(first, [] {
        std::vector<std::int64_t> clusters = runOf(10, 3);
        const std::vector<std::int64_t> rest = runOf(50, 10);
        clusters.insert(clusters.end(), rest.begin(), rest.end());
        return clusters;
    }());
    place(second, [] {
        std::vector<std::int64_t> clusters = runOf(20, 3);
        const std::vector<std::int64_t> rest = runOf(30, 10);
        clusters.insert(clusters.end(), rest.begin(), rest.end());
        return clusters;
    }());
    for (const std::int64_t c : {13, 14, 15, 23, 24, 25})
        for (std::int64_t i = 0; i < kCluster; ++i)
            volume[static_cast<std::size_t>(c * kCluster + i)] = static_cast<std::uint8_t>(i * 13 + c);

    const Reassembled alone = rebuild(first, 10);
    EXPECT_EQ(alone.extents.size(), 1u);
    EXPECT_EQ(alone.verdict.state, EntryState::damaged);

    EntryVerdict damaged;
    damaged.state = EntryState::damaged;
    damaged.damagedAtByte = 3 * kCluster;
    const std::vector<Reassembled> together = reassembler->rebuildAll(
        {{10 * kCluster / 512, static_cast<std::int64_t>(first.size()) / 512 + 1, damaged},
         {20 * kCluster / 512, static_cast<std::int64_t>(second.size()) / 512 + 1, damaged}});
    ASSERT_EQ(together.size(), 2u);
    ASSERT_EQ(together[1].extents.size(), 2u);
    EXPECT_EQ(together[1].extents[1].firstSector, 30 * kCluster / 512);
    EXPECT_EQ(together[1].verdict.state, EntryState::complete);
    ASSERT_EQ(together[0].extents.size(), 2u) << entryStateName(together[0].verdict.state);
    EXPECT_EQ(together[0].extents[1].firstSector, 50 * kCluster / 512);
    EXPECT_EQ(together[0].verdict.state, EntryState::complete);
}

// Forty copies of the next fragment's first cluster, each matching the index in its own
// cluster: each run is followed a few clusters further, the true one alone goes on matching,
// and the search stays bounded (each candidate walked at most once a cluster it is followed).
TEST_F(ReassemblyTest, CopiesOfTheNextClusterAreToldApartByTheClustersAfterThem) {
    std::vector<std::uint32_t> sizes(60, 1000);
    for (std::size_t c = 0; c < sizes.size(); ++c) sizes[c] = 1000 + static_cast<std::uint32_t>(c % 7) * 2;
    const std::vector<std::uint8_t> file = makeIndexedFile(sizes);
    std::vector<std::int64_t> clusters = runOf(10, 3);
    const std::vector<std::int64_t> rest = runOf(300, 14);
    clusters.insert(clusters.end(), rest.begin(), rest.end());
    place(file, clusters);
    for (std::int64_t c = 13; c < 16; ++c)
        for (std::int64_t i = 0; i < kCluster; ++i)
            volume[static_cast<std::size_t>(c * kCluster + i)] = static_cast<std::uint8_t>(i * 13 + c);
    for (std::int64_t copy = 0; copy < 40; ++copy)
        std::memcpy(&volume[static_cast<std::size_t>((100 + 2 * copy) * kCluster)],
                    &volume[static_cast<std::size_t>(300 * kCluster)], kCluster);
    Reassembler* used = nullptr;
    const Reassembled rebuilt = rebuild(file, 10, &used);
    ASSERT_EQ(rebuilt.extents.size(), 2u) << entryStateName(rebuilt.verdict.state);
    EXPECT_EQ(rebuilt.extents[1].firstSector, 300 * kCluster / 512);
    EXPECT_EQ(rebuilt.verdict.state, EntryState::complete);
    EXPECT_LE(used->candidatesTried(), 41 * (1 + 8) + 8);
}

TEST_F(ReassemblyTest, EveryClusterACandidateLeavesTheFileAtItsBreakAfterABoundedSearch) {
    const std::vector<std::uint8_t> file = makeFile(40);
    std::vector<std::int64_t> clusters = runOf(10, 3);
    const std::vector<std::int64_t> rest = runOf(50, 10);
    clusters.insert(clusters.end(), rest.begin(), rest.end());
    place(file, clusters);
    // A thousand copies of the second fragment's first cluster: each continues the file.
    for (std::int64_t c = 500; c < 1500; ++c)
        std::memcpy(&volume[static_cast<std::size_t>(c * kCluster)], &volume[static_cast<std::size_t>(50 * kCluster)], kCluster);
    Reassembler* used = nullptr;
    const Reassembled rebuilt = rebuild(file, 10, &used);
    EXPECT_EQ(rebuilt.extents.size(), 1u);
    EXPECT_EQ(rebuilt.verdict.state, EntryState::damaged);
    EXPECT_EQ(rebuilt.verdict.damagedAtByte, 3 * kCluster);
    EXPECT_LE(used->candidatesTried(), 65);
}

// A second cluster that also continues the file at its break, placed by hand: an exact copy of
// the file's second fragment (before or after the true one) leaves two confirmed candidates
// and no index to choose, so the file stops at its break; a copy whose chunks do not chain on
// to its end (an id that is no stream's, a size that misses the next header) is no candidate,
// and the true fragment is joined.
struct RivalCase {
    const char* name;
    const char* what;
    std::int64_t rivalFirstCluster;
    // A change to the rival's copy of the second fragment's first cluster, at the offset of
    // its second chunk header; none for an exact copy.
    std::function<void(std::uint8_t* secondHeader)> spoil;
    bool joined;
};

class RivalFragment : public ReassemblyTest, public ::testing::WithParamInterface<RivalCase> {};

TEST_P(RivalFragment, IsJoinedOnlyWhenOneCandidateContinuesTheFile) {
    const RivalCase& c = GetParam();
    const std::vector<std::uint8_t> file = makeFile(40);
    std::vector<std::int64_t> clusters = runOf(10, 3);
    const std::vector<std::int64_t> rest = runOf(50, 10);
    clusters.insert(clusters.end(), rest.begin(), rest.end());
    place(file, clusters);
    std::memcpy(&volume[static_cast<std::size_t>(c.rivalFirstCluster * kCluster)],
                &volume[static_cast<std::size_t>(50 * kCluster)], static_cast<std::size_t>(10 * kCluster));
    // The second fragment begins at file byte 3 clusters in: its first chunk header stands at
    // 48 + 13 * 1008 = 13,152 (864 into the cluster), the second 1,008 bytes later.
    std::uint8_t* secondHeader = &volume[static_cast<std::size_t>(c.rivalFirstCluster * kCluster + 864 + 1008)];
    ASSERT_EQ(std::memcmp(secondHeader, "00dc", 4), 0);
    if (c.spoil) c.spoil(secondHeader);

    const Reassembled rebuilt = rebuild(file, 10);
    if (c.joined) {
        ASSERT_EQ(rebuilt.extents.size(), 2u) << c.what;
        EXPECT_EQ(rebuilt.extents[1].firstSector, 50 * kCluster / 512) << c.what;
        EXPECT_EQ(rebuilt.verdict.state, EntryState::complete) << c.what;
    } else {
        EXPECT_EQ(rebuilt.extents.size(), 1u) << c.what;
        EXPECT_EQ(rebuilt.verdict.state, EntryState::damaged) << c.what;
        EXPECT_EQ(rebuilt.verdict.damagedAtByte, 3 * kCluster) << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RivalFragment,
    ::testing::Values(
        RivalCase{"exact_copy_after", "an exact copy after the true fragment", 80, nullptr, false},
        RivalCase{"exact_copy_nearer", "an exact copy before the true fragment, nearer the break", 20, nullptr, false},
        RivalCase{"copy_with_no_stream_id", "a copy with an id of no stream", 80,
                  [](std::uint8_t* header) { std::memcpy(header, "zzzz", 4); }, true},
        RivalCase{"copy_with_wrong_size", "a copy whose size misses the next header", 20,
                  [](std::uint8_t* header) { put32Raw(header + 4, 996); }, true}),
    [](const ::testing::TestParamInfo<RivalCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vantrel
