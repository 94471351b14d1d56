// The sample and the save when the volume fails under them: an injected unreadable range, and an
// image that shrinks after the device table opened it. Where nothing came the bytes are zeros,
// the zeros are counted, and every byte around them is the volume's own.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "DiskImage.h"
#include "SmallFileSystem.h"
#include "TempDir.h"
#include "disk/Geometry.h"
#include "output/FileSink.h"
#include "output/SampleExport.h"
#include "output/SaveRun.h"
#include "platform/DeviceTable.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

struct SectorRange {
    std::int64_t firstSector = 0;
    std::int64_t sectorCount = 0;
};

// What happens to the volume after it was attached and before it is read.
struct Fault {
    std::optional<SectorRange> unreadable;        // injected into the drive
    std::optional<std::uint64_t> truncatedBytes;  // the image's new length
};

class FaultedVolume : public ::testing::Test {
protected:
    void SetUp() override { platform::DeviceTable::instance().clear(); }
    void TearDown() override { platform::DeviceTable::instance().clear(); }

    // A volume of totalSectors, its bytes telling every position apart where patterned, holes
    // elsewhere; attached as C:, then the fault happens. The bytes as they were are kept.
    void makeVolume(std::int64_t totalSectors, const std::vector<SectorRange>& patterned, const Fault& fault) {
        image = dir.file("volume.img");
        testing::createImage(image, static_cast<std::uint64_t>(totalSectors * kSectorBytes));
        for (const SectorRange& range : patterned) {
            const auto first = static_cast<std::uint64_t>(range.firstSector * kSectorBytes);
            testing::writeBytesAt(image, first,
                                  testing::offsetPattern(first, static_cast<std::size_t>(range.sectorCount * kSectorBytes)));
        }
        original = testing::readBytesAt(image, 0, static_cast<std::uint64_t>(totalSectors * kSectorBytes));
        auto& table = platform::DeviceTable::instance();
        ASSERT_FALSE(table.attachWholeImage(image.string()).has_value());
        if (fault.unreadable)
            table.markUnreadable(0, static_cast<std::uint64_t>(fault.unreadable->firstSector * kSectorBytes),
                                 static_cast<std::uint64_t>(fault.unreadable->sectorCount * kSectorBytes));
        if (fault.truncatedBytes) fs::resize_file(image, *fault.truncatedBytes);
        outFolder = dir.file("out");
        fs::create_directory(outFolder);
    }

    // count sectors from sector as the volume held them before the fault, with zeros in the
    // given ranges and past the volume's end.
    std::vector<std::uint8_t> expectedBytes(std::int64_t sector, std::int64_t count,
                                            const std::vector<SectorRange>& zeroed) const {
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count * kSectorBytes), 0);
        const auto first = static_cast<std::size_t>(sector * kSectorBytes);
        for (std::size_t i = 0; i < bytes.size() && first + i < original.size(); ++i) bytes[i] = original[first + i];
        for (const SectorRange& range : zeroed) {
            const std::int64_t from = std::max(range.firstSector, sector);
            const std::int64_t to = std::min(range.firstSector + range.sectorCount, sector + count);
            if (from < to)
                std::fill(bytes.begin() + (from - sector) * kSectorBytes, bytes.begin() + (to - sector) * kSectorBytes, 0);
        }
        return bytes;
    }

    testing::TempDir dir;
    fs::path image, outFolder;
    std::vector<std::uint8_t> original;
    SectorReader reader;
    ScanState state;
    FoundFileList list{state};
};

struct SampleCase {
    const char* what;
    std::int64_t totalSectors;
    Fault fault;
    std::int64_t sampleSector;
    std::int64_t unreadableSectors;
    std::int64_t firstUnreadableSector;
    std::vector<SectorRange> zeroed;  // beyond what lies past the volume's end
};

void PrintTo(const SampleCase& c, std::ostream* out) { *out << c.what; }

class SampleOverFaults : public FaultedVolume, public ::testing::WithParamInterface<SampleCase> {};

