#include "platform/FolderLocation.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "DiskImage.h"
#include "LoopMount.h"
#include "TempDir.h"

namespace vantrel::platform {
namespace {

using testing::MbrEntry;

class FolderLocationTest : public ::testing::Test {
protected:
    void SetUp() override { table.clear(); }
    void TearDown() override { table.clear(); }

    // 16 MiB: partition 1 from 1 MiB to 4 MiB, partition 2 from 4 MiB to 16 MiB.
    std::filesystem::path twoPartitionImage(const std::string& name) {
        const auto image = dir.file(name);
        testing::createImage(image, 16 << 20);
        testing::writeMbr(image, 0, {MbrEntry{0x00, 0x83, 2048, 6144}, MbrEntry{0x00, 0x83, 8192, 24576}, MbrEntry{},
                                     MbrEntry{}});
        return image;
    }

    DeviceTable& table = DeviceTable::instance();
    testing::TempDir dir;
};

TEST_F(FolderLocationTest, HostFolderIsNotOnAnImageVolume) {
    const auto image = twoPartitionImage("card.img");
    ASSERT_EQ(table.attachImage(image.string()), std::nullopt);
    for (const Volume& v : table.volumes()) {
        EXPECT_NE(placeFolder(dir.path(), v), FolderPlacement::onVolume) << v.letter;
        EXPECT_FALSE(folderLiesOnVolume(dir.path(), v)) << v.letter;
        // Not there yet: judged by the folder it would be made in.
        EXPECT_FALSE(folderLiesOnVolume(dir.path() / "new" / "deeper", v)) << v.letter;
    }
}

TEST_F(FolderLocationTest, VolumeOfAForgottenDriveIsUnknown) {
    ASSERT_EQ(table.attachImage(twoPartitionImage("card.img").string()), std::nullopt);
    const Volume copy = table.volumes()[0];
    table.clear();
    EXPECT_EQ(placeFolder(dir.path(), copy), FolderPlacement::unknown);
    EXPECT_FALSE(folderLiesOnVolume(dir.path(), copy));
}

// The byte range of the image as an ext2 file system mounted at mountPoint; why not, when
// the machine refuses.
std::optional<std::string> mountExt2(vantrel::testing::MountedImage& mount, const std::filesystem::path& image,
                                     std::uint64_t offsetBytes, std::uint64_t lengthBytes,
                                     const std::filesystem::path& mountPoint) {
    return mount.mount(image, {"mkfs.ext2", "-q", "-F"}, "ext2", mountPoint, {offsetBytes, lengthBytes});
}

TEST_F(FolderLocationTest, FolderOnALoopMountOfAPartitionLiesOnThatVolumeOnly) {
    const auto image = twoPartitionImage("card.img");
    const auto other = twoPartitionImage("other.img");
    ASSERT_EQ(table.attachImage(image.string()), std::nullopt);
    ASSERT_EQ(table.attachImage(other.string()), std::nullopt);
    ASSERT_EQ(table.volumes().size(), 4u);

    vantrel::testing::MountedImage mount;
    if (auto refused = mountExt2(mount, image, 8192 * 512, 24576 * 512, dir.file("mnt"))) GTEST_SKIP() << *refused;
    const auto folder = dir.file("mnt") / "saved";
    std::filesystem::create_directory(folder);

    EXPECT_EQ(placeFolder(folder, *table.volumeFor('C')), FolderPlacement::offVolume);
    EXPECT_EQ(placeFolder(folder, *table.volumeFor('D')), FolderPlacement::onVolume);
    EXPECT_TRUE(folderLiesOnVolume(folder, *table.volumeFor('D')));
    EXPECT_TRUE(folderLiesOnVolume(folder / "not" / "made", *table.volumeFor('D')));
    EXPECT_FALSE(folderLiesOnVolume(folder, *table.volumeFor('E')));
    EXPECT_FALSE(folderLiesOnVolume(folder, *table.volumeFor('F')));

    // The loop device itself attached as a block-device drive: one volume, and the folder on it.
    ASSERT_EQ(table.attachImage(mount.loopDevice()), std::nullopt);
    const Volume& loopVolume = table.volumes().back();
    EXPECT_FALSE(table.drives().back().isImage);
    EXPECT_EQ(loopVolume.lengthBytes, 24576 * 512u);
    EXPECT_EQ(loopVolume.fileSystem, "ext2");
    EXPECT_EQ(placeFolder(folder, loopVolume), FolderPlacement::onVolume);
    // ...while the host folder is not on it.
    EXPECT_EQ(placeFolder(dir.path(), loopVolume), FolderPlacement::offVolume);
}

TEST_F(FolderLocationTest, WholeImageVolumeCoversAMountedPartition) {
    const auto image = twoPartitionImage("card.img");
    ASSERT_EQ(table.attachWholeImage(image.string()), std::nullopt);
    vantrel::testing::MountedImage mount;
    if (auto refused = mountExt2(mount, image, 2048 * 512, 6144 * 512, dir.file("mnt"))) GTEST_SKIP() << *refused;
    EXPECT_TRUE(folderLiesOnVolume(dir.file("mnt"), table.volumes()[0]));
}

}  // namespace
}  // namespace vantrel::platform
