// Output onto a disk that fills up (a small RAM file system), next to device nodes, and into
// folders whose storage cannot be traced: mounts, loop devices and device nodes are Linux's,
// so this file is built on Linux only.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "LoopMount.h"
#include "OutputFixture.h"
#include "SmallFileSystem.h"
#include "TempDir.h"
#include "output/FileSink.h"
#include "output/PreviewCopy.h"
#include "output/SaveRun.h"

namespace vantrel {
namespace {

using testing::readWholeFile;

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

// A file that could not be created is told apart from one that was created and then removed.
TEST_F(OutputTest, FailedFilesTellWhetherAPartialFileWasRemoved) {
    makeVolume(1000, 1000);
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

TEST_F(OutputTest, AWholeFileWriteOntoAFullDiskFailsAndLeavesNothing) {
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

// The host's folders are traced to the host's own disks, never to an image's bytes.
TEST_F(OutputTest, HostFoldersAreKnownToLieOffAnImagesVolume) {
    makeVolume(100, 100);
    EXPECT_FALSE(folderMayLieOnScannedVolume(outFolder, "C"));
    EXPECT_EQ(placeFolderOnScannedVolume(outFolder, "C").placement, platform::FolderPlacement::offVolume);
}

// Where it cannot be told (a file system on a loop device whose file was deleted), the folder
// may lie on the volume: the window asks, as for a folder known to lie there.
TEST_F(OutputTest, AFolderWhoseStorageCannotBeTracedMayLieOnTheScannedVolume) {
    makeVolume(100, 100);
    const auto gone = dir.file("gone.img");
    testing::makeSparseFile(gone, 4 << 20);
    const auto mountPoint = dir.file("mnt");
    testing::MountedImage mount;
    if (auto refused = mount.mount(gone, {"mkfs.ext2", "-q", "-F"}, "ext2", mountPoint)) GTEST_SKIP() << *refused;
    std::filesystem::remove(gone);
    const platform::FolderPlacementReport report = placeFolderOnScannedVolume(mountPoint, "C");
    EXPECT_EQ(report.placement, platform::FolderPlacement::unknown);
    EXPECT_NE(report.whyUnknown.find("gone.img"), std::string::npos) << report.whyUnknown;
    EXPECT_TRUE(folderMayLieOnScannedVolume(mountPoint, "C"));
    EXPECT_FALSE(folderLiesOnScannedVolume(mountPoint, "C"));
}

}  // namespace
}  // namespace vantrel
