#include "platform/FileSystemProbe.h"

#include "platform/LittleEndianReader.h"
#include "platform/SectorSize.h"

namespace vantrel::platform {

namespace {

bool isPowerOfTwo(std::uint32_t n) { return n != 0 && (n & (n - 1)) == 0; }

bool hasBootSignature(const LittleEndianReader& r) {
    return r.fits(510, 2) && r.u8(510) == 0x55 && r.u8(511) == 0xAA;
}

bool hasJump(const LittleEndianReader& r) {
    return (r.u8(0) == 0xEB && r.u8(2) == 0x90) || r.u8(0) == 0xE9;
}

// The FAT kind of a boot sector, or "" when its parameter block is not a plausible one.
std::string fatKind(const LittleEndianReader& r) {
    if (!r.fits(0, kSectorBytes) || !hasBootSignature(r) || !hasJump(r)) return "";
    const std::uint32_t bytesPerSector = r.u16(11);
    const std::uint32_t sectorsPerCluster = r.u8(13);
    const std::uint32_t reservedSectors = r.u16(14);
    const std::uint32_t fatCount = r.u8(16);
    const std::uint32_t rootEntries = r.u16(17);
    const std::uint32_t totalSectors16 = r.u16(19);
    const std::uint8_t media = r.u8(21);
    const std::uint32_t fatSectors16 = r.u16(22);
    const std::uint32_t totalSectors32 = r.u32(32);
    if (bytesPerSector < 512 || bytesPerSector > 4096 || !isPowerOfTwo(bytesPerSector)) return "";
    if (!isPowerOfTwo(sectorsPerCluster) || sectorsPerCluster > 128) return "";
    if (reservedSectors == 0 || fatCount == 0 || fatCount > 2) return "";
    if (media != 0xF0 && media < 0xF8) return "";

    const std::uint64_t fatSectors = fatSectors16 != 0 ? fatSectors16 : r.u32(36);
    const std::uint64_t totalSectors = totalSectors16 != 0 ? totalSectors16 : totalSectors32;
    if (fatSectors == 0 || totalSectors == 0) return "";
    if (fatSectors16 == 0) return "FAT32";  // only FAT32 keeps its FAT size in the 32-bit field

    const std::uint64_t rootDirSectors = (rootEntries * 32ull + bytesPerSector - 1) / bytesPerSector;
    const std::uint64_t metadataSectors = reservedSectors + fatCount * fatSectors + rootDirSectors;
    if (metadataSectors >= totalSectors) return "";
    const std::uint64_t clusters = (totalSectors - metadataSectors) / sectorsPerCluster;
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

bool isVolumeBootSector(std::span<const std::uint8_t> sector0) {
    const LittleEndianReader r(sector0);
    return isNtfs(r) || isExfat(r) || !fatKind(r).empty();
}

}  // namespace vantrel::platform
