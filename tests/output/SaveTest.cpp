#include <gtest/gtest.h>

#include <algorithm>

#include "OutputFixture.h"
#include "RiffLayout.h"
#include "TempDir.h"
#include "disk/Geometry.h"
#include "output/EntryCopier.h"
#include "output/FileSink.h"
#include "output/PreviewCopy.h"
#include "output/SampleExport.h"
#include "output/SaveRun.h"
#include "platform/DeviceTable.h"
#include "text/PercentText.h"

namespace vantrel {
namespace {

using testing::readWholeFile;

TEST_F(OutputTest, CopiesHoldExactlyTheEntrysSectors) {
    makeVolume(2 * kSectorsPerChunk + 10, 3000);
    struct Case { std::int64_t start, count; };
    for (const Case c : {Case{3, 6}, Case{0, kSectorsPerChunk}, Case{5, kSectorsPerChunk + 1}, Case{2900, 2 * kSectorsPerChunk}}) {
        const auto path = outFolder / ("entry-" + std::to_string(c.start));
        const CopyResult result = copyEntryToFile(reader, "C", c.start, c.count, path);
        ASSERT_TRUE(result.ok()) << c.count;
        EXPECT_EQ(result.savedPath, path);
        EXPECT_EQ(result.bytesWritten, c.count * kSectorBytes);
        EXPECT_EQ(readWholeFile(path), volumeBytes(c.start, c.count)) << c.start << "+" << c.count;
    }
}

TEST_F(OutputTest, SavesCheckedEntriesOnlyAndNeverReplacesAFileOfTheSameName) {
    makeVolume(4000, 4000);
    list.addEntry(3, 6);
    list.addEntry(100, 50);
    list.addEntry(1000, 2048);
    list.setChecked(0, true);
    list.setChecked(2, true);
    testing::writeWholeFile(outFolder / list.entryName(2), std::vector<std::uint8_t>(3'000'000, 0x55));

    std::vector<std::string> labels;
    std::vector<int> bars;
    SaveHooks hooks;
    hooks.progress = [&](const ProgressShare& share) {
        labels.push_back(percentText(share.percent));
        bars.push_back(share.barPosition);
    };
    const SaveReport report = saveCheckedEntries(reader, "C", list, outFolder, hooks);

    EXPECT_TRUE(report.complete());
    EXPECT_EQ(report.filesWritten, 2);
    EXPECT_EQ(readWholeFile(outFolder / "10000000-(3KB).AVI"), volumeBytes(3, 6));
    EXPECT_FALSE(std::filesystem::exists(outFolder / list.entryName(1)));
    // The file that was there stays as it was; the entry goes under the next free name.
    EXPECT_EQ(readWholeFile(outFolder / "10000002-(1MB).AVI"), std::vector<std::uint8_t>(3'000'000, 0x55));
    EXPECT_EQ(readWholeFile(outFolder / "10000002-(1MB)-2.AVI"), volumeBytes(1000, 2048));
    ASSERT_EQ(report.renamedFiles.size(), 1u);
    EXPECT_EQ(report.renamedFiles[0].entryName, "10000002-(1MB).AVI");
    EXPECT_EQ(report.renamedFiles[0].fileName, "10000002-(1MB)-2.AVI");
    EXPECT_EQ(labels, (std::vector<std::string>{"33.33%", "66.67%", "100%"}));
    EXPECT_EQ(bars, (std::vector<int>{33, 66, 100}));
}

TEST_F(OutputTest, EmptyListOrNothingCheckedWritesNothing) {
    makeVolume(100, 100);
    EXPECT_EQ(saveCheckedEntries(reader, "C", list, outFolder).filesWritten, 0);
    list.addEntry(3, 6);
    int steps = 0;
    SaveHooks hooks;
    hooks.progress = [&](const ProgressShare&) { ++steps; };
    const SaveReport report = saveCheckedEntries(reader, "C", list, outFolder, hooks);
    EXPECT_EQ(report.filesWritten, 0);
    EXPECT_EQ(steps, 1);
    EXPECT_TRUE(std::filesystem::is_empty(outFolder));
}

TEST_F(OutputTest, FolderThatCannotHoldFilesFailsEveryEntry) {
    makeVolume(1000, 1000);
    list.addEntry(3, 6);
    list.addEntry(10, 8);
    list.setAllChecked(true);
    const auto notAFolder = dir.file("plain-file");
    testing::writeWholeFile(notAFolder, std::vector<std::uint8_t>{1, 2, 3});
    const SaveReport report = saveCheckedEntries(reader, "C", list, notAFolder);
    EXPECT_EQ(report.filesWritten, 0);
    EXPECT_EQ(report.failures.size(), 2u);
    EXPECT_EQ(readWholeFile(notAFolder), (std::vector<std::uint8_t>{1, 2, 3}));
}

TEST_F(OutputTest, DriveThatCannotBeOpenedWritesNoEmptyFiles) {
    makeVolume(100, 100);
    list.addEntry(3, 6);
    list.setAllChecked(true);
    const SaveReport report = saveCheckedEntries(reader, "Q", list, outFolder);
    EXPECT_FALSE(report.volumeOpened);
    EXPECT_EQ(report.filesWritten, 0);
    EXPECT_TRUE(std::filesystem::is_empty(outFolder));
}

TEST_F(OutputTest, UnreadableSectorsAreSavedAsZerosAndCounted) {
    makeVolume(1000, 1000);
    platform::DeviceTable::instance().markUnreadable(0, 12 * kSectorBytes, 2 * kSectorBytes);
    list.addEntry(10, 8);
    list.setAllChecked(true);
    const SaveReport report = saveCheckedEntries(reader, "C", list, outFolder);
    EXPECT_EQ(report.unreadableSectors, 2);
    EXPECT_FALSE(report.complete());
    auto want = volumeBytes(10, 8);
    std::fill(want.begin() + 2 * 512, want.begin() + 4 * 512, 0);
    EXPECT_EQ(readWholeFile(outFolder / list.entryName(0)), want);
}

TEST_F(OutputTest, CancelRemovesThePartlyWrittenFile) {
    makeVolume(3 * kSectorsPerChunk, 100);
    list.addEntry(3, 6);
    list.addEntry(10, 2 * kSectorsPerChunk);
    list.setAllChecked(true);
    int asked = 0;
    SaveHooks hooks;
    hooks.cancelled = [&] { return ++asked > 3; };  // during the second entry's chunks
    const SaveReport report = saveCheckedEntries(reader, "C", list, outFolder, hooks);
    EXPECT_TRUE(report.cancelled);
    EXPECT_TRUE(std::filesystem::exists(outFolder / list.entryName(0)));
    EXPECT_FALSE(std::filesystem::exists(outFolder / list.entryName(1)));
}

TEST_F(OutputTest, SampleIsFiveMebibytesFromTheStartWithZerosPastTheEnd) {
    makeVolume(20'000, 20'000);
    const ByteBuffer sample = takeSample(reader, "C", 3);
    ASSERT_EQ(sample.size(), kSampleBytes);
    EXPECT_EQ(std::vector<std::uint8_t>(sample.data(), sample.data() + sample.size()), volumeBytes(3, 10240));

    const ByteBuffer nearEnd = takeSample(reader, "C", 19'990);
    ASSERT_EQ(nearEnd.size(), kSampleBytes);
    EXPECT_EQ(std::vector<std::uint8_t>(nearEnd.data(), nearEnd.data() + 5120), volumeBytes(19'990, 10));
    EXPECT_TRUE(std::all_of(nearEnd.data() + 5120, nearEnd.data() + nearEnd.size(), [](auto b) { return b == 0; }));

    EXPECT_TRUE(takeSample(reader, "Q", 3).empty());
    EXPECT_EQ(proposedSampleName("10000000-(3KB).AVI"), "10000000");
}

// A file found in fragments is saved, sampled and copied for the preview from its fragments in
// file order: the original file, byte for byte, not the sectors that follow its header.
TEST_F(OutputTest, AFileInFragmentsIsWrittenFromItsExtentsInOrder) {
    makeVolume(2 * kSectorsPerChunk + 20'000, 2 * kSectorsPerChunk + 20'000);
    list.addEntry(3, 6);
    list.addEntry(1000, 64);
    // Header run, a run a chunk and more further on, then a run back before the header.
    const std::vector<SectorRange> extents = {{1000, 64}, {150'000, kSectorsPerChunk + 7}, {200, 33}};
    ASSERT_TRUE(list.setEntryExtents(1, extents));
    std::vector<std::uint8_t> original;
    for (const SectorRange& extent : extents) {
        const auto part = volumeBytes(extent.firstSector, extent.sectorCount);
        original.insert(original.end(), part.begin(), part.end());
    }
    list.setAllChecked(true);
    const SaveReport report = saveCheckedEntries(reader, "C", list, outFolder, {});
    ASSERT_TRUE(report.complete());
    EXPECT_EQ(readWholeFile(outFolder / list.entryName(1)), original);
    EXPECT_EQ(readWholeFile(outFolder / list.entryName(0)), volumeBytes(3, 6));

    // The sample: the fragments in order, then what follows the last one.
    const ByteBuffer sample = takeSample(reader, "C", list.entryExtents(1));
    ASSERT_EQ(sample.size(), kSampleBytes);
    EXPECT_TRUE(std::equal(original.begin(), original.begin() + kSampleBytes, sample.data()));
    const std::vector<SectorRange> shortFile = {{1000, 64}, {300, 10}};
    const ByteBuffer shortSample = takeSample(reader, "C", shortFile);
    ASSERT_EQ(shortSample.size(), kSampleBytes);
    std::vector<std::uint8_t> expected = volumeBytes(1000, 64);
    const auto rest = volumeBytes(300, 10240 - 64);
    expected.insert(expected.end(), rest.begin(), rest.end());
    EXPECT_EQ(std::vector<std::uint8_t>(shortSample.data(), shortSample.data() + shortSample.size()), expected);
    EXPECT_TRUE(takeSample(reader, "Q", shortFile).empty());
}

TEST_F(OutputTest, WholeFileWriteReportsFailureAndLeavesNothingHalfWritten) {
    EXPECT_EQ(writeWholeFile(dir.file("ok.bin"), std::vector<std::uint8_t>{1, 2}), "");
    EXPECT_EQ(readWholeFile(dir.file("ok.bin")), (std::vector<std::uint8_t>{1, 2}));
    EXPECT_NE(writeWholeFile(dir.path() / "missing" / "x.bin", std::vector<std::uint8_t>{1}), "");
}

// On every platform: a file is written under a partial name and gets its own only when whole;
// a taken name is kept, and only a replace the user agreed to swaps the file of that name.
TEST_F(OutputTest, AFileIsPartialUntilWholeAndReplacesOnlyWhenAsked) {
    const auto namesInOutFolder = [this] {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(outFolder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    makeVolume(10, 10);
    const auto target = outFolder / "a.bin";
    {
        FileSink sink(target);
        ASSERT_FALSE(sink.failed()) << sink.error();
        ASSERT_TRUE(sink.write(std::vector<std::uint8_t>(3000, 7)));
        const std::vector<std::string> during = namesInOutFolder();
        ASSERT_EQ(during.size(), 1u);
        EXPECT_TRUE(during[0].starts_with("a.bin.") && during[0].ends_with(".partial")) << during[0];
        ASSERT_TRUE(sink.close()) << sink.error();
        EXPECT_EQ(sink.finishedPath(), target);
    }

    std::filesystem::path savedAs;
    EXPECT_EQ(writeWholeFile(target, std::vector<std::uint8_t>{9}, ExistingName::keep, &savedAs), "");
    EXPECT_EQ(savedAs, outFolder / "a-2.bin");
    EXPECT_EQ(readWholeFile(target), std::vector<std::uint8_t>(3000, 7));
    EXPECT_EQ(readWholeFile(savedAs), std::vector<std::uint8_t>{9});

    EXPECT_EQ(writeWholeFile(target, std::vector<std::uint8_t>{8}, ExistingName::replace, &savedAs), "");
    EXPECT_EQ(savedAs, target);
    EXPECT_EQ(readWholeFile(target), std::vector<std::uint8_t>{8});
    EXPECT_EQ(namesInOutFolder(), (std::vector<std::string>{"a-2.bin", "a.bin"}));

    // The image being read is never replaced, even when asked.
    EXPECT_NE(writeWholeFile(image, std::vector<std::uint8_t>{1}, ExistingName::replace), "");
    EXPECT_EQ(readWholeFile(image).size(), 10u * kSectorBytes);
}

TEST(PreviewFile, LivesInTheTemporaryFolderWithoutExtension) {
    EXPECT_EQ(previewFilePath().filename(), "amr");
    // Windows names the folder with a trailing separator; joined with the name, both agree.
    EXPECT_EQ(previewFilePath(), std::filesystem::temp_directory_path() / "amr");
}

TEST_F(OutputTest, HostFoldersDoNotLieOnAnImagesVolume) {
    makeVolume(100, 100);
    EXPECT_FALSE(folderLiesOnScannedVolume(std::filesystem::temp_directory_path(), "C"));
    EXPECT_FALSE(folderLiesOnScannedVolume(outFolder, "Q"));
}

}  // namespace
}  // namespace vantrel
