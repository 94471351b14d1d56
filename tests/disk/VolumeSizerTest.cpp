/*
 * Checks how a partition's size in sectors is found, from the single boot record up to the drive
 * letter. PartitionTableText reads the entries of one record, partitionSectorsByLayout walks from
 * record to record for an ordinal through a read callback, and VolumeSizer turns a letter into a
 * device number, an ordinal and a size. The layout tests run on a drive held in memory, the sizer
 * tests on image files, and bootRecord builds the records for both. The sizer tests share the
 * DeviceTable instance, so an image has to be attached before its letters mean anything.
 */
#include <gtest/gtest.h>

#include <map>

#include "RiffLayout.h"
#include "TempDir.h"
#include "disk/Geometry.h"
#include "disk/PartitionTableText.h"
#include "disk/VolumeSizer.h"
#include "platform/DeviceTable.h"

namespace vantrel {
namespace {

// Fields left out of a braced entry stay zero, and a zero type is what the tests below treat as an
// unused entry.
struct Entry {
    std::uint8_t type = 0;
    std::uint32_t firstSector = 0;
    std::uint32_t sectorCount = 0;
};

// Takes at most four entries: the fourth ends at byte 509, just before the two closing signature
// bytes, and a fifth would write past the end of the sector.
std::vector<std::uint8_t> bootRecord(const std::vector<Entry>& entries) {
    std::vector<std::uint8_t> sector(512, 0);
    for (std::size_t k = 0; k < entries.size(); ++k) {
        // For the second entry k is 1, so b is 462: its type lies at 466, its first sector at 470
        // to 473 and its count at 474 to 477.
        const std::size_t b = 446 + 16 * k;
        sector[b + 4] = entries[k].type;
        // Lowest byte first, as partition tables store numbers: 1063 is 0x0427 and becomes 27 04
        // 00 00.
        for (int i = 0; i < 4; ++i) {
            sector[b + 8 + i] = static_cast<std::uint8_t>(entries[k].firstSector >> (8 * i));
            sector[b + 12 + i] = static_cast<std::uint8_t>(entries[k].sectorCount >> (8 * i));
        }
    }
    sector[510] = 0x55;
    sector[511] = 0xAA;
    return sector;
}

// A drive held in memory, sector by sector; missing sectors cannot be read.
struct MemoryDrive {
    std::map<std::int64_t, std::vector<std::uint8_t>> sectors;
    // Notes each sector asked for, in order and including the ones that are missing. It grows
    // across calls, so a test that compares it has to clear it first.
    std::vector<std::int64_t> reads;
    std::int64_t sizeFor(std::int32_t ordinal) {
        return partitionSectorsByLayout(ordinal, [this](std::int64_t sector) {
            reads.push_back(sector);
            const auto it = sectors.find(sector);
            return it == sectors.end() ? ByteBuffer() : ByteBuffer(it->second);
        });
    }
};

TEST(PartitionTableText, EntriesReadAsHexTextAndUnsignedCounts) {
    const PartitionTableText table(ByteBuffer(bootRecord({{0x07, 63, 1000}, {0x0F, 1063, 0xFFFFFFF0u}})));
    // Entries are numbered from 1, not 0, and the type is two upper-case hex digits with its
    // leading zero kept.
    EXPECT_EQ(table.entryType(1), "07");
    EXPECT_EQ(table.entryType(2), "0F");
    EXPECT_EQ(table.entryType(3), "00");
    EXPECT_EQ(table.entrySectorCount(1), 1000);
    // Read as a signed 32-bit number, the same four bytes would give -16.
    EXPECT_EQ(table.entrySectorCount(2), 0xFFFFFFF0LL);  // a 2 TiB partition is not negative

    const PartitionTableText unreadable{ByteBuffer()};
    // An unreadable record differs from an empty entry: its type is no text at all instead of
    // "00", so it counts neither as extended nor as unused.
    EXPECT_EQ(unreadable.entryType(1), "");
    EXPECT_FALSE(unreadable.isExtended(1));
    EXPECT_FALSE(unreadable.isUnused(3));
    EXPECT_EQ(unreadable.entrySectorCount(4), 0);
}

TEST(PartitionLayout, ExtendedChainByTheSixtyThreeSectorRule) {
    MemoryDrive drive;
    drive.sectors[0] = bootRecord({{0x07, 63, 1000}, {0x0F, 1063, 5000}});
    drive.sectors[1063] = bootRecord({{0x07, 63, 2000}, {0x05, 2063, 1500}});
    drive.sectors[1063 + 2000 + 63] = bootRecord({{0x07, 63, 1400}});
    EXPECT_EQ(drive.sizeFor(1), 1000);
    // Entry 2 of the master record is extended, so ordinal 2 is answered by entry 1 of the record
    // at 1063, not by the 5000 sectors of the extended partition itself.
    EXPECT_EQ(drive.sizeFor(2), 2000);
    drive.reads.clear();
    EXPECT_EQ(drive.sizeFor(3), 1400);
    // Ordinal 3 takes one step more: 1063 + 2000 + 63 = 3126. The link entry names the same place,
    // 1063 + 2063, so this drive fits either way of following the chain.
    EXPECT_EQ(drive.reads, (std::vector<std::int64_t>{0, 1063, 3126}));
}

TEST(PartitionLayout, TableOfCases) {
    struct Case { const char* what; std::vector<Entry> master; std::int32_t ordinal; std::int64_t sectors; };
    const std::vector<Case> cases = {
        {"entry 3 overrides the walk", {{0x07, 63, 1000}, {0x0F, 1063, 900}, {0x07, 5000, 777}}, 3, 777},
        {"extended entry 4 gives nothing", {{0x07, 63, 10}, {0x07, 100, 20}, {0x07, 200, 30}, {0x0F, 300, 40}}, 4, 0},
        {"ordinal 5 without extended entry 2", {{0x07, 63, 10}, {0x07, 100, 20}, {0x07, 200, 30}, {0x07, 300, 40}}, 5, 0},
        {"ordinal 1 on an extended entry 1", {{0x0F, 63, 1000}}, 1, 0},
        {"unused entry 2 still counts", {{0x07, 63, 1000}, {0x00, 0, 4242}}, 2, 4242},
        {"unused entry 3 does not", {{0x07, 63, 1000}, {0x07, 2000, 10}, {0x00, 0, 4242}}, 3, 0},
        {"letter A has ordinal -1", {{0x07, 63, 1000}}, -1, 0},
        {"0x05 is not taken as extended", {{0x07, 63, 1000}, {0x05, 1063, 900}}, 2, 900},
    };
    for (const Case& c : cases) {
        MemoryDrive drive;
        // Sector 0 is the one sector present, so a nonzero result has to come from the master
        // record; a walk into an extended partition would find nothing to count.
        drive.sectors[0] = bootRecord(c.master);
        EXPECT_EQ(drive.sizeFor(c.ordinal), c.sectors) << c.what;
    }
}

TEST(PartitionLayout, UnreadableBootRecordCountsAsZeroAndTheWalkMovesOn) {
    MemoryDrive drive;
    drive.sectors[0] = bootRecord({{0x07, 63, 1000}, {0x0F, 1063, 5000}});
    // No record at 1063: its entry 1 counts 0, so the next pass reads 63 sectors further on.
    drive.sectors[1063 + 63] = bootRecord({{0x07, 63, 321}});
    EXPECT_EQ(drive.sizeFor(3), 321);
    // Without a readable sector 0 even the first partition has no entry to take a size from.
    EXPECT_EQ(MemoryDrive{}.sizeFor(1), 0);
}

// Clearing on both sides keeps images attached by one test from shifting the letters of the next.
// TearDown runs before the members are destroyed, so the table is emptied while dir still exists.
class VolumeSizerTest : public ::testing::Test {
protected:
    void SetUp() override { platform::DeviceTable::instance().clear(); }
    void TearDown() override { platform::DeviceTable::instance().clear(); }
    testing::TempDir dir;
    SectorReader reader;
    VolumeSizer sizer{reader};
    ScanState state;
};

// The partial last sector counts: cut, a file that ends in it would be lost or cut short.
TEST_F(VolumeSizerTest, SizeFromTheVolumeReportCountsAPartialLastSector) {
    const auto image = dir.file("plain.img");
    testing::makeSparseFile(image, 1000 * 512 + 300);
    ASSERT_FALSE(platform::DeviceTable::instance().attachImage(image.string()).has_value());
    // A position other than zero, so that the reset done by selectDrive can be seen.
    state.currentSector = 777;
    EXPECT_EQ(sizer.selectDrive(state, "C"), SizeSource::volumeReport);
    EXPECT_EQ(state.driveLetter, "C");
    EXPECT_EQ(state.currentSector, 0);
    // The image is 512,300 bytes long: 1000 full sectors and 300 bytes, counted as 1001 sectors.
    // volumeBytes gives the length without rounding.
    EXPECT_EQ(state.totalSectors, 1001);
    EXPECT_EQ(sizer.volumeBytes("C"), 1000 * 512 + 300);
}

TEST_F(VolumeSizerTest, PartitionTablesWhenTheVolumeCannotTellItsSize) {
    // Partition 1 at 63, the extended partition right after it, two logical partitions.
    const auto image = dir.file("mbr.img");
    testing::makeSparseFile(image, 8000 * 512);
    testing::writeAt(image, 0, bootRecord({{0x07, 63, 1000}, {0x0F, 1063, 6000}}));
    testing::writeAt(image, 1063 * 512, bootRecord({{0x07, 63, 2000}, {0x05, 2063, 3000}}));
    testing::writeAt(image, 3126 * 512, bootRecord({{0x07, 63, 1500}}));
    ASSERT_FALSE(platform::DeviceTable::instance().attachImage(image.string()).has_value());
    ASSERT_NE(platform::DeviceTable::instance().volumeFor('E'), nullptr);

    // While a volume can report its size, that report is used, as in the test above. Forgetting it
    // after the image is attached is what sends selectDrive to the partition tables.
    for (const char letter : {'C', 'D', 'E'}) platform::DeviceTable::instance().forgetVolumeSize(letter);
    EXPECT_EQ(sizer.deviceNumber("D"), 0);
    EXPECT_EQ(sizer.partitionOrdinal("C"), 1);
    EXPECT_EQ(sizer.partitionOrdinal("e"), 3);
    EXPECT_EQ(sizer.partitionOrdinal("A"), -1);

    const std::pair<const char*, std::int64_t> expected[] = {{"C", 1000}, {"D", 2000}, {"E", 1500}};
    // The same state serves all three letters, so each call has to replace the total left by the
    // one before.
    for (const auto& [letter, sectors] : expected) {
        EXPECT_EQ(sizer.selectDrive(state, letter), SizeSource::partitionTables) << letter;
        EXPECT_EQ(state.totalSectors, sectors) << letter;
    }
}

TEST_F(VolumeSizerTest, OrdinalsCountOnlyTheLettersOfTheSameDrive) {
    const auto first = dir.file("one.img");
    const auto second = dir.file("two.img");
    // No boot record is written here, and the image takes just the letter C, so the second image
    // starts at D.
    testing::makeSparseFile(first, 100 * 512);
    testing::makeSparseFile(second, 4000 * 512);
    testing::writeAt(second, 0, bootRecord({{0x07, 63, 1000}, {0x07, 1063, 1000}}));
    ASSERT_FALSE(platform::DeviceTable::instance().attachImage(first.string()).has_value());
    ASSERT_FALSE(platform::DeviceTable::instance().attachImage(second.string()).has_value());
    EXPECT_EQ(sizer.deviceNumber("C"), 0);
    EXPECT_EQ(sizer.deviceNumber("D"), 1);
    // D is the second letter overall but the first on its own drive, so the count starts again at
    // 1.
    EXPECT_EQ(sizer.partitionOrdinal("D"), 1);
    EXPECT_EQ(sizer.partitionOrdinal("E"), 2);
}

TEST_F(VolumeSizerTest, LetterWithoutADriveHasNoSize) {
    // Device numbers start at 0, so -1 is what marks a letter without a drive.
    EXPECT_EQ(sizer.deviceNumber("Q"), -1);
    EXPECT_EQ(sizer.selectDrive(state, "Q"), SizeSource::none);
    EXPECT_EQ(state.totalSectors, 0);
}

}  // namespace
}  // namespace vantrel
