#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>

#include "RiffLayout.h"
#include "SmallFileSystem.h"
#include "TempDir.h"
#include "disk/Geometry.h"
#include "output/EntryCopier.h"
#include "output/PreviewCopy.h"
#include "output/SampleExport.h"
#include "output/SaveRun.h"
#include "platform/DeviceTable.h"

namespace vantrel {
namespace {

using testing::readWholeFile;

class OutputTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::DeviceTable::instance().clear();
        state.nextFileNumber = kFirstFileNumber;
    }
    void TearDown() override { platform::DeviceTable::instance().clear(); }

    void makeVolume(std::int64_t sectors, std::int64_t patternedSectors) {
        image = dir.file("volume.img");
        testing::makeSparseFile(image, static_cast<std::uint64_t>(sectors * kSectorBytes));
        content = testing::patternBytes(static_cast<std::size_t>(patternedSectors * kSectorBytes), 3);
        testing::writeAt(image, 0, content);
        ASSERT_FALSE(platform::DeviceTable::instance().attachImage(image.string()).has_value());
        outFolder = dir.path() / "out";
        std::filesystem::create_directory(outFolder);
    }
    std::vector<std::uint8_t> volumeBytes(std::int64_t sector, std::int64_t count) const {
        std::vector<std::uint8_t> out(static_cast<std::size_t>(count * kSectorBytes), 0);
        for (std::size_t i = 0; i < out.size(); ++i) {
            const auto at = static_cast<std::size_t>(sector * kSectorBytes) + i;
            if (at < content.size()) out[i] = content[at];
        }
        return out;
    }

    testing::TempDir dir;
    std::filesystem::path image, outFolder;
    std::vector<std::uint8_t> content;
    SectorReader reader;
    ScanState state;
    FoundFileList list{state};
};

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
    hooks.progress = [&](const ProgressView& view) {
        labels.push_back(view.label);
        bars.push_back(view.barPosition);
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
    hooks.progress = [&](const ProgressView&) { ++steps; };
    const SaveReport report = saveCheckedEntries(reader, "C", list, outFolder, hooks);
    EXPECT_EQ(report.filesWritten, 0);
    EXPECT_EQ(steps, 1);
    EXPECT_TRUE(std::filesystem::is_empty(outFolder));
}

