#include "platform/DeviceTable.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "DiskImage.h"
#include "TempDir.h"

namespace vantrel::platform {
namespace {

using testing::MbrEntry;

TEST(ByteRanges, OverlapNeedsASharedByte) {
    EXPECT_TRUE(byteRangesOverlap(0, 10, 9, 1));
    EXPECT_FALSE(byteRangesOverlap(0, 10, 10, 5));
    EXPECT_FALSE(byteRangesOverlap(10, 5, 0, 10));
    EXPECT_TRUE(byteRangesOverlap(10, 5, 0, 11));
    EXPECT_TRUE(byteRangesOverlap(5, 1, 0, 100));
    EXPECT_FALSE(byteRangesOverlap(5, 0, 0, 100));
    EXPECT_FALSE(byteRangesOverlap(0, 100, 5, 0));
    EXPECT_TRUE(byteRangesOverlap(UINT64_MAX - 10, 10, UINT64_MAX - 1, 1));
    EXPECT_FALSE(byteRangesOverlap(0, UINT64_MAX, UINT64_MAX, 1));
}

class DeviceTableTest : public ::testing::Test {
protected:
    void SetUp() override { DeviceTable::instance().clear(); }
    void TearDown() override { DeviceTable::instance().clear(); }

    // An image with three primaries and, in slot 4, an extended partition with one logical.
    std::filesystem::path mbrImage(const std::string& name) {
        const auto image = dir.file(name);
        testing::createImage(image, 12000 * 512);
        testing::writeMbr(image, 0, {MbrEntry{0x80, 0x0C, 2048, 2048}, MbrEntry{0x00, 0x07, 4096, 2048},
                                     MbrEntry{0x00, 0x83, 6144, 2048}, MbrEntry{0x00, 0x0F, 8192, 3808}});
        testing::writeEbrChain(image, 8192, 0x05, std::vector<testing::LogicalPartition>{{8192, 2048, 1760, 0x07}});
        testing::writeBytesAt(image, 2048 * 512, testing::bootSector(testing::BootSectorKind::fat32, 2048));
        testing::writeBytesAt(image, 4096 * 512, testing::bootSector(testing::BootSectorKind::ntfs, 2048));
        return image;
    }
    std::filesystem::path plainImage(const std::string& name, std::uint64_t lengthBytes) {
        const auto image = dir.file(name);
        testing::createImage(image, lengthBytes);
        return image;
    }

