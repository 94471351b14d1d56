#include "platform/FileSystemProbe.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "DiskImage.h"
#include "TempDir.h"

namespace vantrel::platform {
namespace {

using testing::BootSectorKind;

std::vector<std::uint8_t> volumeHead(const std::vector<std::uint8_t>& sector0) {
    std::vector<std::uint8_t> head(kFileSystemProbeBytes, 0);
    std::copy(sector0.begin(), sector0.end(), head.begin());
    return head;
}

// An ext superblock (at byte 1024) with the magic and the given feature words.
std::vector<std::uint8_t> extHead(std::uint32_t compat, std::uint32_t incompat, std::uint32_t roCompat) {
    std::vector<std::uint8_t> head(kFileSystemProbeBytes, 0);
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) head[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    head[1080] = 0x53;
    head[1081] = 0xEF;
    put32(1024 + 92, compat);
    put32(1024 + 96, incompat);
    put32(1024 + 100, roCompat);
    return head;
}

struct ProbeCase {
    const char* name;
    std::vector<std::uint8_t> head;
    std::string expected;
};

void PrintTo(const ProbeCase& c, std::ostream* os) { *os << c.name; }

class Probe : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(Probe, NamesTheFileSystem) { EXPECT_EQ(probeFileSystem(GetParam().head), GetParam().expected) << GetParam().name; }

std::vector<std::uint8_t> fat16Small() {
    // Fewer than 4,085 clusters make it FAT12 whatever the type text says.
    auto sector = testing::bootSector(BootSectorKind::fat16, 2000);
    return volumeHead(sector);
}

std::vector<std::uint8_t> changed(std::vector<std::uint8_t> bytes, std::size_t at, std::uint8_t value) {
    bytes.at(at) = value;
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Table, Probe,
    ::testing::Values(
        ProbeCase{"FAT32", volumeHead(testing::bootSector(BootSectorKind::fat32, 1 << 20)), "FAT32"},
        ProbeCase{"FAT16", volumeHead(testing::bootSector(BootSectorKind::fat16, 40000)), "FAT16"},
        ProbeCase{"FAT12 by cluster count", fat16Small(), "FAT12"},
        ProbeCase{"exFAT", volumeHead(testing::bootSector(BootSectorKind::exfat, 1 << 20)), "exFAT"},
        ProbeCase{"NTFS", volumeHead(testing::bootSector(BootSectorKind::ntfs, 1 << 20)), "NTFS"},
        ProbeCase{"ext2", extHead(0, 0x0002, 0x0001), "ext2"},
        ProbeCase{"ext3", extHead(0x0004, 0x0002, 0x0001), "ext3"},
        ProbeCase{"ext4 (extents)", extHead(0x0004, 0x0002 | 0x0040, 0x0001), "ext4"},
        ProbeCase{"ext4 (metadata checksums)", extHead(0x0004, 0x0002, 0x0400), "ext4"},
        ProbeCase{"zeros", std::vector<std::uint8_t>(kFileSystemProbeBytes, 0), ""},
        ProbeCase{"FAT32 without 55AA", changed(volumeHead(testing::bootSector(BootSectorKind::fat32, 1 << 20)), 510, 0), ""},
        ProbeCase{"FAT32 with sector size 500", changed(volumeHead(testing::bootSector(BootSectorKind::fat32, 1 << 20)), 11, 0xF4), ""},
        ProbeCase{"FAT32 with 3 sectors a cluster", changed(volumeHead(testing::bootSector(BootSectorKind::fat32, 1 << 20)), 13, 3), ""},
        ProbeCase{"FAT32 with media 0x12", changed(volumeHead(testing::bootSector(BootSectorKind::fat32, 1 << 20)), 21, 0x12), ""},
        ProbeCase{"partition table", volumeHead(testing::mbrSector({testing::MbrEntry{0x80, 0x07, 63, 1000}})), ""},
        ProbeCase{"too few bytes", std::vector<std::uint8_t>(100, 0xEB), ""}));

TEST(Probe, ShortHeadStillRecognisesBootSectorsButNotExt) {
    EXPECT_EQ(probeFileSystem(testing::bootSector(BootSectorKind::ntfs, 1 << 20)), "NTFS");
    auto ext = extHead(0, 0, 0);
    ext.resize(1060);
    EXPECT_EQ(probeFileSystem(ext), "");
}

TEST(BootSector, OnlyVolumeBootSectorsCount) {
    EXPECT_TRUE(isVolumeBootSector(testing::bootSector(BootSectorKind::fat32, 1 << 20)));
    EXPECT_TRUE(isVolumeBootSector(testing::bootSector(BootSectorKind::exfat, 1 << 20)));
    EXPECT_TRUE(isVolumeBootSector(testing::bootSector(BootSectorKind::ntfs, 1 << 20)));
    EXPECT_FALSE(isVolumeBootSector(testing::mbrSector({testing::MbrEntry{0x80, 0x07, 63, 1000}})));
    EXPECT_FALSE(isVolumeBootSector(extHead(0, 0, 0)));
}

}  // namespace
}  // namespace vantrel::platform
