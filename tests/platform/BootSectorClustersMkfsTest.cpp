// Boot sectors written by Linux's own formatting tools, when they are installed; built on
// Linux only. Where a tool can also put a file into the image without mounting it (mtools,
// ntfscp), the file's bytes must begin at a cluster start of the layout read.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "DiskImage.h"
#include "LoopMount.h"
#include "TempDir.h"
#include "platform/BootSectorClusters.h"

namespace vantrel::platform {
namespace {

// "command -v" is built into the shell, hence the sh -c; it exits with 0 when the tool is found.
// The name is pasted in unquoted, so it must be a plain word.
bool have(const std::string& tool) { return testing::runTool({"sh", "-c", "command -v " + tool}) == 0; }

// The sector at which the marker's bytes begin in the image's first 64 MiB (a new file
// system puts its first file there); -1 when they are not there.
std::int64_t sectorOf(const std::filesystem::path& image, const std::vector<std::uint8_t>& marker) {
    // 64 MiB is the whole of the FAT16 and NTFS images but just the front of the 2200 MiB FAT32
    // one, which keeps the read small.
    const std::vector<std::uint8_t> bytes = testing::readBytesAt(image, 0, 64ull << 20);
    const auto at = std::search(bytes.begin(), bytes.end(), marker.begin(), marker.end());
    if (at == bytes.end()) return -1;
    const auto offset = at - bytes.begin();
    // A match off a sector boundary counts as not found as well. An offset of 1,049,088 gives
    // sector 2049; 1,049,089 gives -1.
    return offset % 512 == 0 ? offset / 512 : -1;
}

// Writes the pattern to a file for the copy tools and returns the same bytes for sectorOf to look
// for. Its 4096 bytes are smaller than the clusters of the tests that copy it (8 KiB at least), so
// the file cannot be split, and too large to be kept inside an NTFS file record of the usual 1
// KiB.
std::vector<std::uint8_t> markerFile(const std::filesystem::path& file) {
    std::vector<std::uint8_t> marker = testing::offsetPattern(0x5A5A0000, 4096);
    testing::createImage(file, marker.size());
    testing::writeBytesAt(file, 0, marker);
    return marker;
}

void expectOnGrid(const BootSectorClusters& layout, std::int64_t sector) {
    // This also stops the -1 of sectorOf. With a data area at 2048 and 64-sector clusters, sector
    // 2112 passes (64 % 64 is 0) and 2100 fails (52).
    ASSERT_GE(sector, layout.firstClusterSector);
    EXPECT_EQ((sector - layout.firstClusterSector) % layout.clusterSectors, 0)
        << "file at sector " << sector << ", data area at " << layout.firstClusterSector;
}

TEST(BootSectorLayoutMkfs, Fat32OfMkfsVfatHoldsAFileCopiedByMtools) {
    if (!have("mkfs.vfat") || !have("mcopy")) GTEST_SKIP() << "mkfs.vfat or mtools is not installed";
    testing::TempDir dir;
    const auto image = dir.file("fat32.img");
    // FAT32 needs 65,525 clusters: 2.2 GB of 32 KiB, sparse.
    testing::createImage(image, 2200ull << 20);
    // 64 sectors of 512 bytes are 32 KiB, so 2200 MiB hold at most 70,400 clusters, which stays
    // above the FAT32 minimum after the tables are taken off.
    ASSERT_EQ(testing::runTool({"mkfs.vfat", "-F", "32", "-s", "64", image.string()}), 0);
    const auto layout = bootSectorClusters(testing::readBytesAt(image, 0, 512));
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->fileSystem, "FAT32");
    EXPECT_EQ(layout->clusterSectors, 64);
    const auto source = dir.file("marker.bin");
    const auto marker = markerFile(source);
    // "::" is how mtools names the image given with -i.
    ASSERT_EQ(testing::runTool({"mcopy", "-i", image.string(), source.string(), "::MARKER.BIN"}), 0);
    expectOnGrid(*layout, sectorOf(image, marker));
}

TEST(BootSectorLayoutMkfs, Fat16OfMkfsVfatHoldsAFileCopiedByMtools) {
    if (!have("mkfs.vfat") || !have("mcopy")) GTEST_SKIP() << "mkfs.vfat or mtools is not installed";
    testing::TempDir dir;
    const auto image = dir.file("fat16.img");
    testing::createImage(image, 64ull << 20);
    // 64 MiB in clusters of 16 sectors (8 KiB) give about 8,190 clusters, between the 4,085 where
    // FAT16 begins and the 65,525 where FAT32 does.
    ASSERT_EQ(testing::runTool({"mkfs.vfat", "-F", "16", "-s", "16", image.string()}), 0);
    const auto layout = bootSectorClusters(testing::readBytesAt(image, 0, 512));
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->fileSystem, "FAT16");
    EXPECT_EQ(layout->clusterSectors, 16);
    const auto source = dir.file("marker.bin");
    const auto marker = markerFile(source);
    ASSERT_EQ(testing::runTool({"mcopy", "-i", image.string(), source.string(), "::MARKER.BIN"}), 0);
    expectOnGrid(*layout, sectorOf(image, marker));
}

TEST(BootSectorLayoutMkfs, ExfatOfMkfsExfatAgreesWithDumpExfat) {
    if (!have("mkfs.exfat") || !have("dump.exfat")) GTEST_SKIP() << "exfatprogs is not installed";
    testing::TempDir dir;
    const auto image = dir.file("exfat.img");
    testing::createImage(image, 256ull << 20);
    ASSERT_EQ(testing::runTool({"mkfs.exfat", "-c", "128K", image.string()}), 0);
    const auto layout = bootSectorClusters(testing::readBytesAt(image, 0, 512));
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->fileSystem, "exFAT");
    EXPECT_EQ(layout->clusterSectors, 256);
    std::string dump;
    ASSERT_EQ(testing::runTool({"dump.exfat", image.string()}, &dump), 0);
    // dump.exfat: "Cluster Heap Offset (sector offset):\t\t<n>" in sectors of 512 bytes here.
    const auto at = dump.find("Cluster Heap Offset");
    ASSERT_NE(at, std::string::npos) << dump;
    // The search for digits starts at the colon, so the label itself cannot supply them.
    // std::stoll stops at the first character after the number, so the rest of the dump does no
    // harm.
    const auto digits = dump.find_first_of("0123456789", dump.find(':', at));
    EXPECT_EQ(std::stoll(dump.substr(digits)), layout->firstClusterSector) << dump;
}

TEST(BootSectorLayoutMkfs, NtfsOfMkntfsHoldsAFileCopiedByNtfscp) {
    if (!have("mkntfs") || !have("ntfscp")) GTEST_SKIP() << "ntfs-3g is not installed";
    testing::TempDir dir;
    const auto image = dir.file("ntfs.img");
    testing::createImage(image, 64ull << 20);
    // The first -F is needed because the target is a plain file, not a block device. The cluster
    // size is given in bytes: 32768 / 512 = 64 sectors.
    ASSERT_EQ(testing::runTool({"mkntfs", "-F", "-f", "-q", "-c", "32768", image.string()}), 0);
    const auto layout = bootSectorClusters(testing::readBytesAt(image, 0, 512));
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->fileSystem, "NTFS");
    EXPECT_EQ(layout->clusterSectors, 64);
    const auto source = dir.file("marker.bin");
    const auto marker = markerFile(source);
    ASSERT_EQ(testing::runTool({"ntfscp", "-f", image.string(), source.string(), "marker.bin"}), 0);
    expectOnGrid(*layout, sectorOf(image, marker));
}

}  // namespace
}  // namespace vantrel::platform
