// The layer's partition decoding (MBR, extended chain, GPT) and the file-system probe it
// rests on, over the first sectors of a drive.
//
// Input: byte 0 chooses the drive's length; the rest is the drive from sector 0 on.
//   byte 0 & 3: 0 -> the payload's length; 1 -> the payload rounded up to whole sectors plus
//   the next 4 bytes (little-endian) of sectors; 2 -> the next 8 bytes, any length at all;
//   3 -> the payload's length less byte 1 of sectors (a drive shorter than its image).
//   byte 0 & 4: sectors past the payload but inside the drive read as zeros (set) or fail.
// Sectors at or past the drive's end fail, as the device table's source makes them.
//
// Checked: no table means no partitions; every partition is non-empty and lies inside the
// drive; numbers rise strictly; MBR partitions start on a sector, carry their non-extended
// type and no GPT type, primaries equal their sector-0 entry clipped to the drive, logical
// ones are numbered from 5 and start at or after the start of an extended entry; GPT partitions come
// from a protective MBR and carry a type GUID; the number of sector reads stays bounded;
// decoding twice gives the same table. The probe names only what it knows.

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "platform/FileSystemProbe.h"
#include "platform/PartitionTable.h"

namespace {

using vantrel::kSectorBytes;
using vantrel::platform::Partition;
using vantrel::platform::PartitionScheme;
using vantrel::platform::PartitionTable;

// Sector 0, 256 boot records for each of four extended entries, two GPT headers each with
// a 1 MiB entry array.
constexpr std::size_t kMaxReads = 1 + 4 * 256 + 2 * (1 + 1024 * 1024 / 512);

struct MbrSlot {
    std::uint8_t status = 0;
    std::uint8_t type = 0;
    std::uint64_t firstSector = 0;
    std::uint64_t sectorCount = 0;
};

MbrSlot slotOf(std::span<const std::uint8_t> sector0, int slot) {
    const std::size_t b = 446 + 16 * static_cast<std::size_t>(slot);
    const auto u32 = [&](std::size_t at) {
        return std::uint64_t{sector0[at]} | std::uint64_t{sector0[at + 1]} << 8 | std::uint64_t{sector0[at + 2]} << 16 |
               std::uint64_t{sector0[at + 3]} << 24;
    };
    return {sector0[b], sector0[b + 4], u32(b + 8), u32(b + 12)};
}

bool sameTable(const PartitionTable& a, const PartitionTable& b) {
    if (a.scheme != b.scheme || a.partitions.size() != b.partitions.size()) return false;
    for (std::size_t i = 0; i < a.partitions.size(); ++i) {
        const Partition& x = a.partitions[i];
        const Partition& y = b.partitions[i];
        if (x.number != y.number || x.firstByte != y.firstByte || x.lengthBytes != y.lengthBytes ||
            x.mbrType != y.mbrType || x.gptType != y.gptType)
            return false;
    }
    return true;
}

void checkProbe(std::span<const std::uint8_t> firstBytes) {
    static const std::set<std::string> kKnown = {"", "FAT12", "FAT16", "FAT32", "exFAT", "NTFS", "ext2", "ext3", "ext4"};
    const std::string found = vantrel::platform::probeFileSystem(firstBytes);
    FUZZ_CHECK(kKnown.count(found) == 1);
    if (firstBytes.size() >= kSectorBytes) (void)vantrel::platform::isVolumeBootSector(firstBytes.first(kSectorBytes));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vantrel::fuzz::InputCursor input(data, size);
    const std::uint8_t mode = input.takeByte();
    std::uint64_t driveLengthBytes = 0;
    switch (mode & 3) {
    case 0:
        driveLengthBytes = input.rest().size();
        break;
    case 1: {
        const std::uint64_t extraSectors = input.takeLittleEndian(4);
        driveLengthBytes = (input.rest().size() + kSectorBytes - 1) / kSectorBytes * kSectorBytes + extraSectors * kSectorBytes;
        break;
    }
    case 2:
        driveLengthBytes = input.takeLittleEndian(8);
        break;
    default: {
        const std::uint64_t fewerSectors = input.takeByte();
        const std::uint64_t payload = input.rest().size();
        driveLengthBytes = payload - std::min(payload, fewerSectors * kSectorBytes);
        break;
    }
    }
    const bool zerosPastPayload = (mode & 4) != 0;
    const std::span<const std::uint8_t> payload = input.rest();

    std::size_t reads = 0;
    const vantrel::platform::SectorSource readSector = [&](std::uint64_t sectorNumber,
                                                           std::span<std::uint8_t, 512> sector) {
        ++reads;
        FUZZ_CHECK(reads <= kMaxReads);
        if (sectorNumber >= driveLengthBytes / kSectorBytes) return false;
        const std::uint64_t firstByte = sectorNumber * kSectorBytes;
        if (firstByte >= payload.size() && !zerosPastPayload) return false;
        std::fill(sector.begin(), sector.end(), std::uint8_t{0});
        if (firstByte < payload.size()) {
            const std::size_t count = std::min<std::size_t>(kSectorBytes, payload.size() - firstByte);
            std::copy_n(payload.begin() + static_cast<std::ptrdiff_t>(firstByte), count, sector.begin());
        }
        return true;
    };

    const PartitionTable table = vantrel::platform::decodePartitionTable(readSector, driveLengthBytes);
    const std::size_t firstReads = reads;
    reads = 0;
    FUZZ_CHECK(sameTable(table, vantrel::platform::decodePartitionTable(readSector, driveLengthBytes)));
    FUZZ_CHECK(reads == firstReads);

    if (table.scheme == PartitionScheme::none) FUZZ_CHECK(table.partitions.empty());

    // Sector 0 as the decoder saw it, when it could see it.
    std::array<std::uint8_t, 512> sector0{};
    const bool sector0Read = readSector(0, sector0);
    if (table.scheme != PartitionScheme::none) FUZZ_CHECK(sector0Read);

    int previousNumber = 0;
    for (const Partition& p : table.partitions) {
        FUZZ_CHECK(p.number > previousNumber);
        previousNumber = p.number;
        FUZZ_CHECK(p.lengthBytes > 0);
        FUZZ_CHECK(p.firstByte < driveLengthBytes);
        FUZZ_CHECK(p.lengthBytes <= driveLengthBytes - p.firstByte);
        FUZZ_CHECK(p.firstByte % kSectorBytes == 0);
        const bool reachesDriveEnd = p.firstByte + p.lengthBytes == driveLengthBytes;
        FUZZ_CHECK(p.lengthBytes % kSectorBytes == 0 || reachesDriveEnd);

        if (table.scheme == PartitionScheme::mbr) {
            FUZZ_CHECK(p.mbrType != 0 && !vantrel::platform::isExtendedType(p.mbrType));
            FUZZ_CHECK(std::all_of(p.gptType.begin(), p.gptType.end(), [](std::uint8_t b) { return b == 0; }));
            if (p.number <= 4) {
                const MbrSlot slot = slotOf(sector0, p.number - 1);
                FUZZ_CHECK(slot.type == p.mbrType);
                FUZZ_CHECK(slot.firstSector * kSectorBytes == p.firstByte);
                FUZZ_CHECK(p.lengthBytes == std::min(slot.sectorCount * kSectorBytes, driveLengthBytes - p.firstByte));
            } else {
                bool insideSomeExtended = false;
                for (int s = 0; s < 4; ++s) {
                    const MbrSlot slot = slotOf(sector0, s);
                    if (slot.sectorCount == 0 || !vantrel::platform::isExtendedType(slot.type)) continue;
                    insideSomeExtended = insideSomeExtended || p.firstByte >= slot.firstSector * kSectorBytes;
                }
                FUZZ_CHECK(insideSomeExtended);
            }
        }
        if (table.scheme == PartitionScheme::gpt) {
            FUZZ_CHECK(p.mbrType == 0);
            FUZZ_CHECK(std::any_of(p.gptType.begin(), p.gptType.end(), [](std::uint8_t b) { return b != 0; }));
            bool protective = false;
            for (int s = 0; s < 4; ++s) {
                const MbrSlot slot = slotOf(sector0, s);
                protective = protective || (slot.type == 0xEE && slot.sectorCount != 0);
            }
            FUZZ_CHECK(protective);
        }
    }

    checkProbe(payload.first(std::min<std::size_t>(payload.size(), vantrel::platform::kFileSystemProbeBytes)));
    return 0;
}
