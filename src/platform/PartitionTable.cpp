#include "platform/PartitionTable.h"

#include <algorithm>
#include <optional>
#include <set>

#include "platform/FileSystemProbe.h"
#include "platform/LittleEndianReader.h"

namespace vantrel::platform {

namespace {

using Sector = std::array<std::uint8_t, kSectorBytes>;

constexpr std::size_t kFirstEntryOffset = 446;
constexpr std::size_t kEntryBytes = 16;
constexpr std::uint8_t kProtectiveType = 0xEE;
constexpr int kFirstLogicalNumber = 5;
constexpr int kMaxBootRecords = 256;
// Real arrays hold 128 entries of 128 bytes (16 KiB); anything far larger is garbage.
constexpr std::uint64_t kMaxGptArrayBytes = 1024 * 1024;

struct MbrEntry {
    std::uint8_t status = 0;
    std::uint8_t type = 0;
    std::uint32_t firstSector = 0;  // relative to what the record's kind says
    std::uint32_t sectorCount = 0;

    bool empty() const { return type == 0 || sectorCount == 0; }
};

MbrEntry entryAt(const LittleEndianReader& r, int slot) {
    const std::size_t b = kFirstEntryOffset + kEntryBytes * static_cast<std::size_t>(slot);
    return {r.u8(b), r.u8(b + 4), r.u32(b + 8), r.u32(b + 12)};
}

bool hasBootSignature(const LittleEndianReader& r) { return r.u8(510) == 0x55 && r.u8(511) == 0xAA; }

std::optional<Sector> readOne(const SectorSource& readSector, std::uint64_t sectorNumber) {
    Sector sector{};
    if (!readSector(sectorNumber, sector)) return std::nullopt;
    return sector;
}

// Drops a partition that starts at or past the drive's end and clips one that runs past it.
std::optional<Partition> fitToDrive(Partition p, std::uint64_t driveLengthBytes) {
    if (p.lengthBytes == 0 || p.firstByte >= driveLengthBytes) return std::nullopt;
    p.lengthBytes = std::min(p.lengthBytes, driveLengthBytes - p.firstByte);
    return p;
}

void addFitted(std::vector<Partition>& out, Partition p, std::uint64_t driveLengthBytes) {
    if (auto fitted = fitToDrive(p, driveLengthBytes)) out.push_back(*fitted);
}

Partition mbrPartition(int number, std::uint64_t firstSector, std::uint64_t sectorCount, std::uint8_t type) {
    Partition p;
    p.number = number;
    p.firstByte = firstSector * kSectorBytes;
    p.lengthBytes = sectorCount * kSectorBytes;
    p.mbrType = type;
    return p;
}

std::uint32_t crc32(std::span<const std::uint8_t> bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::uint8_t byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// The logical partitions of the extended partition [extFirstSector, + extSectorCount).
void walkExtended(const SectorSource& readSector, std::uint64_t driveLengthBytes, std::uint64_t extFirstSector,
                  std::uint64_t extSectorCount, int& nextNumber, std::vector<Partition>& out) {
    const std::uint64_t extEndSector = extFirstSector + extSectorCount;
    std::set<std::uint64_t> visited;
    std::uint64_t recordSector = extFirstSector;
    while (visited.size() < static_cast<std::size_t>(kMaxBootRecords) && visited.insert(recordSector).second) {
        const auto sector = readOne(readSector, recordSector);
        if (!sector) return;
        const LittleEndianReader r(*sector);
        if (!hasBootSignature(r)) return;

        for (int slot = 0; slot < 4; ++slot) {
            const MbrEntry e = entryAt(r, slot);
            if (e.empty() || isExtendedType(e.type)) continue;
            const std::uint64_t first = recordSector + e.firstSector;
            // Entries 3 and 4 of a boot record often hold leftovers: take them only when
            // they lie inside the extended partition.
            if (slot >= 2 && (first < extFirstSector || first + e.sectorCount > extEndSector)) continue;
            addFitted(out, mbrPartition(nextNumber++, first, e.sectorCount, e.type), driveLengthBytes);
        }

        std::optional<MbrEntry> link;
        for (int slot = 0; slot < 4 && !link; ++slot) {
            const MbrEntry e = entryAt(r, slot);
            if (!e.empty() && isExtendedType(e.type)) link = e;
        }
        if (!link) return;
        recordSector = extFirstSector + link->firstSector;
        if (recordSector >= extEndSector) return;
    }
}

std::optional<PartitionTable> decodeGptAt(const SectorSource& readSector, std::uint64_t driveLengthBytes,
                                          std::uint64_t headerLba) {
    const std::uint64_t driveSectors = driveLengthBytes / kSectorBytes;
    const auto header = readOne(readSector, headerLba);
    if (!header) return std::nullopt;
    const LittleEndianReader h(*header);
    if (!h.matches(0, "EFI PART")) return std::nullopt;
    const std::uint32_t headerBytes = h.u32(12);
    if (headerBytes < 92 || headerBytes > kSectorBytes) return std::nullopt;
    Sector zeroedCrc = *header;
    std::fill_n(zeroedCrc.begin() + 16, 4, std::uint8_t{0});
    if (crc32(std::span(zeroedCrc).first(headerBytes)) != h.u32(16)) return std::nullopt;
    if (h.u64(24) != headerLba) return std::nullopt;

    const std::uint64_t entriesLba = h.u64(72);
    const std::uint64_t entryCount = h.u32(80);
    const std::uint64_t entryBytes = h.u32(84);
    if (entryBytes < 128 || entryBytes % 128 != 0 || (entryBytes & (entryBytes - 1)) != 0) return std::nullopt;
    const std::uint64_t arrayBytes = entryCount * entryBytes;
    if (arrayBytes > kMaxGptArrayBytes) return std::nullopt;
    const std::uint64_t arraySectors = (arrayBytes + kSectorBytes - 1) / kSectorBytes;
    if (entriesLba >= driveSectors || arraySectors > driveSectors - entriesLba) return std::nullopt;

    std::vector<std::uint8_t> array(arraySectors * kSectorBytes);
    for (std::uint64_t i = 0; i < arraySectors; ++i) {
        const auto sector = readOne(readSector, entriesLba + i);
        if (!sector) return std::nullopt;
        std::copy(sector->begin(), sector->end(), array.begin() + static_cast<std::ptrdiff_t>(i * kSectorBytes));
    }
    const std::span<const std::uint8_t> entries = std::span(array).first(arrayBytes);
    if (crc32(entries) != h.u32(88)) return std::nullopt;

    PartitionTable table;
    table.scheme = PartitionScheme::gpt;
    const LittleEndianReader r(entries);
    for (std::uint64_t slot = 0; slot < entryCount; ++slot) {
        const std::size_t e = slot * entryBytes;
        const auto type = r.bytes(e, 16);
        if (std::all_of(type.begin(), type.end(), [](std::uint8_t b) { return b == 0; })) continue;
        const std::uint64_t firstLba = r.u64(e + 32);
        const std::uint64_t lastLba = r.u64(e + 40);  // inclusive
        if (lastLba < firstLba || firstLba >= driveSectors) continue;
        Partition p;
        p.number = static_cast<int>(slot + 1);
        p.firstByte = firstLba * kSectorBytes;
        p.lengthBytes = (std::min(lastLba, driveSectors - 1) - firstLba + 1) * kSectorBytes;
        std::copy(type.begin(), type.end(), p.gptType.begin());
        addFitted(table.partitions, p, driveLengthBytes);
    }
    return table;
}

std::optional<PartitionTable> decodeGpt(const SectorSource& readSector, std::uint64_t driveLengthBytes) {
    if (auto primary = decodeGptAt(readSector, driveLengthBytes, 1)) return primary;
    const std::uint64_t driveSectors = driveLengthBytes / kSectorBytes;
    if (driveSectors < 3) return std::nullopt;
    return decodeGptAt(readSector, driveLengthBytes, driveSectors - 1);
}

}  // namespace

bool isExtendedType(std::uint8_t mbrType) { return mbrType == 0x05 || mbrType == 0x0F || mbrType == 0x85; }

PartitionTable decodePartitionTable(const SectorSource& readSector, std::uint64_t driveLengthBytes) {
    const auto sector0 = readOne(readSector, 0);
    if (!sector0) return {};
    const LittleEndianReader r(*sector0);
    if (!hasBootSignature(r) || isVolumeBootSector(*sector0)) return {};

    std::array<MbrEntry, 4> entries;
    bool anyUsed = false;
    bool protective = false;
    for (int slot = 0; slot < 4; ++slot) {
        entries[slot] = entryAt(r, slot);
        if (entries[slot].status != 0x00 && entries[slot].status != 0x80) return {};
        anyUsed = anyUsed || !entries[slot].empty();
        protective = protective || (!entries[slot].empty() && entries[slot].type == kProtectiveType);
    }
    if (!anyUsed) return {};
    if (protective) return decodeGpt(readSector, driveLengthBytes).value_or(PartitionTable{});

    PartitionTable table;
    table.scheme = PartitionScheme::mbr;
    int nextLogical = kFirstLogicalNumber;
    for (int slot = 0; slot < 4; ++slot) {
        const MbrEntry& e = entries[slot];
        if (e.empty()) continue;
        if (isExtendedType(e.type))
            walkExtended(readSector, driveLengthBytes, e.firstSector, e.sectorCount, nextLogical, table.partitions);
        else
            addFitted(table.partitions, mbrPartition(slot + 1, e.firstSector, e.sectorCount, e.type), driveLengthBytes);
    }
    std::stable_sort(table.partitions.begin(), table.partitions.end(),
                     [](const Partition& a, const Partition& b) { return a.number < b.number; });
    return table;
}

}  // namespace vantrel::platform
