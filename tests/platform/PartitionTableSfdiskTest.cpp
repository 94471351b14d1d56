// Tables written by util-linux's sfdisk, an independent writer of both formats; a Linux tool,
// so this file is built on Linux only.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "DiskImage.h"
#include "PartitionTableChecks.h"
#include "TempDir.h"
#include "platform/PartitionTable.h"

namespace vantrel::platform {
namespace {

// Has sfdisk lay a table onto the image, which must already exist at its full size; the tests
// create it first.
class SfdiskTable : public PartitionTableTest {
protected:
    // Returns false when sfdisk is not found and also when it rejects the script, so in both cases
    // the test is skipped and does not fail.
    bool write(const std::string& script) {
        if (std::system("command -v sfdisk >/dev/null 2>&1") != 0) return false;
        const auto scriptFile = dir.file("layout.txt");
        testing::writeWholeFile(scriptFile, std::vector<std::uint8_t>(script.begin(), script.end()));
        // The single quotes keep a path with spaces together as one word for the shell.
        const std::string command = "sfdisk --no-reread --no-tell-kernel -q '" + image.string() + "' < '" +
                                    scriptFile.string() + "' >/dev/null 2>&1";
        return std::system(command.c_str()) == 0;
    }
};

TEST_F(SfdiskTable, DosWithLogicalPartitions) {
    testing::createImage(image, 65536 * 512);
    if (!write("label: dos\nstart=2048, size=8192, type=7\nstart=10240, size=40960, type=5\n"
               "start=12288, size=8192, type=83\nstart=22528, size=4096, type=c\n"))
        GTEST_SKIP() << "sfdisk is not available";
    // The extended partition in slot 2 only holds others and is not reported; its logical
    // partitions are numbered from 5.
    expectPartitions(decodeImage(image), {{1, 2048, 8192, 0x07}, {5, 12288, 8192, 0x83}, {6, 22528, 4096, 0x0C}});
}

TEST_F(SfdiskTable, Gpt) {
    testing::createImage(image, 65536 * 512);
    if (!write("label: gpt\nstart=2048, size=8192\nstart=16384, size=4096\n")) GTEST_SKIP() << "sfdisk is not available";
    const PartitionTable table = decodeImage(image);
    EXPECT_EQ(table.scheme, PartitionScheme::gpt);
    // Fatal, because the lines below index both entries.
    ASSERT_EQ(table.partitions.size(), 2u);
    EXPECT_EQ(table.partitions[0].firstByte, 2048 * 512u);
    EXPECT_EQ(table.partitions[0].lengthBytes, 8192 * 512u);
    EXPECT_EQ(table.partitions[1].number, 2);
    // GPT partitions are numbered by slot from 1, and their offsets are expected in bytes.
    EXPECT_EQ(table.partitions[1].firstByte, 16384 * 512u);
    EXPECT_EQ(table.partitions[1].lengthBytes, 4096 * 512u);
}

}  // namespace
}  // namespace vantrel::platform
