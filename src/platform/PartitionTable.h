#pragma once
// Finding the partitions of a drive as an operating system finds them: the MBR's primary
// entries, the logical partitions of every extended partition (types 0x05, 0x0F, 0x85)
// followed through the link entries of its boot records, or a GUID partition table.
// Pure decoding over a sector source; nothing here opens a device.

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "platform/SectorSize.h"

namespace vantrel::platform {

enum class PartitionScheme {
    none,  // no partition table: the drive is one volume
    mbr,
    gpt,
};

struct Partition {
    int number = 0;               // 1-4 primary, 5 and up logical in chain order; GPT slot + 1
    std::uint64_t firstByte = 0;  // on the drive
    std::uint64_t lengthBytes = 0;
    std::uint8_t mbrType = 0;     // the MBR/EBR type byte; 0 for GPT entries
    std::array<std::uint8_t, 16> gptType{};  // the GPT type GUID as stored; zeros for MBR entries
};

struct PartitionTable {
    PartitionScheme scheme = PartitionScheme::none;
    std::vector<Partition> partitions;  // in number order; extended containers are not listed
};

// Fills `sector` with the 512 bytes of sector `sectorNumber`; false when it cannot be read.
using SectorSource = std::function<bool(std::uint64_t sectorNumber, std::span<std::uint8_t, 512> sector)>;

// Decodes the partition table of a drive of driveLengthBytes.
//
// No table (scheme none) when sector 0 cannot be read, lacks the 0x55AA signature, has an
// entry whose status byte is neither 0x00 nor 0x80, has no non-empty entry (type 0 or
// sector count 0 is empty), or is the boot sector of a FAT, exFAT or NTFS volume.
// A protective entry (type 0xEE) makes it a GPT: the header at LBA 1, else the backup header
// in the drive's last sector, with its signature and both CRC32s checked; the non-empty
// entries are taken in slot order. A GPT none of whose headers is valid gives no table, as
// the MBR beside it only protects it.
// Logical partitions: each boot record of the chain gives its data entries (start relative
// to that record) and one link entry (start relative to the extended partition). The walk
// ends at a record that cannot be read, lacks 0x55AA or has no link, at a link that points
// back to a record already read or outside its extended partition, and after 256 records.
// Entries past the drive's end: one that starts at or beyond the end is dropped; one that
// starts inside and runs past the end is clipped to the end, since no byte past it can be
// read. A table whose entries are all empty or dropped this way still counts as a table
// (with no partitions); the device table then serves the whole drive as one volume.
PartitionTable decodePartitionTable(const SectorSource& readSector, std::uint64_t driveLengthBytes);

// True for the MBR types that mark an extended partition: 0x05, 0x0F and 0x85.
bool isExtendedType(std::uint8_t mbrType);

}  // namespace vantrel::platform
