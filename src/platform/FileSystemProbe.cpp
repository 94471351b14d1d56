#include "platform/FileSystemProbe.h"

#include "platform/LittleEndianReader.h"
#include "platform/SectorSize.h"

namespace vantrel::platform {

namespace {

bool isPowerOfTwo(std::uint64_t n) { return n != 0 && (n & (n - 1)) == 0; }

bool hasBootSignature(const LittleEndianReader& r) {
    return r.fits(510, 2) && r.u8(510) == 0x55 && r.u8(511) == 0xAA;
}

bool hasJump(const LittleEndianReader& r) {
    return (r.u8(0) == 0xEB && r.u8(2) == 0x90) || r.u8(0) == 0xE9;
}

// The FAT kind of a boot sector, or "" when its parameter block is not a plausible one.
std::string fatKind(const LittleEndianReader& r) {
    if (!r.fits(0, kSectorBytes) || !hasBootSignature(r) || !hasJump(r)) return "";
    const FatParameterBlock fat = readFatParameterBlock(r.bytes(0, kSectorBytes));
    const std::uint8_t media = r.u8(21);
    if (fat.bytesPerSector < 512 || fat.bytesPerSector > 4096 || !isPowerOfTwo(fat.bytesPerSector)) return "";
    if (!isPowerOfTwo(fat.sectorsPerCluster) || fat.sectorsPerCluster > 128) return "";
    if (fat.reservedSectors == 0 || fat.fatCount == 0 || fat.fatCount > 2) return "";
    if (media != 0xF0 && media < 0xF8) return "";

    if (fat.fatSectors == 0 || fat.totalSectors == 0) return "";
    if (fat.fatSectors16 == 0) return "FAT32";  // only FAT32 keeps its FAT size in the 32-bit field

    const std::uint64_t metadataSectors = fat.firstDataSector();
    if (metadataSectors >= fat.totalSectors) return "";
    const std::uint64_t clusters = (fat.totalSectors - metadataSectors) / fat.sectorsPerCluster;
    return clusters < 4085 ? "FAT12" : "FAT16";
}

bool isNtfs(const LittleEndianReader& r) {
    return r.fits(0, kSectorBytes) && hasBootSignature(r) && r.matches(3, "NTFS    ");
}

bool isExfat(const LittleEndianReader& r) {
    return r.fits(0, kSectorBytes) && hasBootSignature(r) && r.matches(3, "EXFAT   ");
}

std::string extKind(const LittleEndianReader& r) {
    constexpr std::size_t kSuperblock = 1024;
    if (!r.fits(kSuperblock, 104) || r.u16(kSuperblock + 56) != 0xEF53) return "";
    const std::uint32_t compat = r.u32(kSuperblock + 92);
    const std::uint32_t incompat = r.u32(kSuperblock + 96);
    const std::uint32_t roCompat = r.u32(kSuperblock + 100);
    // Features ext3 cannot mount: extents, 64-bit, flex_bg, inline data and the like;
    // huge files, group checksums, nlink of dirs, extra inode size, metadata checksums.
    constexpr std::uint32_t kExt4Incompat = 0x0040 | 0x0080 | 0x0200 | 0x0400 | 0x1000 | 0x8000;
    constexpr std::uint32_t kExt4RoCompat = 0x0008 | 0x0010 | 0x0020 | 0x0040 | 0x0400;
    constexpr std::uint32_t kHasJournal = 0x0004;
    if ((incompat & kExt4Incompat) != 0 || (roCompat & kExt4RoCompat) != 0) return "ext4";
    if ((compat & kHasJournal) != 0) return "ext3";
    return "ext2";
}

}  // namespace

std::string probeFileSystem(std::span<const std::uint8_t> firstBytes) {
    const LittleEndianReader r(firstBytes);
    if (!r.fits(0, kSectorBytes)) return "";
    if (isNtfs(r)) return "NTFS";
    if (isExfat(r)) return "exFAT";
    if (auto fat = fatKind(r); !fat.empty()) return fat;
    return extKind(r);
}

FatParameterBlock readFatParameterBlock(std::span<const std::uint8_t> bootSector) {
    const LittleEndianReader r(bootSector);
    FatParameterBlock fat;
    fat.bytesPerSector = r.u16(11);
    fat.sectorsPerCluster = r.u8(13);
    fat.reservedSectors = r.u16(14);
    fat.fatCount = r.u8(16);
    fat.rootEntries = r.u16(17);
    fat.fatSectors16 = r.u16(22);
    fat.fatSectors = fat.fatSectors16 != 0 ? fat.fatSectors16 : r.u32(36);
    const std::uint64_t totalSectors16 = r.u16(19);
    fat.totalSectors = totalSectors16 != 0 ? totalSectors16 : r.u32(32);
    return fat;
}

bool isVolumeBootSector(std::span<const std::uint8_t> sector0) {
    const LittleEndianReader r(sector0);
    return isNtfs(r) || isExfat(r) || !fatKind(r).empty();
}

}  // namespace vantrel::platform
