// The cluster layout read from boot sectors made by hand, field by field.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "DiskImage.h"
#include "platform/BootSectorClusters.h"

namespace vantrel::platform {
namespace {

using testing::BootSectorKind;

void putLe(std::vector<std::uint8_t>& s, std::size_t offset, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) s[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

struct BootCase {
    const char* what;
    BootSectorKind kind;
    std::uint64_t totalSectors;
    std::vector<std::pair<std::size_t, std::pair<std::uint64_t, int>>> fields;  // offset -> value, width
    const char* fileSystem;
    std::int64_t clusterSectors;
    std::int64_t firstClusterSector;
};

class BootSectorLayout : public ::testing::TestWithParam<BootCase> {};

TEST_P(BootSectorLayout, GivesTheClusterSizeAndTheDataArea) {
    const BootCase& c = GetParam();
    std::vector<std::uint8_t> sector = testing::bootSector(c.kind, c.totalSectors);
    for (const auto& [offset, field] : c.fields) putLe(sector, offset, field.first, field.second);
    const auto layout = bootSectorClusters(sector);
    ASSERT_TRUE(layout) << c.what;
    EXPECT_EQ(layout->fileSystem, c.fileSystem) << c.what;
    EXPECT_EQ(layout->clusterSectors, c.clusterSectors) << c.what;
    EXPECT_EQ(layout->firstClusterSector, c.firstClusterSector) << c.what;
}

// FAT32: reserved + FATs × FAT size. FAT16: the root folder's 32-byte entries follow the FATs.
// exFAT: the heap offset in its own sectors. NTFS: clusters from the boot sector itself.
INSTANTIATE_TEST_SUITE_P(
    HandMade, BootSectorLayout,
    ::testing::Values(
        BootCase{"FAT32, 32 KiB", BootSectorKind::fat32, 4'000'000, {{13, {64, 1}}, {14, {38, 2}}, {36, {977, 4}}},
                 "FAT32", 64, 38 + 2 * 977},
        BootCase{"FAT32 of 4 KiB sectors", BootSectorKind::fat32, 1'000'000,
                 {{11, {4096, 2}}, {13, {8, 1}}, {14, {8, 2}}, {36, {100, 4}}}, "FAT32", 64, (8 + 200) * 8},
        BootCase{"FAT16, 16 KiB, 512 root entries", BootSectorKind::fat16, 400'000,
                 {{13, {32, 1}}, {14, {4, 2}}, {22, {60, 2}}}, "FAT16", 32, 4 + 120 + 32},
        BootCase{"exFAT, 128 KiB", BootSectorKind::exfat, 8'000'000, {{88, {32768, 4}}, {109, {8, 1}}}, "exFAT", 256,
                 32768},
        BootCase{"exFAT of 4 KiB sectors", BootSectorKind::exfat, 1'000'000,
                 {{88, {1000, 4}}, {108, {12, 1}}, {109, {3, 1}}}, "exFAT", 64, 8000},
        BootCase{"NTFS, 4 KiB", BootSectorKind::ntfs, 1'000'000, {{13, {8, 1}}}, "NTFS", 8, 0},
        BootCase{"NTFS, 256 KiB as a negative power", BootSectorKind::ntfs, 1'000'000, {{13, {256 - 18, 1}}},
                 "NTFS", 512, 0}));

TEST(BootSectorLayout, RefusesWhatGivesNoGridOfWholeSectors) {
    // exFAT clusters above 32 MiB, NTFS clusters below a sector, a sector that is no boot sector.
    std::vector<std::uint8_t> exfat = testing::bootSector(BootSectorKind::exfat, 1'000'000);
    exfat[109] = 17;
    EXPECT_FALSE(bootSectorClusters(exfat));
    std::vector<std::uint8_t> ntfs = testing::bootSector(BootSectorKind::ntfs, 1'000'000);
    ntfs[13] = 256 - 8;  // 256-byte clusters
    EXPECT_FALSE(bootSectorClusters(ntfs));
    std::vector<std::uint8_t> fat = testing::bootSector(BootSectorKind::fat32, 1'000'000);
    fat[13] = 3;  // not a power of two: no FAT at all
    EXPECT_FALSE(bootSectorClusters(fat));
    EXPECT_FALSE(bootSectorClusters(std::vector<std::uint8_t>(512, 0)));
    EXPECT_FALSE(bootSectorClusters(std::vector<std::uint8_t>(100, 0)));
}

}  // namespace
}  // namespace vantrel::platform