    DeviceTable& table = DeviceTable::instance();
    testing::TempDir dir;
};

TEST_F(DeviceTableTest, PartitionsOfAnMbrImageGetLettersFromC) {
    const auto image = mbrImage("card.img");
    ASSERT_EQ(table.attachImage(image.string()), std::nullopt);

    ASSERT_EQ(table.drives().size(), 1u);
    const Drive& drive = table.drives()[0];
    EXPECT_EQ(drive.index, 0);
    EXPECT_EQ(drive.path, image.string());
    EXPECT_EQ(drive.description, "card.img");
    EXPECT_TRUE(drive.isImage);
    EXPECT_EQ(drive.lengthBytes, 12000 * 512u);

    struct Row {
        char letter;
        int partition;
        std::uint64_t firstSector;
        std::uint64_t sectorCount;
        const char* fileSystem;
    };
    const Row expected[] = {{'C', 1, 2048, 2048, "FAT32"},
                            {'D', 2, 4096, 2048, "NTFS"},
                            {'E', 3, 6144, 2048, ""},
                            {'F', 5, 10240, 1760, ""}};
    ASSERT_EQ(table.volumes().size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const Volume& v = table.volumes()[i];
        EXPECT_EQ(v.letter, expected[i].letter);
        EXPECT_EQ(v.driveIndex, 0);
        EXPECT_EQ(v.partitionNumber, expected[i].partition);
        EXPECT_EQ(v.firstByte, expected[i].firstSector * 512);
        EXPECT_EQ(v.lengthBytes, expected[i].sectorCount * 512);
        EXPECT_EQ(v.fileSystem, expected[i].fileSystem);
        EXPECT_TRUE(v.sizeKnown);
    }
}

TEST_F(DeviceTableTest, ImageWithoutTableIsOneVolume) {
    const auto image = plainImage("plain.img", 3 * 1024 * 1024 + 100);
    ASSERT_EQ(table.attachImage(image.string()), std::nullopt);
    ASSERT_EQ(table.volumes().size(), 1u);
    const Volume& v = table.volumes()[0];
    EXPECT_EQ(v.letter, 'C');
    EXPECT_EQ(v.partitionNumber, 0);
    EXPECT_EQ(v.firstByte, 0u);
    EXPECT_EQ(v.lengthBytes, 3 * 1024 * 1024 + 100u);
}

TEST_F(DeviceTableTest, FatSuperfloppyIsOneVolumeWithItsFileSystem) {
    const auto image = plainImage("stick.img", 4 * 1024 * 1024);
    testing::writeBytesAt(image, 0, testing::bootSector(testing::BootSectorKind::fat32, 8192));
    ASSERT_EQ(table.attachImage(image.string()), std::nullopt);
    ASSERT_EQ(table.volumes().size(), 1u);
    EXPECT_EQ(table.volumes()[0].lengthBytes, 4 * 1024 * 1024u);
    EXPECT_EQ(table.volumes()[0].fileSystem, "FAT32");
}

TEST_F(DeviceTableTest, TableWithNoPartitionInsideTheImageLeavesTheWholeImage) {
    const auto image = plainImage("cut.img", 1000 * 512);
    testing::writeMbr(image, 0, {MbrEntry{0x00, 0x07, 2048, 100000}, MbrEntry{}, MbrEntry{}, MbrEntry{}});
    ASSERT_EQ(table.attachImage(image.string()), std::nullopt);
    ASSERT_EQ(table.volumes().size(), 1u);
    EXPECT_EQ(table.volumes()[0].partitionNumber, 0);
    EXPECT_EQ(table.volumes()[0].lengthBytes, 1000 * 512u);
}

TEST_F(DeviceTableTest, SecondImageLettersFollowTheFirst) {
    ASSERT_EQ(table.attachImage(mbrImage("one.img").string()), std::nullopt);
    ASSERT_EQ(table.attachImage(plainImage("two.img", 1 << 20).string()), std::nullopt);
    ASSERT_EQ(table.attachImage(mbrImage("three.img").string()), std::nullopt);

    ASSERT_EQ(table.drives().size(), 3u);
    EXPECT_EQ(table.drives()[1].index, 1);
    EXPECT_EQ(table.drives()[2].description, "three.img");
    const std::string letters = [&] {
        std::string s;
        for (const Volume& v : table.volumes()) s += v.letter;
        return s;
    }();
    EXPECT_EQ(letters, "CDEFGHIJK");
    EXPECT_EQ(table.volumeFor('G')->driveIndex, 1);
    EXPECT_EQ(table.volumeFor('h')->driveIndex, 2);
    EXPECT_EQ(table.volumeFor('H')->partitionNumber, 1);
    EXPECT_EQ(table.volumeFor('K')->partitionNumber, 5);
    EXPECT_EQ(table.volumeFor('L'), nullptr);
    EXPECT_EQ(table.volumeFor('B'), nullptr);
}

TEST_F(DeviceTableTest, NoLetterPastZ) {
    // Six images of four volumes each fill C to Z; the seventh drive is added without a letter.
    for (int i = 0; i < 7; ++i) ASSERT_EQ(table.attachImage(mbrImage("d" + std::to_string(i) + ".img").string()), std::nullopt);
    ASSERT_EQ(table.drives().size(), 7u);
    ASSERT_EQ(table.volumes().size(), 24u);
    EXPECT_EQ(table.volumes().back().letter, 'Z');
    EXPECT_EQ(table.volumes().back().driveIndex, 5);
    EXPECT_NE(table.driveAt(6), nullptr);
}

TEST_F(DeviceTableTest, WholeImageIgnoresItsPartitions) {
    ASSERT_EQ(table.attachWholeImage(mbrImage("card.img").string()), std::nullopt);
    ASSERT_EQ(table.volumes().size(), 1u);
    EXPECT_EQ(table.volumes()[0].partitionNumber, 0);
    EXPECT_EQ(table.volumes()[0].lengthBytes, 12000 * 512u);
}

struct BadPath {
    const char* name;
    std::string (*make)(const testing::TempDir&);
    const char* reason;
};

void PrintTo(const BadPath& c, std::ostream* os) { *os << c.name; }

class AttachRefuses : public DeviceTableTest, public ::testing::WithParamInterface<BadPath> {};

TEST_P(AttachRefuses, NamesThePathAndLeavesTheTableAlone) {
    ASSERT_EQ(table.attachImage(mbrImage("kept.img").string()), std::nullopt);
    const std::size_t drivesBefore = table.drives().size();
    const std::size_t volumesBefore = table.volumes().size();

    const std::string path = GetParam().make(dir);
    for (bool whole : {false, true}) {
        const auto error = whole ? table.attachWholeImage(path) : table.attachImage(path);
        ASSERT_TRUE(error.has_value()) << GetParam().name;
        EXPECT_NE(error->find(path), std::string::npos) << *error;
        EXPECT_NE(error->find(GetParam().reason), std::string::npos) << *error;
    }
    EXPECT_EQ(table.drives().size(), drivesBefore);
    EXPECT_EQ(table.volumes().size(), volumesBefore);
    EXPECT_EQ(table.volumeFor('G'), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, AttachRefuses,
    ::testing::Values(
        BadPath{"missing", [](const testing::TempDir& d) { return d.file("nothing-here.img").string(); }, "does not exist"},
        BadPath{"folder",
                [](const testing::TempDir& d) {
                    std::filesystem::create_directory(d.file("folder"));
                    return d.file("folder").string();
                },
                "folder"},
        BadPath{"empty file",
                [](const testing::TempDir& d) {
                    testing::createImage(d.file("empty.img"), 0);
                    return d.file("empty.img").string();
                },
                "empty"}));

TEST_F(DeviceTableTest, ForgetVolumeSizeAndMarkUnreadable) {
    ASSERT_EQ(table.attachImage(mbrImage("card.img").string()), std::nullopt);
    table.forgetVolumeSize('d');
    EXPECT_TRUE(table.volumeFor('C')->sizeKnown);
    EXPECT_FALSE(table.volumeFor('D')->sizeKnown);

    table.markUnreadable(0, 4096, 1024);
    table.markUnreadable(7, 0, 512);  // no such drive: ignored
    ASSERT_EQ(table.drives()[0].unreadable.size(), 1u);
    EXPECT_EQ(table.drives()[0].unreadable[0].firstByte, 4096u);
    EXPECT_EQ(table.drives()[0].unreadable[0].lengthBytes, 1024u);
}

TEST_F(DeviceTableTest, ClearForgetsEverything) {
    ASSERT_EQ(table.attachImage(mbrImage("card.img").string()), std::nullopt);
    table.clear();
    EXPECT_TRUE(table.drives().empty());
    EXPECT_TRUE(table.volumes().empty());
    EXPECT_EQ(table.volumeFor('C'), nullptr);
    EXPECT_EQ(table.driveAt(0), nullptr);
    ASSERT_EQ(table.attachImage(plainImage("again.img", 1 << 20).string()), std::nullopt);
    EXPECT_EQ(table.volumes()[0].letter, 'C');
    EXPECT_EQ(table.drives()[0].index, 0);
}

}  // namespace
}  // namespace vantrel::platform
