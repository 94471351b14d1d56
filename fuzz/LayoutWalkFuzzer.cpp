// The volume sizer's partition-table text and its fixed-layout walk through the extended
// boot records, over a drive whose sectors come from the input by number.
//
// Input: byte 0 chooses the ordinal, (byte % 30) - 2, so -2 to 27 (the letters B to Z give
// 1 to 25); byte 1: bit 0 set -> a sector past the input reads as an empty buffer (the drive
// cannot be opened), clear -> zeros; bit 1 set -> sector n is served from input sector
// n mod (input sectors), so records far out still hold fuzzed bytes; byte 2 with byte 1's
// high bits: a length for reading the first sector's table from a buffer that is not 512
// bytes long. The rest is the drive from sector 0 on.
//
// Checked: the table text's types and counts equal the bytes of the last 66 of the buffer
// (an empty or too short buffer gives "" and 0); the walk reads the sectors the layout rule
// names, in order, and its result equals a byte-level model of the rule; every count lies
// in 0 to 4,294,967,295.

#include <algorithm>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "disk/PartitionTableText.h"

namespace {

using vantrel::ByteBuffer;
using vantrel::PartitionTableText;

constexpr std::size_t kSectorBytes = 512;
constexpr std::size_t kTableBytes = 66;
constexpr std::int64_t kGapSectors = 63;

struct FakeDrive {
    std::span<const std::uint8_t> bytes;
    bool emptyPastInput = false;
    bool folded = false;

    std::size_t sectors() const { return (bytes.size() + kSectorBytes - 1) / kSectorBytes; }

    ByteBuffer read(std::int64_t sector) const {
        if (sector < 0) return ByteBuffer();
        auto n = static_cast<std::uint64_t>(sector);
        if (folded && sectors() > 0) n %= sectors();
        if (n >= sectors() && emptyPastInput) return ByteBuffer();
        std::vector<std::uint8_t> out(kSectorBytes, 0);
        if (n < sectors()) {
            const auto from = bytes.subspan(static_cast<std::size_t>(n) * kSectorBytes);
            std::copy_n(from.begin(), std::min(from.size(), kSectorBytes), out.begin());
        }
        return ByteBuffer(std::move(out));
    }
};

// One entry of a boot record as the layout rule reads it: nothing from a buffer too short to
// hold the table.
struct ModelEntry {
    bool present = false;
    std::uint8_t type = 0;
    std::int64_t sectorCount = 0;
};

ModelEntry modelEntry(const ByteBuffer& sector, int entry) {
    if (sector.size() < kTableBytes) return {};
    const std::size_t b = sector.size() - kTableBytes + 16 * static_cast<std::size_t>(entry - 1);
    const auto s = sector.bytes();
    const std::uint64_t count = std::uint64_t{s[b + 12]} | std::uint64_t{s[b + 13]} << 8 |
                                std::uint64_t{s[b + 14]} << 16 | std::uint64_t{s[b + 15]} << 24;
    return {true, s[b + 4], static_cast<std::int64_t>(count)};
}

bool modelExtended(const ModelEntry& e) { return e.present && e.type == 0x0F; }
bool modelUnused(const ModelEntry& e) { return e.present && e.type == 0x00; }

void checkTableText(const ByteBuffer& sector) {
    const PartitionTableText table(sector);
    for (int entry = 1; entry <= 4; ++entry) {
        const ModelEntry expected = modelEntry(sector, entry);
        const std::string type = table.entryType(entry);
        if (!expected.present) {
            FUZZ_CHECK(type.empty());
            FUZZ_CHECK(table.entrySectorCount(entry) == 0);
            FUZZ_CHECK(!table.isExtended(entry) && !table.isUnused(entry));
            continue;
        }
        static constexpr char kHex[] = "0123456789ABCDEF";
        FUZZ_CHECK(type.size() == 2 && type[0] == kHex[expected.type >> 4] && type[1] == kHex[expected.type & 15]);
        FUZZ_CHECK(table.entrySectorCount(entry) == expected.sectorCount);
        FUZZ_CHECK(table.isExtended(entry) == modelExtended(expected));
        FUZZ_CHECK(table.isUnused(entry) == modelUnused(expected));
    }
}

struct ModelResult {
    std::int64_t sectorCount = 0;
    std::vector<std::int64_t> sectorsRead;
};

ModelResult modelLayout(std::int32_t ordinal, const FakeDrive& drive) {
    ModelResult out;
    const auto read = [&](std::int64_t sector) {
        out.sectorsRead.push_back(sector);
        return drive.read(sector);
    };
    const ByteBuffer master = read(0);
    const auto masterEntry = [&](int k) { return modelEntry(master, k); };
    if (modelExtended(masterEntry(2))) {
        ByteBuffer record = master;
        std::int64_t recordSector = 0;
        for (std::int32_t pass = 1; pass < ordinal; ++pass) {
            recordSector += modelEntry(record, 1).sectorCount + kGapSectors;
            record = read(recordSector);
            out.sectorCount = modelEntry(record, 1).sectorCount;
        }
    }
    if (ordinal == 1 && !modelExtended(masterEntry(1))) out.sectorCount = masterEntry(1).sectorCount;
    if (ordinal == 2 && !modelExtended(masterEntry(2))) out.sectorCount = masterEntry(2).sectorCount;
    for (const int k : {3, 4}) {
        const ModelEntry e = masterEntry(k);
        if (ordinal == k && !modelExtended(e) && !modelUnused(e)) out.sectorCount = e.sectorCount;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vantrel::fuzz::InputCursor input(data, size);
    const std::int32_t ordinal = static_cast<std::int32_t>(input.takeByte() % 30) - 2;
    const std::uint8_t mode = input.takeByte();
    const std::size_t oddLength = ((static_cast<std::size_t>(mode) >> 2) << 8 | input.takeByte()) % (2 * kSectorBytes + 1);

    FakeDrive drive;
    drive.bytes = input.rest();
    drive.emptyPastInput = (mode & 1) != 0;
    drive.folded = (mode & 2) != 0;

    // The table text of buffers of any length: the read contract promises 512 bytes or none,
    // but the text must not depend on it.
    const ByteBuffer first = drive.read(0);
    checkTableText(first);
    checkTableText(ByteBuffer());
    std::vector<std::uint8_t> odd(oddLength, 0);
    for (std::size_t i = 0; i < oddLength && i < drive.bytes.size(); ++i) odd[i] = drive.bytes[i];
    checkTableText(ByteBuffer(std::move(odd)));

    std::vector<std::int64_t> sectorsRead;
    const std::int64_t sectorCount = vantrel::partitionSectorsByLayout(ordinal, [&](std::int64_t sector) {
        sectorsRead.push_back(sector);
        const ByteBuffer sectorBytes = drive.read(sector);
        checkTableText(sectorBytes);
        return sectorBytes;
    });

    const ModelResult model = modelLayout(ordinal, drive);
    FUZZ_CHECK(sectorsRead == model.sectorsRead);
    FUZZ_CHECK(sectorCount == model.sectorCount);
    FUZZ_CHECK(sectorCount >= 0 && sectorCount <= 4'294'967'295);
    if (ordinal < 1) FUZZ_CHECK(sectorCount == 0 && sectorsRead.size() == 1);
    return 0;
}
