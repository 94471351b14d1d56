// Following a file that broke onto the clusters read after its break, over volumes laid out by
// hand on a grid of 4 KiB clusters and handed over in pieces that do not fall on it: two files
// whose clusters alternate, a break that cuts a chunk header, a chunk longer than a cluster,
// a cluster where another file begins, an unreadable sector, and a search that finds nothing.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "RiffLayout.h"
#include "carve/FragmentFollower.h"

namespace vantrel {
namespace {

constexpr std::int64_t kCluster = 4096;
constexpr std::size_t kPieceBytes = 6000;  // pieces cross cluster boundaries

struct StreamFile {
    std::vector<std::uint8_t> bytes;
    std::vector<std::int64_t> headers;  // of its chunks, from its first byte
};

// A RIFF file of stream chunks (video and sound in turn) of the given sizes.
StreamFile streamFile(const std::vector<std::uint32_t>& sizes) {
    testing::RiffLayout layout;
    StreamFile file;
    std::int64_t at = 12;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        layout.chunk(i % 2 == 0 ? "00dc" : "01wb", sizes[i]);
        file.headers.push_back(at);
        at += 8 + sizes[i] + sizes[i] % 2;
    }
    file.bytes = layout.bytes();
    return file;
}

std::vector<std::uint32_t> mixedSizes(std::size_t count, std::uint32_t seed) {
    std::vector<std::uint32_t> sizes;
    for (std::size_t i = 0; i < count; ++i) sizes.push_back(i % 2 == 0 ? 900 + (seed * 37 + i * 613) % 2400 : 441 + (i % 3));
    return sizes;
}

std::int64_t clustersOf(const StreamFile& file) {
    return (static_cast<std::int64_t>(file.bytes.size()) + kCluster - 1) / kCluster;
}

// The first chunk header at or after the file's byte.
std::int64_t headerAtOrAfter(const StreamFile& file, std::int64_t byte) {
    for (const std::int64_t header : file.headers)
        if (header >= byte) return header;
    return -1;
}

class FragmentFollowerTest : public ::testing::Test {
protected:
    FragmentFollowerTest() : volume(static_cast<std::size_t>(kCluster) * 1600, 0) {
        grid.source = GeometrySource::bootSector;
        grid.clusterSectors = kCluster / 512;
    }
    void place(const StreamFile& file, const std::vector<std::int64_t>& clusters) {
        for (std::size_t i = 0; i < clusters.size(); ++i) {
            const std::size_t from = i * kCluster;
            const std::size_t count = std::min<std::size_t>(kCluster, file.bytes.size() - from);
            std::memcpy(&volume[static_cast<std::size_t>(clusters[i] * kCluster)], &file.bytes[from], count);
        }
    }
    // Feeds the whole volume from firstByte on; what the follower takes is collected.
    void feedFrom(FragmentFollower& follower, std::int64_t firstByte, const std::vector<SectorRange>& unreadable = {}) {
        for (auto at = static_cast<std::size_t>(firstByte); at < volume.size(); at += kPieceBytes) {
            const std::size_t count = std::min(kPieceBytes, volume.size() - at);
            follower.feed(static_cast<std::int64_t>(at), std::span(volume).subspan(at, count), unreadable, entryStarts,
                          [this](std::int64_t volumeFirstByte, std::span<const std::uint8_t> bytes) {
                              takenAt.push_back(volumeFirstByte);
                              taken.insert(taken.end(), bytes.begin(), bytes.end());
                              return true;
                          });
        }
    }
    std::unique_ptr<FragmentFollower> followerAt(const StreamFile& file, std::int64_t firstCluster, std::int64_t firstBadByte) {
        return FragmentFollower::atBreak(grid, firstCluster * kCluster, std::span(file.bytes).first(12), firstBadByte);
    }
    // The file's bytes from byte on, up to its last sector.
    static std::vector<std::uint8_t> restOf(const StreamFile& file, std::int64_t byte) {
        std::vector<std::uint8_t> rest(file.bytes.begin() + byte, file.bytes.end());
        rest.resize((file.bytes.size() + 511) / 512 * 512 - static_cast<std::size_t>(byte), 0);
        return rest;
    }

