// Writes that land on the always-full device: a Linux device node, so this file is built on
// Linux only.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "OutputFixture.h"
#include "TempDir.h"
#include "output/FileSink.h"
#include "output/SaveRun.h"

namespace vantrel {
namespace {

using testing::readWholeFile;

TEST_F(OutputTest, FailuresAreNamedAndEarlierFilesStayIntact) {
    makeVolume(1000, 1000);
    list.addEntry(3, 6);
    list.addEntry(10, 8);
    list.addEntry(20, 8);
    list.setAllChecked(true);
    // The second file lands on a device that is always full.
    std::filesystem::create_symlink("/dev/full", outFolder / list.entryName(1));

    const SaveReport report = saveCheckedEntries(reader, "C", list, outFolder);
    EXPECT_FALSE(report.complete());
    EXPECT_EQ(report.filesWritten, 2);
    ASSERT_EQ(report.failures.size(), 1u);
    EXPECT_EQ(report.failures[0].fileName, "10000001-(4KB).AVI");
    EXPECT_NE(report.failures[0].reason.find("space"), std::string::npos) << report.failures[0].reason;
    EXPECT_EQ(readWholeFile(outFolder / list.entryName(0)), volumeBytes(3, 6));
    EXPECT_EQ(readWholeFile(outFolder / list.entryName(2)), volumeBytes(20, 8));
}

// A file that could not be created is told apart from one that was created and then removed.
TEST_F(OutputTest, FailedFilesTellWhetherTheyWereCreated) {
    makeVolume(100, 100);
    list.addEntry(3, 6);
    list.addEntry(10, 8);
    list.setAllChecked(true);
    std::filesystem::create_symlink("/dev/full", outFolder / list.entryName(1));
    std::filesystem::create_directory(outFolder / list.entryName(0));  // a folder where the file should go
    const SaveReport report = saveCheckedEntries(reader, "C", list, outFolder);
    ASSERT_EQ(report.failures.size(), 2u);
    EXPECT_FALSE(report.failures[0].fileCreated) << report.failures[0].reason;
    EXPECT_TRUE(report.failures[1].fileCreated) << report.failures[1].reason;
    EXPECT_TRUE(report.zeroFilledFiles.empty());
}

TEST(FileSinkTarget, AWholeFileWriteToAFullDeviceFails) {
    testing::TempDir dir;
    std::filesystem::create_symlink("/dev/full", dir.file("full.bin"));
    EXPECT_NE(writeWholeFile(dir.file("full.bin"), std::vector<std::uint8_t>(100'000, 1)), "");
}

TEST(FileSinkTarget, AFailedWriteToADeviceNodeLeavesTheNodeInPlace) {
    testing::TempDir dir;
    const auto node = dir.file("full-device");
    // A node of the always-full device, made here so that nothing of the machine's is at stake.
    if (::mknod(node.c_str(), S_IFCHR | 0666, ::makedev(1, 7)) != 0) GTEST_SKIP() << "cannot make a device node here";
    EXPECT_NE(writeWholeFile(node, std::vector<std::uint8_t>(100'000, 1)), "");
    EXPECT_TRUE(std::filesystem::is_character_file(node));
    {
        FileSink sink(node);
        sink.write(std::vector<std::uint8_t>(10, 1));
        sink.discard();
    }
    EXPECT_TRUE(std::filesystem::is_character_file(node));
}

}  // namespace
}  // namespace vantrel
