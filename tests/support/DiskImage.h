#pragma once
// Builders of small disk images for tests: sparse image files, bytes at an offset, MBR and
// EBR sectors, a whole GPT, and boot sectors that file-system recognisers accept. All
// multi-byte fields are written little-endian; sectors are 512 bytes.

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace vantrel::testing {

inline constexpr std::uint64_t kImageSectorBytes = 512;

// Creates the file (emptying an existing one) with the given length. The bytes are holes:
// they read as zero and take no disk space, so a 5 GiB image costs nothing.
void createImage(const std::filesystem::path& image, std::uint64_t lengthBytes);

// Writes bytes at byteOffset of an existing file; the file grows when they reach past its end.
void writeBytesAt(const std::filesystem::path& image, std::uint64_t byteOffset, std::span<const std::uint8_t> bytes);

// Up to lengthBytes bytes from byteOffset on (fewer where the file ends).
std::vector<std::uint8_t> readBytesAt(const std::filesystem::path& image, std::uint64_t byteOffset,
                                      std::uint64_t lengthBytes);

// The bytes [firstByte, firstByte + length) of a pattern that tells every position apart:
// each 8-byte-aligned word holds its own byte offset, little-endian, every byte XORed with
// 0xA5 (so zeros, as holes read, are rare in it). Write it at firstByte, read any part back
// and compare with offsetPattern of that part.
std::vector<std::uint8_t> offsetPattern(std::uint64_t firstByte, std::size_t length);

// One entry of an MBR or EBR. An entry with type 0 is empty.
struct MbrEntry {
    std::uint8_t status = 0x00;  // 0x80 active, 0x00 inactive
    std::uint8_t type = 0x00;
    std::uint32_t firstSector = 0;
    std::uint32_t sectorCount = 0;
};

// A 512-byte boot record: zero code, the entries at bytes 446, 462, 478 and 494, and the
// signature 0x55 0xAA at 510.
std::vector<std::uint8_t> mbrSector(const std::array<MbrEntry, 4>& entries);

// Writes mbrSector(entries) as sector sectorNumber of the image.
void writeMbr(const std::filesystem::path& image, std::uint64_t sectorNumber, const std::array<MbrEntry, 4>& entries);

// A logical partition and the extended boot record in front of it.
struct LogicalPartition {
    std::uint32_t recordSector = 0;  // absolute sector of its EBR
    std::uint32_t gapSectors = 63;   // from the EBR to the partition's first sector
    std::uint32_t sectorCount = 0;
    std::uint8_t type = 0x07;
};

// Writes the EBR chain of the extended partition that starts at extendedFirstSector, one
// record per logical partition in the order given: entry 1 is the data partition (start
// relative to its record), entry 2 the link of linkType to the next record (start relative
// to extendedFirstSector, count reaching to the end of the next logical partition); the last
// record has no link. The MBR's extended entry is the caller's.
void writeEbrChain(const std::filesystem::path& image, std::uint32_t extendedFirstSector, std::uint8_t linkType,
                   std::span<const LogicalPartition> logicals);

// The GPT type "basic data" as stored on disk (mixed-endian GUID EBD0A0A2-B9E5-4433-87C0-68B6B72699C7).
inline constexpr std::array<std::uint8_t, 16> kGptBasicDataType = {0xA2, 0xA0, 0xD0, 0xEB, 0xE5, 0xB9, 0x33, 0x44,
                                                                   0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99, 0xC7};

struct GptEntry {
    int slot = 0;  // 0-127, the place in the entry array
    std::array<std::uint8_t, 16> type = kGptBasicDataType;
    std::uint64_t firstLba = 0;
    std::uint64_t lastLba = 0;  // inclusive
};

// Writes a complete GPT for an image of diskSectors sectors: a protective MBR (one entry of
// type 0xEE from LBA 1), the header at LBA 1 with 128 entries of 128 bytes from LBA 2, the
// backup entries and header at the end, every CRC32 right. Entries are written as given,
// so they may point anywhere.
void writeGpt(const std::filesystem::path& image, std::uint64_t diskSectors, std::span<const GptEntry> entries);

// The CRC32 of GPT headers and entry arrays (polynomial 0xEDB88320, reflected, inverted).
std::uint32_t crc32(std::span<const std::uint8_t> bytes);

enum class BootSectorKind { fat16, fat32, exfat, ntfs };

// A 512-byte boot sector that a file-system recogniser takes for the kind, describing a
// volume of totalSectors (FAT16 needs about 4,200 sectors or more to count as FAT16).
std::vector<std::uint8_t> bootSector(BootSectorKind kind, std::uint64_t totalSectors);

}  // namespace vantrel::testing
