/*
 * Checks how MBR tables, chains of extended boot records and GPT tables are decoded into
 * partitions. The tests write sectors into a scratch image, which must be created at its full size
 * first, and decode it through decodeImage, or through a hand-made sector source where a read has
 * to fail. Layouts are given in 512-byte sectors and results are compared in bytes. Numbers come
 * from slots for primary and GPT entries and run on from 5 for logical partitions. Damaged or
 * endless structures must still yield what could be read up to that point.
 */
#include "platform/PartitionTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "DiskImage.h"
#include "PartitionTableChecks.h"
#include "TempDir.h"

namespace vantrel::platform {
namespace {

using testing::MbrEntry;

TEST_F(PartitionTableTest, PrimaryEntriesKeepTheirSlotNumbers) {
    testing::createImage(image, 20000 * 512);
    // Slot 2 is empty, and the entries after it keep the numbers 3 and 4 instead of moving up. The
    // last one ends at 12288 + 7712 = 20000, exactly the end of the drive, so it is not clipped.
    testing::writeMbr(image, 0, {MbrEntry{0x80, 0x07, 2048, 4096}, MbrEntry{}, MbrEntry{0x00, 0x83, 8192, 4096},
                                 MbrEntry{0x00, 0x0C, 12288, 7712}});
    const PartitionTable table = decodeImage(image);
    EXPECT_EQ(table.scheme, PartitionScheme::mbr);
    expectPartitions(table, {{1, 2048, 4096, 0x07}, {3, 8192, 4096, 0x83}, {4, 12288, 7712, 0x0C}});
}

// The type of the extended partition's entry in the MBR and the type of the entries linking one
// boot record to the next; the two can differ on one disk.
struct ChainCase {
    std::uint8_t extendedType;
    std::uint8_t linkType;
};

// Found by GoogleTest through the type's namespace, so it has to stay beside the type. The int
// conversions make the bytes print as numbers and not as characters.
void PrintTo(const ChainCase& c, std::ostream* os) {
    *os << "extended 0x" << std::hex << int{c.extendedType} << ", links 0x" << int{c.linkType};
}

class ExtendedChain : public PartitionTableTest, public ::testing::WithParamInterface<ChainCase> {};

// Partition 1 at sector 63, the extended partition right after it, each logical partition 63
// sectors after its boot record and the next record right after the logical partition ends.
TEST_P(ExtendedChain, SixtyThreeSectorLayoutFollowsLinkEntries) {
    testing::createImage(image, 16000 * 512);
    testing::writeMbr(image, 0, {MbrEntry{0x80, 0x07, 63, 1000}, MbrEntry{0x00, GetParam().extendedType, 1063, 6000},
                                 MbrEntry{}, MbrEntry{}});
    // Fields are the boot record's sector, the distance from it to the partition, the sector count
    // and the type. The first partition starts at 1063 + 63 = 1126 and ends at 3126, where the
    // next record lies.
    const std::vector<testing::LogicalPartition> logicals = {
        {1063, 63, 2000, 0x07}, {3126, 63, 1500, 0x0B}, {4689, 63, 2000, 0x83}};
    testing::writeEbrChain(image, 1063, GetParam().linkType, logicals);

    const PartitionTable table = decodeImage(image);
    EXPECT_EQ(table.scheme, PartitionScheme::mbr);
    // Only the data partitions are reported. The extended one in slot 2 gets no entry, and logical
    // numbers start at 5 however many primaries there are.
    expectPartitions(table,
                     {{1, 63, 1000, 0x07}, {5, 1126, 2000, 0x07}, {6, 3189, 1500, 0x0B}, {7, 4752, 2000, 0x83}});
}

// Covers 0x05, 0x0F and 0x85 as extended types, with links of the same type and, in two pairs, of
// a different one.
INSTANTIATE_TEST_SUITE_P(Types, ExtendedChain,
                         ::testing::Values(ChainCase{0x0F, 0x05}, ChainCase{0x05, 0x05}, ChainCase{0x0F, 0x0F},
                                           ChainCase{0x85, 0x85}, ChainCase{0x05, 0x0F}));

TEST_F(PartitionTableTest, AlignedLayoutWithExtendedPartitionInSlotThree) {
    testing::createImage(image, 40960 * 512);
    testing::writeMbr(image, 0, {MbrEntry{0x00, 0x0C, 2048, 8192}, MbrEntry{0x00, 0x83, 10240, 8192},
                                 MbrEntry{0x00, 0x0F, 18432, 22528}, MbrEntry{}});
    // Here the gap between record and partition is 2048 sectors: 18432 + 2048 = 20480. The last
    // partition ends at 34816 + 6144 = 40960, the end of both the extended partition and the
    // image.
    const std::vector<testing::LogicalPartition> logicals = {
        {18432, 2048, 4096, 0x07}, {24576, 2048, 6144, 0x83}, {32768, 2048, 6144, 0x0C}};
    testing::writeEbrChain(image, 18432, 0x05, logicals);

    expectPartitions(decodeImage(image), {{1, 2048, 8192, 0x0C},
                                          {2, 10240, 8192, 0x83},
                                          {5, 20480, 4096, 0x07},
                                          {6, 26624, 6144, 0x83},
                                          {7, 34816, 6144, 0x0C}});
}

TEST_F(PartitionTableTest, LoopingChainEndsAtTheFirstRecordSeenTwice) {
    testing::createImage(image, 16000 * 512);
    testing::writeMbr(image, 0, {MbrEntry{0x00, 0x07, 63, 1000}, MbrEntry{0x00, 0x0F, 1063, 6000}, MbrEntry{},
                                 MbrEntry{}});
    // The second record links back to the first.
    testing::writeMbr(image, 1063, {MbrEntry{0x00, 0x07, 63, 2000}, MbrEntry{0x00, 0x05, 2063, 1563}, MbrEntry{},
                                    MbrEntry{}});
    // A link counts from the start of the extended partition, not from the record that holds it:
    // 2063 in the first record leads to 1063 + 2063 = 3126, and 0 here leads back to 1063. The
    // data entry counts from its own record, so it starts at 3126 + 63 = 3189.
    testing::writeMbr(image, 3126, {MbrEntry{0x00, 0x07, 63, 1500}, MbrEntry{0x00, 0x05, 0, 2063}, MbrEntry{},
                                    MbrEntry{}});
    expectPartitions(decodeImage(image), {{1, 63, 1000, 0x07}, {5, 1126, 2000, 0x07}, {6, 3189, 1500, 0x07}});
}

TEST_F(PartitionTableTest, RecordLinkingToItselfYieldsItsPartitionOnce) {
    testing::createImage(image, 8000 * 512);
    testing::writeMbr(image, 0, {MbrEntry{0x00, 0x0F, 100, 7000}, MbrEntry{}, MbrEntry{}, MbrEntry{}});
    // The link of 0 points to sector 100, this very record. Without a check for records already
    // seen, the same partition would be reported again and again.
    testing::writeMbr(image, 100, {MbrEntry{0x00, 0x07, 63, 500}, MbrEntry{0x00, 0x05, 0, 563}, MbrEntry{},
                                   MbrEntry{}});
    expectPartitions(decodeImage(image), {{5, 163, 500, 0x07}});
}

TEST_F(PartitionTableTest, LinkOutsideTheExtendedPartitionEndsTheChain) {
    testing::createImage(image, 16000 * 512);
    // The extended partition covers sectors 100 to 3099, while the link of 5000 below leads to
    // 5100.
    testing::writeMbr(image, 0, {MbrEntry{0x00, 0x0F, 100, 3000}, MbrEntry{}, MbrEntry{}, MbrEntry{}});
    testing::writeMbr(image, 100, {MbrEntry{0x00, 0x07, 63, 500}, MbrEntry{0x00, 0x05, 5000, 600}, MbrEntry{},
                                   MbrEntry{}});
    // A plausible record where the link points; it lies outside the extended partition.
    testing::writeMbr(image, 5100, {MbrEntry{0x00, 0x07, 63, 500}, MbrEntry{}, MbrEntry{}, MbrEntry{}});
    expectPartitions(decodeImage(image), {{5, 163, 500, 0x07}});
}

TEST_F(PartitionTableTest, AbsurdlyLongChainStopsAfter256Records) {
    // More records than the limit of 256, with no loop among them, so only the limit can end the
    // walk.
    constexpr std::uint32_t kRecords = 300;
    testing::createImage(image, (10 + 2 * kRecords) * 512);
    testing::writeMbr(image, 0, {MbrEntry{0x00, 0x0F, 10, 2 * kRecords}, MbrEntry{}, MbrEntry{}, MbrEntry{}});
    std::vector<testing::LogicalPartition> logicals;
    // Records sit two sectors apart, each followed by a partition of one sector: record i is at 10
    // + 2i and its partition at 11 + 2i.
    for (std::uint32_t i = 0; i < kRecords; ++i) logicals.push_back({10 + 2 * i, 1, 1, 0x07});
    testing::writeEbrChain(image, 10, 0x05, logicals);

    const PartitionTable table = decodeImage(image);
    ASSERT_EQ(table.partitions.size(), 256u);
    EXPECT_EQ(table.partitions.back().number, 5 + 255);
    // The 256th logical partition has index 255, so its record is at sector 520 and its data at
    // 521.
    EXPECT_EQ(table.partitions.back().firstByte, (10 + 2 * 255 + 1) * 512u);
}

TEST_F(PartitionTableTest, RecordWithoutSignatureEndsTheChain) {
    testing::createImage(image, 16000 * 512);
    testing::writeMbr(image, 0, {MbrEntry{0x00, 0x07, 63, 1000}, MbrEntry{0x00, 0x0F, 1063, 6000}, MbrEntry{},
                                 MbrEntry{}});
    const std::vector<testing::LogicalPartition> logicals = {{1063, 63, 2000, 0x07}, {3126, 63, 1500, 0x07}};
    testing::writeEbrChain(image, 1063, 0x05, logicals);
    // Clears the 55 AA signature of the second record. Its own partition is then dropped as well,
    // since the record is no longer believed, while the first one stays.
    testing::writeBytesAt(image, 3126 * 512 + 510, std::vector<std::uint8_t>{0, 0});
    expectPartitions(decodeImage(image), {{1, 63, 1000, 0x07}, {5, 1126, 2000, 0x07}});
}

TEST_F(PartitionTableTest, EntriesPastTheEndAreClippedOrDropped) {
    // 10,000 sectors and 100 bytes: the last partial sector still belongs to the drive.
    const std::uint64_t length = 10000 * 512 + 100;
    testing::createImage(image, length);
    // One entry fits, one runs over the end, one starts in the partial last sector and one starts
    // beyond the drive; only the last is dropped.
    testing::writeMbr(image, 0, {MbrEntry{0x00, 0x07, 2048, 4000}, MbrEntry{0x00, 0x83, 8000, 5000},
                                 MbrEntry{0x00, 0x0C, 10000, 100}, MbrEntry{0x00, 0x0C, 12000, 100}});
    const PartitionTable table = decodeImage(image);
    ASSERT_EQ(table.partitions.size(), 3u);
    EXPECT_EQ(table.partitions[0].lengthBytes, 4000 * 512u);
    EXPECT_EQ(table.partitions[1].number, 2);
    EXPECT_EQ(table.partitions[1].firstByte, 8000 * 512u);
    // The entry asks for 5000 sectors, but only 5120100 - 4096000 = 1024100 bytes remain.
    EXPECT_EQ(table.partitions[1].lengthBytes, length - 8000 * 512);
    EXPECT_EQ(table.partitions[2].number, 3);  // starts in the partial last sector
    EXPECT_EQ(table.partitions[2].lengthBytes, 100u);
}

TEST_F(PartitionTableTest, TableWhoseEntriesAllLieBeyondTheDriveHasNoPartitions) {
    testing::createImage(image, 1000 * 512);
    testing::writeMbr(image, 0, {MbrEntry{0x00, 0x07, 2048, 4000}, MbrEntry{}, MbrEntry{}, MbrEntry{}});
    const PartitionTable table = decodeImage(image);
    // The scheme stays mbr, which tells a table with nothing usable from a drive without a table.
    EXPECT_EQ(table.scheme, PartitionScheme::mbr);
    EXPECT_TRUE(table.partitions.empty());
}

struct NoTableCase {
    const char* name;
    std::vector<std::uint8_t> sector0;
};

// Prints the name only; the default output would dump the bytes of the sector.
void PrintTo(const NoTableCase& c, std::ostream* os) { *os << c.name; }

class NotAPartitionTable : public PartitionTableTest, public ::testing::WithParamInterface<NoTableCase> {};

TEST_P(NotAPartitionTable, DriveHasNoTable) {
    // The drive is large enough for the 63 + 1000 sectors of the sample entry, so the refusal is
    // due to the sector's content and not to the entry's range.
    testing::createImage(image, 200000 * 512);
    testing::writeBytesAt(image, 0, GetParam().sector0);
    const PartitionTable table = decodeImage(image);
    EXPECT_EQ(table.scheme, PartitionScheme::none) << GetParam().name;
    EXPECT_TRUE(table.partitions.empty()) << GetParam().name;
}

// Takes the sector by value, so the shared sample stays unchanged and calls can be nested to
// change several bytes. An offset outside the sector throws.
std::vector<std::uint8_t> withByte(std::vector<std::uint8_t> sector, std::size_t offset, std::uint8_t value) {
    sector.at(offset) = value;
    return sector;
}

// A boot sector that also holds what reads as a valid entry: the file system wins.
std::vector<std::uint8_t> bootSectorWithEntry(testing::BootSectorKind kind) {
    std::vector<std::uint8_t> sector = testing::bootSector(kind, 200000);
    const auto mbr = testing::mbrSector({MbrEntry{0x00, 0x07, 63, 1000}, MbrEntry{}, MbrEntry{}, MbrEntry{}});
    // Bytes 446 to 461 are the 16 bytes of slot 0; the rest of the boot sector is left alone.
    std::copy(mbr.begin() + 446, mbr.begin() + 462, sector.begin() + 446);
    return sector;
}

// Decodes as a table when unchanged, so a case built from it is refused only for the bytes it
// alters.
const std::vector<std::uint8_t> kOneEntry =
    testing::mbrSector({MbrEntry{0x00, 0x07, 63, 1000}, MbrEntry{}, MbrEntry{}, MbrEntry{}});

// Slot 0 starts at byte 446 with its status, and slot 1 at 462. The low bytes of slot 0's sector
// count are at 458 and 459; the count of 1000 is 0x03E8, so clearing both leaves zero sectors.
INSTANTIATE_TEST_SUITE_P(
    Sectors, NotAPartitionTable,
    ::testing::Values(NoTableCase{"all zero", std::vector<std::uint8_t>(512, 0)},
                      NoTableCase{"no 55AA", withByte(kOneEntry, 511, 0x00)},
                      NoTableCase{"status 0x12", withByte(kOneEntry, 446, 0x12)},
                      NoTableCase{"status of an empty entry 0x01", withByte(kOneEntry, 462, 0x01)},
                      NoTableCase{"only empty entries", testing::mbrSector({})},
                      NoTableCase{"type set but no sectors", withByte(withByte(kOneEntry, 458, 0), 459, 0)},
                      NoTableCase{"FAT32 boot sector", bootSectorWithEntry(testing::BootSectorKind::fat32)},
                      NoTableCase{"FAT16 boot sector", bootSectorWithEntry(testing::BootSectorKind::fat16)},
                      NoTableCase{"NTFS boot sector", bootSectorWithEntry(testing::BootSectorKind::ntfs)},
                      NoTableCase{"exFAT boot sector", bootSectorWithEntry(testing::BootSectorKind::exfat)}));

TEST_F(PartitionTableTest, UnreadableFirstSectorIsNoTable) {
    const SectorSource failing = [](std::uint64_t, std::span<std::uint8_t, 512>) { return false; };
    EXPECT_EQ(decodePartitionTable(failing, 1 << 20).scheme, PartitionScheme::none);
}

TEST_F(PartitionTableTest, UnreadableBootRecordKeepsThePrimaries) {
    testing::createImage(image, 16000 * 512);
    testing::writeMbr(image, 0, {MbrEntry{0x00, 0x07, 63, 1000}, MbrEntry{0x00, 0x0F, 1063, 6000}, MbrEntry{},
                                 MbrEntry{0x00, 0x83, 8000, 1000}});
    testing::writeEbrChain(image, 1063, 0x05, std::vector<testing::LogicalPartition>{{1063, 63, 2000, 0x07}});
    const SectorSource source = [&](std::uint64_t sectorNumber, std::span<std::uint8_t, 512> out) {
        // Fails only the first boot record. The logical partition behind it is lost, but the
        // primary in slot 4, after the extended entry, must still appear.
        if (sectorNumber == 1063) return false;
        const auto bytes = testing::readBytesAt(image, sectorNumber * 512, 512);
        std::copy(bytes.begin(), bytes.end(), out.begin());
        return true;
    };
    expectPartitions(decodePartitionTable(source, 16000 * 512), {{1, 63, 1000, 0x07}, {4, 8000, 1000, 0x83}});
}

// GPT ---------------------------------------------------------------------------------------

constexpr std::uint64_t kGptDiskSectors = 8192;

// Starts from an intact GPT with two entries. The damage tests spoil single bytes and then expect
// either the same two partitions or no table.
class GptTest : public PartitionTableTest {
protected:
    void SetUp() override {
        testing::createImage(image, kGptDiskSectors * 512);
        std::array<std::uint8_t, 16> linuxData = {0xAF, 0x3D, 0xC6, 0x0F, 0x83, 0x84, 0x72, 0x47,
                                                  0x8E, 0x79, 0x3D, 0x69, 0xD8, 0x47, 0x7D, 0xE4};
        // Fields are the slot from 0, the type and the first and last sector, the last one
        // included. Slot 1 stays empty, so the second entry must come out as number 3.
        const std::vector<testing::GptEntry> entries = {
            {0, testing::kGptBasicDataType, 2048, 4095}, {2, linuxData, 4096, 8191 - 34}};
        testing::writeGpt(image, kGptDiskSectors, entries);
        linuxType = linuxData;
    }
    void expectBothEntries() {
        const PartitionTable table = decodeImage(image);
        EXPECT_EQ(table.scheme, PartitionScheme::gpt);
        ASSERT_EQ(table.partitions.size(), 2u);
        EXPECT_EQ(table.partitions[0].number, 1);
        EXPECT_EQ(table.partitions[0].firstByte, 2048 * 512u);
        EXPECT_EQ(table.partitions[0].lengthBytes, 2048 * 512u);
        EXPECT_EQ(table.partitions[0].gptType, testing::kGptBasicDataType);
        EXPECT_EQ(table.partitions[0].mbrType, 0);
        EXPECT_EQ(table.partitions[1].number, 3);
        EXPECT_EQ(table.partitions[1].firstByte, 4096 * 512u);
        // The last sector counts too, hence the + 1: sectors 4096 to 8157 make 4062.
        EXPECT_EQ(table.partitions[1].lengthBytes, (8191 - 34 - 4096 + 1) * 512u);
        EXPECT_EQ(table.partitions[1].gptType, linuxType);
    }
    // Flipping all bits changes the byte whatever it held; a second call on the same offset would
    // restore it. The checksums are not updated, which is what makes the damage detectable.
    void spoil(std::uint64_t byteOffset) {
        auto b = testing::readBytesAt(image, byteOffset, 1);
        b[0] ^= 0xFF;
        testing::writeBytesAt(image, byteOffset, b);
    }
    std::array<std::uint8_t, 16> linuxType{};
};

TEST_F(GptTest, NonEmptyEntriesInSlotOrder) { expectBothEntries(); }

TEST_F(GptTest, DamagedPrimaryHeaderFallsBackToTheBackup) {
    spoil(1 * 512 + 40);  // a field covered by the header's CRC
    expectBothEntries();
}

TEST_F(GptTest, DamagedPrimaryEntryArrayFallsBackToTheBackup) {
    // The primary header itself is still intact here, so its own checksum is not enough: the entry
    // array has to be checked against the checksum the header stores for it.
    spoil(2 * 512 + 32);  // slot 0's first LBA
    expectBothEntries();
}

TEST_F(GptTest, NoValidHeaderMeansNoTable) {
    spoil(1 * 512);  // "EFI PART" of the primary
    // The backup header is in the drive's last sector, 8191. With one byte damaged in each header,
    // neither copy can stand in for the other.
    spoil((kGptDiskSectors - 1) * 512 + 16);  // CRC of the backup
    EXPECT_EQ(decodeImage(image).scheme, PartitionScheme::none);
}

TEST_F(GptTest, EntriesPastTheEndAreClippedOrDropped) {
    const std::vector<testing::GptEntry> entries = {{0, testing::kGptBasicDataType, 2048, 4095},
                                                    {1, testing::kGptBasicDataType, 4096, 20000},
                                                    {2, testing::kGptBasicDataType, 9000, 9999},
                                                    {3, testing::kGptBasicDataType, 5000, 4000}};
    // Replaces the table from SetUp. Slot 1 runs past sector 8192 and is cut to 8192 - 4096 = 4096
    // sectors, slot 2 starts beyond the drive, and slot 3 ends before it begins; the last two are
    // dropped.
    testing::writeGpt(image, kGptDiskSectors, entries);
    const PartitionTable table = decodeImage(image);
    ASSERT_EQ(table.partitions.size(), 2u);
    EXPECT_EQ(table.partitions[1].number, 2);
    EXPECT_EQ(table.partitions[1].firstByte, 4096 * 512u);
    EXPECT_EQ(table.partitions[1].lengthBytes, (kGptDiskSectors - 4096) * 512);
}

// The expected figure is the well-known result of the common CRC-32 for these nine digits, so the
// test helper is held to an outside value and not merely to agreement with the decoder.
TEST(Crc32, MatchesTheCheckValue) {
    const std::string text = "123456789";
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    EXPECT_EQ(testing::crc32(bytes), 0xCBF43926u);
}

}  // namespace
}  // namespace vantrel::platform