TEST_F(OutputTest, FailuresAreNamedAndEarlierFilesStayIntact) {
    makeVolume(1000, 1000);
    list.addEntry(3, 6);
    list.addEntry(10, 600);
    list.addEntry(20, 8);
    list.setAllChecked(true);
    // The second file (300 KB) does not fit on a file system of 200 KB; the others do.
    testing::SmallFileSystem small(dir.file("small"), 200 * 1024);
    if (!small.ready()) GTEST_SKIP() << small.whyNot();

    const SaveReport report = saveCheckedEntries(reader, "C", list, small.path());
    EXPECT_FALSE(report.complete());
    EXPECT_EQ(report.filesWritten, 2);
    ASSERT_EQ(report.failures.size(), 1u);
    EXPECT_EQ(report.failures[0].fileName, "10000001-(300KB).AVI");
    EXPECT_NE(report.failures[0].reason.find("space"), std::string::npos) << report.failures[0].reason;
    EXPECT_TRUE(report.failures[0].partialRemoved);
    EXPECT_EQ(readWholeFile(small.path() / list.entryName(0)), volumeBytes(3, 6));
    EXPECT_EQ(readWholeFile(small.path() / list.entryName(2)), volumeBytes(20, 8));
    // Nothing of the failed file is left, under any name.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(small.path()), {}), 2);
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

TEST_F(OutputTest, WholeFileWriteReportsFailureAndLeavesNothingHalfWritten) {
    EXPECT_EQ(writeWholeFile(dir.file("ok.bin"), std::vector<std::uint8_t>{1, 2}), "");
    EXPECT_EQ(readWholeFile(dir.file("ok.bin")), (std::vector<std::uint8_t>{1, 2}));
    EXPECT_NE(writeWholeFile(dir.path() / "missing" / "x.bin", std::vector<std::uint8_t>{1}), "");
    testing::SmallFileSystem small(dir.file("small"), 64 * 1024);
    if (!small.ready()) GTEST_SKIP() << small.whyNot();
    EXPECT_NE(writeWholeFile(small.path() / "full.bin", std::vector<std::uint8_t>(100'000, 1)), "");
    EXPECT_TRUE(std::filesystem::is_empty(small.path()));
}

TEST(FileSinkTarget, ADeviceNodeOfTheTargetsNameIsNeverOpened) {
    testing::TempDir dir;
    const auto node = dir.file("full-device");
    // A node of the always-full device, made here so that nothing of the machine's is at stake.
    if (::mknod(node.c_str(), S_IFCHR | 0666, ::makedev(1, 7)) != 0) GTEST_SKIP() << "cannot make a device node here";
    std::filesystem::path savedAs;
    EXPECT_EQ(writeWholeFile(node, std::vector<std::uint8_t>(100'000, 1), ExistingName::keep, &savedAs), "");
    EXPECT_EQ(savedAs, dir.file("full-device-2"));
    EXPECT_TRUE(std::filesystem::is_character_file(node));
    {
        FileSink sink(node);
        sink.write(std::vector<std::uint8_t>(10, 1));
        sink.discard();
        EXPECT_TRUE(sink.partialRemoved());
    }
    EXPECT_TRUE(std::filesystem::is_character_file(node));
    // Asked to replace it, the node is refused: it is not a document of the user's.
    EXPECT_NE(writeWholeFile(node, std::vector<std::uint8_t>(10, 1), ExistingName::replace), "");
    EXPECT_TRUE(std::filesystem::is_character_file(node));
}

TEST(PreviewFile, LivesInTheTemporaryFolderWithoutExtension) {
    EXPECT_EQ(previewFilePath().filename(), "amr");
    EXPECT_EQ(previewFilePath().parent_path(), std::filesystem::temp_directory_path());
}

TEST_F(OutputTest, HostFoldersDoNotLieOnAnImagesVolume) {
    makeVolume(100, 100);
    EXPECT_FALSE(folderLiesOnScannedVolume(std::filesystem::temp_directory_path(), "C"));
    EXPECT_FALSE(folderLiesOnScannedVolume(outFolder, "Q"));
    EXPECT_FALSE(folderMayLieOnScannedVolume(outFolder, "C"));
    EXPECT_EQ(placeFolderOnScannedVolume(outFolder, "C").placement, platform::FolderPlacement::offVolume);
}

// Where it cannot be told (a file system on a loop device whose file was deleted), the folder
// may lie on the volume: the window asks, as for a folder known to lie there.
TEST_F(OutputTest, AFolderWhoseStorageCannotBeTracedMayLieOnTheScannedVolume) {
    makeVolume(100, 100);
    if (::geteuid() != 0) GTEST_SKIP() << "loop devices need root";
    const auto gone = dir.file("gone.img");
    testing::makeSparseFile(gone, 4 << 20);
    const auto mountPoint = dir.file("mnt");
    std::filesystem::create_directory(mountPoint);
    const std::string script = "set -e; mkfs.ext2 -q -F '" + gone.string() + "'; loop=$(losetup -f --show '" +
                               gone.string() + "'); mount \"$loop\" '" + mountPoint.string() + "'; rm '" +
                               gone.string() + "'";
    if (std::system(("(" + script + ") >/dev/null 2>&1").c_str()) != 0) GTEST_SKIP() << "cannot loop-mount here";
    const platform::FolderPlacementReport report = placeFolderOnScannedVolume(mountPoint, "C");
    const bool may = folderMayLieOnScannedVolume(mountPoint, "C");
    const bool lies = folderLiesOnScannedVolume(mountPoint, "C");
    std::system(("loop=$(findmnt -n -o SOURCE '" + mountPoint.string() + "'); umount '" + mountPoint.string() +
                 "'; losetup -d \"$loop\"")
                    .c_str());
    EXPECT_EQ(report.placement, platform::FolderPlacement::unknown);
    EXPECT_NE(report.whyUnknown.find("gone.img"), std::string::npos) << report.whyUnknown;
    EXPECT_TRUE(may);
    EXPECT_FALSE(lies);
}

}  // namespace
}  // namespace vantrel
