// What the drive selector shows, and the texts that end or refuse a scan.

#include <gtest/gtest.h>

#include "window/DriveCaption.h"
#include "window/ScanMessages.h"
#include "shell/WindowCore.h"

namespace vantrel::shell {
namespace {

TEST(ByteSizeText, PicksTheLargestUnitAndOneDecimalBelowTen) {
    const struct {
        std::uint64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 B"},
        {512, "512 B"},
        {1023, "1023 B"},
        {1024, "1 KB"},
        {1536, "1.5 KB"},
        {4u << 20, "4 MB"},
        {(64u << 20) + 1, "64 MB"},
        {1'048'575, "1 MB"},  // rounds up into the next unit, not "1024 KB"
        {1'610'612'736, "1.5 GB"},
        {1'000'204'886'016, "932 GB"},
        {3ull << 40, "3 TB"},
        {5000ull << 40, "5000 TB"},
    };
    for (const auto& expected : cases) EXPECT_EQ(byteSizeText(expected.bytes), expected.text) << expected.bytes;
}

TEST(DriveCaption, NamesLetterDrivePartitionSizeAndFileSystem) {
    platform::Drive image;
    image.description = "card.img";
    platform::Volume volume;
    volume.letter = 'C';
    volume.partitionNumber = 1;
    volume.lengthBytes = 64u << 20;
    volume.fileSystem = "FAT32";
    EXPECT_EQ(driveCaption(volume, &image), "C: card.img part 1 · 64 MB · FAT32");

    volume.partitionNumber = 0;  // the whole drive
    volume.fileSystem.clear();
    EXPECT_EQ(driveCaption(volume, &image), "C: card.img · 64 MB");

    volume.letter = 'Z';
    volume.partitionNumber = 6;
    EXPECT_EQ(driveCaption(volume, nullptr), "Z: part 6 · 64 MB");
}

TEST(ScanMessages, CompletionCountsUnreadableSectorsOnlyWhenThereAreSome) {
    ScanTotals clean;
    EXPECT_EQ(scanDoneMessage(clean), "扫描完成");
    ScanTotals damaged;
    damaged.unreadableSectors = 24;
    damaged.firstUnreadableSector = 81920;
    EXPECT_EQ(scanDoneMessage(damaged), "扫描完成\n\n有 24 个扇区无法读取，已按全零扫描（第一个是第 81920 扇区）。");
}

TEST(ScanMessages, UnreadableAndLostDrivesAreNamed) {
    const std::string unreadable = unreadableDriveMessage("D");
    EXPECT_NE(unreadable.find("无法读取驱动器 D:"), std::string::npos);
    EXPECT_NE(unreadable.find("管理员（root）权限"), std::string::npos);
    const std::string lost = driveLostMessage("E");
    EXPECT_NE(lost.find("驱动器 E:"), std::string::npos);
    EXPECT_EQ(lost.find("扫描完成"), std::string::npos);
}

}  // namespace
}  // namespace vantrel::shell
