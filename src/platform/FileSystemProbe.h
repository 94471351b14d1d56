#pragma once
// Recognising the file system that begins at a volume's first bytes, so that the drive
// selector can say what a letter holds. Pure: decides from the bytes given.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace vantrel::platform {

// How many of a volume's first bytes probeFileSystem needs to recognise every file system
// it knows (the ext superblock ends before byte 2048).
inline constexpr std::size_t kFileSystemProbeBytes = 4096;

// "FAT12", "FAT16", "FAT32", "exFAT", "NTFS", "ext2", "ext3" or "ext4"; "" when the bytes
// hold none of them (or are too few to tell).
// FAT is recognised by a plausible BIOS parameter block (jump, sector size, cluster size,
// reserved sectors, FAT count, media byte, 0x55AA) and its kind by the cluster count;
// exFAT and NTFS by their names at byte 3; ext by the magic 0xEF53 at byte 1080 and its
// kind by the feature flags.
std::string probeFileSystem(std::span<const std::uint8_t> firstBytes);

// True when the sector is the boot sector of a FAT, exFAT or NTFS volume: a drive that
// starts with one holds a single volume, not a partition table.
bool isVolumeBootSector(std::span<const std::uint8_t> sector0);

// The fields of a FAT boot sector's parameter block that place its data area, as they stand
// (nothing checked: probeFileSystem says whether they are plausible).
struct FatParameterBlock {
    std::uint64_t bytesPerSector = 0;
    std::uint64_t sectorsPerCluster = 0;
    std::uint64_t reservedSectors = 0;
    std::uint64_t fatCount = 0;
    std::uint64_t rootEntries = 0;
    std::uint64_t fatSectors16 = 0;  // 0 on FAT32, which keeps its FAT size in the 32-bit field
    std::uint64_t fatSectors = 0;
    std::uint64_t totalSectors = 0;
    // The volume's own sectors before the first cluster: reserved, FATs, root folder.
    std::uint64_t firstDataSector() const {
        const std::uint64_t rootDirSectors = (rootEntries * 32 + bytesPerSector - 1) / bytesPerSector;
        return reservedSectors + fatCount * fatSectors + rootDirSectors;
    }
};
// The sector must hold at least 512 bytes.
FatParameterBlock readFatParameterBlock(std::span<const std::uint8_t> bootSector);

}  // namespace vantrel::platform
