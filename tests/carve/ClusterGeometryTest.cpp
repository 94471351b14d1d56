// The cluster grid chosen from the boot sectors found and the file starts: the boot sector's
// when the starts agree, else inferred from the starts, else none; never one the starts
// contradict.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "DiskImage.h"
#include "carve/ClusterGeometry.h"

namespace vantrel {
namespace {

// firstClusterSector is counted from the start of the disk, not from the boot sector, so callers
// add the partition's own start, as in 900'000 + 32.
VolumeBootSector fat32At(std::int64_t sector, std::int64_t clusterSectors, std::int64_t firstClusterSector) {
    return {sector, {"FAT32", clusterSectors, firstClusterSector}};
}

TEST(ClusterGeometry, TakesTheBootSectorsGridWhenEveryFileStartLiesOnIt) {
    // Data area at 2,014: clusters of 64 sectors start at 2,014 + 64k, 2014 % 64 = 30.
    const std::vector<VolumeBootSector> boots = {fat32At(0, 64, 2014)};
    const std::vector<std::int64_t> starts = {2014 + 64, 2014 + 64 * 9, 2014 + 64 * 1000};
    const ClusterGeometry geometry = chooseClusterGeometry(boots, starts);
    EXPECT_EQ(geometry.source, GeometrySource::bootSector);
    EXPECT_EQ(geometry.clusterSectors, 64);
    EXPECT_EQ(geometry.gridOffsetSectors, 30);
    EXPECT_EQ(geometry.fileSystem, "FAT32");
    EXPECT_EQ(geometry.fileStarts, 3);
    // 2014 + 64 * 5 is 2,334, and 2,334 % 64 = 30, the grid's offset; 32 sectors on, the remainder
    // is 62, so no cluster starts there. The cluster's last sector, 2,397, rounds down to 2,334.
    EXPECT_TRUE(geometry.isClusterStart(2014 + 64 * 5));
    EXPECT_FALSE(geometry.isClusterStart(2014 + 64 * 5 + 32));
    EXPECT_EQ(geometry.clusterStartOf(2014 + 64 * 5 + 63), 2014 + 64 * 5);
    EXPECT_NE(geometry.reason.find("all 3 file starts"), std::string::npos) << geometry.reason;
}

// An empty list of starts contradicts nothing, so the boot sector's grid stands, and the reason
// must mention that there was no start.
TEST(ClusterGeometry, TakesTheBootSectorWithNothingToCheckItAgainst) {
    const std::vector<VolumeBootSector> boots = {fat32At(0, 256, 4096)};
    const ClusterGeometry geometry = chooseClusterGeometry(boots, {});
    EXPECT_EQ(geometry.source, GeometrySource::bootSector);
    EXPECT_EQ(geometry.clusterSectors, 256);
    EXPECT_NE(geometry.reason.find("no file start"), std::string::npos) << geometry.reason;
}

TEST(ClusterGeometry, NeverKeepsABootSectorGridThatTheFileStartsContradict) {
    // A card formatted again with 64 KiB clusters over files written with 32 KiB ones: half
    // the old starts lie between the new grid's lines. The 32 KiB grid the starts share is
    // inferred instead.
    const std::vector<VolumeBootSector> boots = {fat32At(0, 128, 8192)};
    std::vector<std::int64_t> starts;
    // The starts lie 1, 4, 7 and so on up to 28 steps of 64 sectors past 8,192. Neighbours are 192
    // sectors apart, and 64 is the largest power of two that divides 192. The odd steps, 1, 7, 13,
    // 19 and 25, miss the 128-sector grid.
    for (int k = 0; k < 10; ++k) starts.push_back(8192 + 64 * (3 * k + 1));
    const ClusterGeometry geometry = chooseClusterGeometry(boots, starts);
    EXPECT_EQ(geometry.source, GeometrySource::inferred);
    EXPECT_EQ(geometry.clusterSectors, 64);
    EXPECT_EQ(geometry.gridOffsetSectors, 0);
    // The file system's name still comes from the boot sector although its grid was turned down,
    // and startsOffGrid counts the misses against that refused grid, not the inferred one.
    EXPECT_EQ(geometry.fileSystem, "FAT32");
    EXPECT_EQ(geometry.startsOffGrid, 5);
    for (const std::int64_t start : starts) EXPECT_TRUE(geometry.isClusterStart(start));
}

TEST(ClusterGeometry, PicksThePartitionWhoseGridHoldsTheStarts) {
    // The first grid has offset 2,148 % 64 = 36, while the starts below are multiples of 64, so
    // none lies on it. All three lie on the second, whose offset is 900,032 % 256 = 192.
    const std::vector<VolumeBootSector> boots = {fat32At(2048, 64, 2048 + 100), fat32At(900'000, 256, 900'000 + 32)};
    const std::vector<std::int64_t> starts = {900'032 + 256, 900'032 + 256 * 7, 900'032 + 256 * 8};
    const ClusterGeometry geometry = chooseClusterGeometry(boots, starts);
    EXPECT_EQ(geometry.source, GeometrySource::bootSector);
    EXPECT_EQ(geometry.clusterSectors, 256);
    EXPECT_EQ(geometry.gridOffsetSectors, (900'032) % 256);
}

struct InferCase {
    const char* what;
    std::vector<std::int64_t> starts;
    GeometrySource source;
    std::int64_t clusterSectors;
    std::int64_t gridOffsetSectors;
};

class InferredGeometry : public ::testing::TestWithParam<InferCase> {};

TEST_P(InferredGeometry, FromTheFileStartsAlone) {
    const InferCase& c = GetParam();
    const ClusterGeometry geometry = chooseClusterGeometry({}, c.starts);
    EXPECT_EQ(geometry.source, c.source) << c.what << ": " << geometry.reason;
    EXPECT_EQ(geometry.clusterSectors, c.clusterSectors) << c.what;
    EXPECT_EQ(geometry.gridOffsetSectors, c.gridOffsetSectors) << c.what;
    EXPECT_NE(geometry.reason.find("no boot sector"), std::string::npos) << geometry.reason;
    if (c.source == GeometrySource::none) {
        EXPECT_NE(geometry.reason.find("not reassembled"), std::string::npos) << geometry.reason;
    }
}

// The first case has gaps of 256, 1,536 and 1,792 sectors, all multiples of 256, and each start
// leaves 30. Gaps of 1 << 20 sectors, 512 MiB, still give only 65,536. The irregular starts share
// no step above 1 sector, and gaps of 4 sectors mean 2 KiB. Three starts are too few to infer a
// grid from, though enough to confirm a boot sector's above.
INSTANTIATE_TEST_SUITE_P(
    Cases, InferredGeometry,
    ::testing::Values(
        InferCase{"128 KiB on an offset of 30", {30 + 256 * 3, 30 + 256 * 4, 30 + 256 * 10, 30 + 256 * 17},
                  GeometrySource::inferred, 256, 30},
        InferCase{"any order, repeats", {30 + 256 * 17, 30 + 256 * 3, 30 + 256 * 3, 30 + 256 * 10, 30 + 256 * 4},
                  GeometrySource::inferred, 256, 30},
        InferCase{"capped at 32 MiB", {0, 1 << 20, 2 << 20, 3 << 20}, GeometrySource::inferred, 65536, 0},
        InferCase{"irregular starts", {1001, 1234, 5000, 7777, 9000}, GeometrySource::none, 0, 0},
        InferCase{"a grid under 4 KiB", {4, 8, 12, 20}, GeometrySource::none, 0, 0},
        InferCase{"too few starts", {256, 512, 1024}, GeometrySource::none, 0, 0},
        InferCase{"nothing found", {}, GeometrySource::none, 0, 0}));

TEST(ClusterGeometry, FindsTheBootSectorAtSectorZeroOrInEachPartition) {
    std::vector<std::vector<std::uint8_t>> sectors(4096, std::vector<std::uint8_t>(512, 0));
    // The lambda holds the vector by reference, so writing to it later changes the disk for the
    // second search. Reading past the end returns false.
    const auto source = [&](std::uint64_t n, std::span<std::uint8_t, 512> into) {
        if (n >= sectors.size()) return false;
        std::copy(sectors[n].begin(), sectors[n].end(), into.begin());
        return true;
    };
    sectors[0] = testing::bootSector(testing::BootSectorKind::exfat, 4096);
    sectors[0][88] = 128;  // heap at sector 128, clusters of 8 sectors
    std::vector<VolumeBootSector> found = findVolumeBootSectors(source, 4096 * 512);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].clusters.firstClusterSector, 128);

    // The partition table replaces the boot sector in sector 0, so the volumes must now be found
    // through its entries, at 64 and 2,048.
    sectors[0] = testing::mbrSector({testing::MbrEntry{0, 0x0C, 64, 1000}, testing::MbrEntry{0, 0x07, 2048, 2000}});
    sectors[64] = testing::bootSector(testing::BootSectorKind::fat32, 1000);
    sectors[2048] = testing::bootSector(testing::BootSectorKind::ntfs, 2000);
    found = findVolumeBootSectors(source, 4096 * 512);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].sector, 64);
    EXPECT_EQ(found[0].clusters.fileSystem, "FAT32");
    // FAT32 keeps reserved sectors and its tables ahead of the data, so its first cluster lies
    // beyond the boot sector; NTFS counts clusters from the volume's first sector, so there the
    // two are the same.
    EXPECT_GT(found[0].clusters.firstClusterSector, 64);
    EXPECT_EQ(found[1].clusters.fileSystem, "NTFS");
    EXPECT_EQ(found[1].clusters.firstClusterSector, 2048);
}

}  // namespace
}  // namespace vantrel