// The sample is always 5 MiB; the sectors that failed are zeros and counted, the sectors past
// the volume's end are zeros and not counted, and the sample written out holds the same bytes.
TEST_P(SampleOverFaults, HoldsZerosWhereNothingCameAndCountsThem) {
    const SampleCase& c = GetParam();
    makeVolume(c.totalSectors, {{0, c.totalSectors}}, c.fault);
    const ByteBuffer sample = takeSample(reader, "C", c.sampleSector);
    ASSERT_EQ(sample.size(), kSampleBytes);
    EXPECT_EQ(reader.lastReport().unreadableSectors, c.unreadableSectors);
    EXPECT_EQ(reader.lastReport().firstUnreadableSector, c.firstUnreadableSector);
    const std::int64_t sampleSectors = static_cast<std::int64_t>(kSampleBytes) / kSectorBytes;
    const std::vector<std::uint8_t> expected = expectedBytes(c.sampleSector, sampleSectors, c.zeroed);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), sample.data()));

    const fs::path file = outFolder / "10000000";
    ASSERT_EQ(writeWholeFile(file, sample.bytes()), "");
    EXPECT_EQ(testing::readWholeFile(file), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SampleOverFaults,
    ::testing::Values(
        SampleCase{"unreadable_range_inside", 24'000, {SectorRange{5000, 8}, {}}, 1000, 8, 5000, {{5000, 8}}},
        SampleCase{"unreadable_range_across_the_start", 24'000, {SectorRange{995, 10}, {}}, 1000, 5, 1000, {{995, 10}}},
        SampleCase{"unreadable_last_sector", 24'000, {SectorRange{11'239, 1}, {}}, 1000, 1, 11'239, {{11'239, 1}}},
        // Cut in the middle of sector 8000: that sector cannot be read whole either.
        SampleCase{"image_truncated_inside", 24'000, {{}, 8000 * 512 + 300}, 1000, 3240, 8000, {{8000, 3240}}},
        SampleCase{"volume_ends_inside", 24'000, {}, 20'000, 0, -1, {}},
        SampleCase{"image_truncated_before_the_volumes_end", 24'000, {{}, 22'000 * 512}, 20'000, 2000, 22'000,
                   {{22'000, 2000}}},
        SampleCase{"image_truncated_before_the_sample", 24'000, {{}, 500 * 512}, 1000, 10'240, 1000,
                   {{1000, 10'240}}}),
    [](const auto& info) { return std::string(info.param.what); });

struct SaveCase {
    const char* what;
    Fault fault;
    // The files written with zeros, in list order: index, unreadable count, first unreadable.
    struct ZeroFilled {
        int index;
        std::int64_t unreadableSectors;
        std::int64_t firstUnreadableSector;
    };
    std::vector<ZeroFilled> zeroFilled;
    std::vector<SectorRange> zeroed;
};

void PrintTo(const SaveCase& c, std::ostream* out) { *out << c.what; }

class SaveOverFaults : public FaultedVolume, public ::testing::WithParamInterface<SaveCase> {};

// Three entries: before the fault, across it, and after it (on a shrunk image, past the new
// end). Every file is written at its full length, the ones holding zeros are named with their
// count and first lost sector, the others are the volume's bytes exactly, and the save does
// not call itself complete.
TEST_P(SaveOverFaults, NamesTheFilesThatHoldZerosAndKeepsTheRestExact) {
    const SaveCase& c = GetParam();
    makeVolume(12'000, {{0, 12'000}}, c.fault);
    const SectorRange entries[] = {{100, 50}, {3000, 2000}, {9000, 30}};
    for (const SectorRange& entry : entries) list.addEntry(entry.firstSector, entry.sectorCount);
    list.setAllChecked(true);

    const SaveReport report = saveCheckedEntries(reader, "C", list, outFolder);
    EXPECT_FALSE(report.complete());
    EXPECT_TRUE(report.failures.empty());
    EXPECT_EQ(report.filesWritten, 3);
    std::int64_t total = 0;
    ASSERT_EQ(report.zeroFilledFiles.size(), c.zeroFilled.size());
    for (std::size_t i = 0; i < c.zeroFilled.size(); ++i) {
        const ZeroFilledFile& got = report.zeroFilledFiles[i];
        const SaveCase::ZeroFilled& want = c.zeroFilled[i];
        EXPECT_EQ(got.fileName, list.entryName(want.index));
        EXPECT_EQ(got.sectorCount, entries[want.index].sectorCount);
        EXPECT_EQ(got.unreadableSectors, want.unreadableSectors);
        EXPECT_EQ(got.firstUnreadableSector, want.firstUnreadableSector);
        total += want.unreadableSectors;
    }
    EXPECT_EQ(report.unreadableSectors, total);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(testing::readWholeFile(outFolder / list.entryName(i)),
                  expectedBytes(entries[i].firstSector, entries[i].sectorCount, c.zeroed))
            << list.entryName(i);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SaveOverFaults,
    ::testing::Values(SaveCase{"unreadable_range", {SectorRange{3500, 10}, {}}, {{1, 10, 3500}}, {{3500, 10}}},
                      SaveCase{"unreadable_range_at_an_entrys_ends",
                               {SectorRange{4990, 4020}, {}},
                               {{1, 10, 4990}, {2, 10, 9000}},
                               {{4990, 4020}}},
                      SaveCase{"image_truncated", {{}, 4000 * 512}, {{1, 1000, 4000}, {2, 30, 9000}}, {{4000, 8000}}},
                      SaveCase{"image_truncated_mid_sector",
                               {{}, 4000 * 512 + 511},
                               {{1, 1000, 4000}, {2, 30, 9000}},
                               {{4000, 8000}}}),
    [](const auto& info) { return std::string(info.param.what); });

// An entry longer than a chunk with an unreadable range across the chunk boundary inside it:
// only the sectors of the range are zeros, on both sides of the boundary.
TEST_F(FaultedVolume, UnreadableRangeAcrossAChunkBoundaryZeroesOnlyItsSectors) {
    const std::int64_t start = 50;
    const std::int64_t count = kSectorsPerChunk + 100;
    const SectorRange lost{start + kSectorsPerChunk - 7, 12};
    makeVolume(start + count + 10, {{0, 200}, {start + kSectorsPerChunk - 1000, 2000}, {start + count - 50, 60}},
               Fault{lost, {}});
    list.addEntry(start, count);
    list.setAllChecked(true);
    const SaveReport report = saveCheckedEntries(reader, "C", list, outFolder);
    EXPECT_EQ(report.unreadableSectors, 12);
    ASSERT_EQ(report.zeroFilledFiles.size(), 1u);
    EXPECT_EQ(report.zeroFilledFiles[0].firstUnreadableSector, lost.firstSector);
    EXPECT_EQ(testing::readWholeFile(outFolder / list.entryName(0)), expectedBytes(start, count, {lost}));
}

// A file that could not be created is told apart from one that was created and then removed.
TEST_F(FaultedVolume, FailedFilesTellWhetherAPartialFileWasRemoved) {
    makeVolume(1000, {{0, 1000}}, {});
    list.addEntry(3, 6);
    list.addEntry(10, 400);
    list.setAllChecked(true);
    const SaveReport missingFolder = saveCheckedEntries(reader, "C", list, outFolder / "missing");
    ASSERT_EQ(missingFolder.failures.size(), 2u);
    EXPECT_FALSE(missingFolder.failures[0].partialRemoved) << missingFolder.failures[0].reason;

    testing::SmallFileSystem small(outFolder / "small", 100 * 1024);
    if (!small.ready()) GTEST_SKIP() << small.whyNot();
    const SaveReport full = saveCheckedEntries(reader, "C", list, small.path());
    ASSERT_EQ(full.failures.size(), 1u);
    EXPECT_TRUE(full.failures[0].partialRemoved) << full.failures[0].reason;
    EXPECT_TRUE(full.zeroFilledFiles.empty());
}

}  // namespace
}  // namespace vantrel