    std::vector<std::uint8_t> volume;
    ClusterGeometry grid;
    std::vector<std::int64_t> entryStarts;
    std::vector<std::int64_t> takenAt;
    std::vector<std::uint8_t> taken;
};

// Runs of 1 to 4 clusters in turn, as a two-channel camera leaves them.
TEST_F(FragmentFollowerTest, TakesTheClustersOfOneOfTwoFilesWrittenInTurnInTheirOrder) {
    const StreamFile a = streamFile(mixedSizes(160, 1));
    const StreamFile b = streamFile(mixedSizes(160, 2));
    std::vector<std::int64_t> aClusters;
    std::vector<std::int64_t> bClusters;
    std::int64_t next = 10;
    for (int turn = 0; static_cast<std::int64_t>(aClusters.size()) < clustersOf(a) ||
                       static_cast<std::int64_t>(bClusters.size()) < clustersOf(b);
         ++turn) {
        for (auto* clusters : {&aClusters, &bClusters}) {
            const std::int64_t wanted = clusters == &aClusters ? clustersOf(a) : clustersOf(b);
            for (int k = 0; k < 1 + (turn * 3 + (clusters == &aClusters ? 1 : 2)) % 4; ++k)
                if (static_cast<std::int64_t>(clusters->size()) < wanted) clusters->push_back(next++);
        }
    }
    place(a, aClusters);
    place(b, bClusters);
    std::int64_t firstRun = 1;
    while (aClusters[static_cast<std::size_t>(firstRun)] == aClusters[0] + firstRun) ++firstRun;
    ASSERT_GT(clustersOf(a), firstRun + 8);

    const auto follower = followerAt(a, aClusters[0], headerAtOrAfter(a, firstRun * kCluster));
    ASSERT_NE(follower, nullptr);
    EXPECT_EQ(follower->bytesBeforeBreak(), firstRun * kCluster);
    feedFrom(*follower, aClusters[0] * kCluster);

    EXPECT_TRUE(follower->finished());
    EXPECT_EQ(taken, restOf(a, firstRun * kCluster));
    std::vector<std::int64_t> expectedAt;
    for (std::size_t i = static_cast<std::size_t>(firstRun); i < aClusters.size(); ++i)
        expectedAt.push_back(aClusters[i] * kCluster);
    EXPECT_EQ(takenAt, expectedAt);
}

// A chunk header that the break cuts: its first bytes end the first fragment, its rest opens
// the next; and a chunk longer than a cluster, whose middle cluster holds no header at all,
// followed because it lies right after the cluster before it.
TEST_F(FragmentFollowerTest, FollowsAcrossAHeaderTheBreakCutsAndThroughAClusterWithoutAHeader) {
    StreamFile a;
    std::int64_t boundary = 0;
    for (std::uint32_t first = 1000; first < 1400 && boundary == 0; first += 2) {
        std::vector<std::uint32_t> sizes(40, 1000);
        sizes[0] = first;
        sizes[20] = 9000;  // spans a whole cluster of the second fragment
        a = streamFile(sizes);
        for (const std::int64_t header : a.headers) {
            const std::int64_t after = (header / kCluster + 1) * kCluster;
            if (after - header < 8 && header > 2 * kCluster && header < 4 * kCluster) boundary = after;
        }
    }
    ASSERT_GT(boundary, 0) << "no header cut by a boundary";
    const std::int64_t firstRun = boundary / kCluster;
    std::vector<std::int64_t> clusters;
    for (std::int64_t i = 0; i < clustersOf(a); ++i) clusters.push_back(i < firstRun ? 100 + i : 300 + i);
    place(a, clusters);
    // The scan read on into the cluster after the first fragment; it is another file's.
    std::memset(&volume[static_cast<std::size_t>((100 + firstRun) * kCluster)], 0x5A, kCluster);

    const std::int64_t cutHeader = headerAtOrAfter(a, boundary - 8);
    const auto follower = followerAt(a, 100, cutHeader);
    ASSERT_NE(follower, nullptr);
    EXPECT_EQ(follower->bytesBeforeBreak(), boundary);
    feedFrom(*follower, 100 * kCluster);

    EXPECT_TRUE(follower->finished());
    EXPECT_EQ(taken, restOf(a, boundary));
    ASSERT_FALSE(takenAt.empty());
    EXPECT_EQ(takenAt.front(), (300 + firstRun) * kCluster);
}

struct PassedOverCase {
    const char* what;
    bool entryStart;   // another file begins at the true next cluster
    bool unreadable;   // or a sector of it could not be read
};

class FragmentFollowerRefusals : public FragmentFollowerTest, public ::testing::WithParamInterface<PassedOverCase> {};

// The only cluster that continues the file is one it cannot take: it follows nothing, and
// gives up within its bound (the volume of zeros after it offers nothing else).
TEST_P(FragmentFollowerRefusals, TakeNothingTheFileCannotOwn) {
    const StreamFile a = streamFile(mixedSizes(40, 3));
    std::vector<std::int64_t> clusters;
    for (std::int64_t i = 0; i < clustersOf(a); ++i) clusters.push_back(i < 2 ? 10 + i : 20 + i);
    place(a, clusters);
    if (GetParam().entryStart) entryStarts = {22 * kCluster};
    std::vector<SectorRange> unreadable;
    if (GetParam().unreadable) unreadable.push_back({22 * kCluster / 512 + 3, 1});

    const auto follower = followerAt(a, 10, headerAtOrAfter(a, 2 * kCluster));
    ASSERT_NE(follower, nullptr);
    feedFrom(*follower, 10 * kCluster, unreadable);
    EXPECT_TRUE(taken.empty());
    EXPECT_FALSE(follower->finished());
    EXPECT_FALSE(follower->following());
}

INSTANTIATE_TEST_SUITE_P(Clusters, FragmentFollowerRefusals,
                         ::testing::Values(PassedOverCase{"where_another_file_begins", true, false},
                                           PassedOverCase{"with_an_unreadable_sector", false, true}),
                         [](const ::testing::TestParamInfo<PassedOverCase>& info) { return std::string(info.param.what); });

TEST_F(FragmentFollowerTest, ASearchThatFindsNothingGivesUpWithinItsBound) {
    const StreamFile a = streamFile(mixedSizes(40, 4));
    place(a, {10, 11});
    const auto follower = followerAt(a, 10, headerAtOrAfter(a, 2 * kCluster));
    ASSERT_NE(follower, nullptr);
    // Zeros and then, past the bound, the true rest: too far to be looked at.
    const std::int64_t far = 12 + FragmentFollower::kMostClustersSearched + 10;
    std::vector<std::int64_t> clusters;
    for (std::int64_t i = 0; i < clustersOf(a); ++i) clusters.push_back(i < 2 ? 10 + i : far + i);
    place(a, clusters);
    feedFrom(*follower, 10 * kCluster);
    EXPECT_TRUE(taken.empty());
    EXPECT_FALSE(follower->following());
}

TEST_F(FragmentFollowerTest, NoFollowerWhereTheFileOrTheGridSaysNothingToFollowBy) {
    const StreamFile a = streamFile(mixedSizes(40, 5));
    const auto head = std::span(a.bytes).first(12);
    const std::int64_t aBreak = headerAtOrAfter(a, 2 * kCluster);
    ASSERT_NE(FragmentFollower::atBreak(grid, 10 * kCluster, head, aBreak), nullptr);

    EXPECT_EQ(FragmentFollower::atBreak(ClusterGeometry{}, 10 * kCluster, head, aBreak), nullptr) << "no grid";
    EXPECT_EQ(FragmentFollower::atBreak(grid, 10 * kCluster + 512, head, aBreak), nullptr) << "a start off the grid";
    ClusterGeometry huge = grid;
    huge.clusterSectors = FragmentFollower::kMostClusterBytes / 512 * 2;
    EXPECT_EQ(FragmentFollower::atBreak(huge, 0, head, aBreak), nullptr) << "clusters too large";
    EXPECT_EQ(FragmentFollower::atBreak(grid, 10 * kCluster, head, 0), nullptr) << "a break at the first byte";
    EXPECT_EQ(FragmentFollower::atBreak(grid, 10 * kCluster, head, headerAtOrAfter(a, kCluster / 2)), nullptr)
        << "a break inside the first cluster";
    EXPECT_EQ(FragmentFollower::atBreak(grid, 10 * kCluster, head, static_cast<std::int64_t>(a.bytes.size())), nullptr)
        << "a break at the file's end";
    for (const std::uint32_t size : {0u, 0xFFFFFFFFu}) {
        std::vector<std::uint8_t> unwritten(head.begin(), head.end());
        for (int i = 0; i < 4; ++i) unwritten[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(size >> (8 * i));
        EXPECT_EQ(FragmentFollower::atBreak(grid, 10 * kCluster, unwritten, aBreak), nullptr) << "RIFF size " << size;
    }
    std::vector<std::uint8_t> notRiff(head.begin(), head.end());
    std::memcpy(notRiff.data(), "JUNK", 4);
    EXPECT_EQ(FragmentFollower::atBreak(grid, 10 * kCluster, notRiff, aBreak), nullptr) << "no RIFF header";
}

}  // namespace
}  // namespace vantrel
