#include "platform/FolderLocation.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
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

// A second loop device over the same image shares every byte with the first: a folder on a
// file system mounted from one lies on a volume read through the other. Over a byte range,
// only that range counts.
TEST_F(FolderLocationTest, LoopDevicesOverOneImageShareItsBytes) {
    const auto image = twoPartitionImage("card.img");
    vantrel::testing::MountedImage mount;
    if (auto refused = mountExt2(mount, image, 8192 * 512, 24576 * 512, dir.file("mnt"))) GTEST_SKIP() << *refused;
    const auto folder = dir.file("mnt") / "saved";

    struct Case { const char* what; std::uint64_t offsetBytes, lengthBytes; FolderPlacement want; };
    for (const Case c : {Case{"whole image", 0, 16 << 20, FolderPlacement::onVolume},
                         Case{"second partition", 8192 * 512, 24576 * 512, FolderPlacement::onVolume},
                         Case{"inside the second partition", 10 << 20, 1 << 20, FolderPlacement::onVolume},
                         Case{"first partition", 2048 * 512, 6144 * 512, FolderPlacement::offVolume}}) {
        vantrel::testing::LoopDevice second;
        const auto refused = second.attach(image, {c.offsetBytes, c.lengthBytes}, true);
        ASSERT_EQ(refused, std::nullopt) << c.what;
        table.clear();
        ASSERT_EQ(table.attachWholeImage(second.path()), std::nullopt) << c.what;
        EXPECT_EQ(placeFolder(folder, table.volumes()[0]), c.want) << c.what;
        table.clear();
    }
}

// Mounts an overlay whose upper and work folders are given; undone on destruction.
class OverlayMount {
public:
    OverlayMount(const std::filesystem::path& lower, const std::filesystem::path& upper,
                 const std::filesystem::path& work, const std::filesystem::path& merged)
        : merged_(merged) {
        for (const auto& folder : {lower, upper, work, merged}) std::filesystem::create_directories(folder);
        mounted_ = vantrel::testing::runTool({"mount", "-t", "overlay", "overlay", "-o",
                                              "lowerdir=" + lower.string() + ",upperdir=" + upper.string() +
                                                  ",workdir=" + work.string(),
                                              merged.string()}) == 0;
    }
    ~OverlayMount() {
        if (mounted_) vantrel::testing::runTool({"umount", merged_.string()});
    }
    bool ready() const { return mounted_; }

private:
    std::filesystem::path merged_;
    bool mounted_ = false;
};

// An overlay writes into its upper folder: a folder in the overlay lies where that one lies.
TEST_F(FolderLocationTest, AnOverlayLiesWhereItsUpperFolderLies) {
    const auto image = twoPartitionImage("card.img");
    const auto other = twoPartitionImage("other.img");
    ASSERT_EQ(table.attachImage(image.string()), std::nullopt);
    ASSERT_EQ(table.attachImage(other.string()), std::nullopt);
    vantrel::testing::MountedImage mount;
    if (auto refused = mountExt2(mount, image, 8192 * 512, 24576 * 512, dir.file("mnt"))) GTEST_SKIP() << *refused;
    OverlayMount onCard(dir.file("lower"), dir.file("mnt") / "upper", dir.file("mnt") / "work", dir.file("merged"));
    if (!onCard.ready()) GTEST_SKIP() << "overlayfs cannot be mounted here";
    const auto folder = dir.file("merged") / "saved";
    EXPECT_EQ(placeFolder(folder, *table.volumeFor('D')), FolderPlacement::onVolume);
    EXPECT_EQ(placeFolder(folder, *table.volumeFor('C')), FolderPlacement::offVolume);
    EXPECT_EQ(placeFolder(folder, *table.volumeFor('F')), FolderPlacement::offVolume);

    // Upper folder on the host: the overlay is off the card.
    OverlayMount onHost(dir.file("lower2"), dir.file("upper2"), dir.file("work2"), dir.file("merged2"));
    ASSERT_TRUE(onHost.ready());
    EXPECT_EQ(placeFolder(dir.file("merged2"), *table.volumeFor('D')), FolderPlacement::offVolume);
}

// Storage that cannot be traced (here a loop device whose backing file was deleted) is
// "unknown", with the reason, and never "off the volume".
TEST_F(FolderLocationTest, StorageThatCannotBeTracedIsUnknownWithItsReason) {
    const auto image = twoPartitionImage("card.img");
    ASSERT_EQ(table.attachImage(image.string()), std::nullopt);
    const auto gone = dir.file("gone.img");
    testing::createImage(gone, 4 << 20);
    vantrel::testing::MountedImage mount;
    if (auto refused = mountExt2(mount, gone, 0, 4 << 20, dir.file("mnt"))) GTEST_SKIP() << *refused;
    std::filesystem::remove(gone);
    const FolderPlacementReport report = traceFolderPlacement(dir.file("mnt"), *table.volumeFor('C'));
    EXPECT_EQ(report.placement, FolderPlacement::unknown);
    EXPECT_NE(report.whyUnknown.find("gone.img"), std::string::npos) << report.whyUnknown;
    EXPECT_FALSE(folderLiesOnVolume(dir.file("mnt"), *table.volumeFor('C')));
}

bool kernelHasDeviceMapper() {
    std::ifstream misc("/proc/misc");
    std::string line;
    while (std::getline(misc, line))
        if (line.find("device-mapper") != std::string::npos) return true;
    return false;
}

// A device-mapper device, removed on destruction.
class MappedDevice {
public:
    // Why not, when the machine refuses.
    std::optional<std::string> create(const std::string& name, const std::string& table) {
        std::string output;
        if (vantrel::testing::runTool({"dmsetup", "create", name, "--table", table}, &output) != 0)
            return "dmsetup cannot create a device here: " + output;
        name_ = name;
        return std::nullopt;
    }
    ~MappedDevice() {
        if (!name_.empty()) vantrel::testing::runTool({"dmsetup", "remove", name_});
    }
    std::string path() const { return "/dev/mapper/" + name_; }

private:
    std::string name_;
};

// A device-mapper device lies where its table maps it: here a linear target over the second
// partition of an image bound to a loop device.
TEST_F(FolderLocationTest, ADeviceMapperDeviceLiesOnTheDevicesUnderIt) {
    if (!kernelHasDeviceMapper()) GTEST_SKIP() << "this kernel has no device-mapper";
    const auto image = twoPartitionImage("card.img");
    vantrel::testing::LoopDevice loop;
    if (auto refused = loop.attach(image)) GTEST_SKIP() << *refused;
    // Declared in the order of setting up: the mount goes first, then the mapping, then the loop.
    MappedDevice mapped;
    const std::string name = "vantrel-test-" + std::to_string(::getpid());
    if (auto refused = mapped.create(name, "0 24576 linear " + loop.path() + " 8192")) GTEST_SKIP() << *refused;
    vantrel::testing::TestMount mount;
    const auto mountPoint = dir.file("mnt");
    if (auto refused = mount.mountNew({"mkfs.ext2", "-q", "-F"}, mapped.path(), "ext2", mountPoint))
        GTEST_SKIP() << *refused;
    ASSERT_EQ(table.attachImage(image.string()), std::nullopt);
    EXPECT_EQ(placeFolder(mountPoint, *table.volumeFor('C')), FolderPlacement::offVolume);
    EXPECT_EQ(placeFolder(mountPoint, *table.volumeFor('D')), FolderPlacement::onVolume);
}

TEST_F(FolderLocationTest, TheSourceAndTheFileBehindALoopSourceAreReadAsDrives) {
    const auto image = twoPartitionImage("card.img");
    const auto other = twoPartitionImage("other.img");
    ASSERT_EQ(table.attachImage(image.string()), std::nullopt);
    EXPECT_TRUE(fileIsReadAsDrive(image));
    EXPECT_FALSE(fileIsReadAsDrive(other));
    EXPECT_FALSE(fileIsReadAsDrive(dir.file("absent")));
    vantrel::testing::LoopDevice loop;
    if (auto refused = loop.attach(other, {}, true)) GTEST_SKIP() << *refused;
    ASSERT_EQ(table.attachWholeImage(loop.path()), std::nullopt);
    EXPECT_TRUE(fileIsReadAsDrive(other));
    EXPECT_TRUE(fileIsReadAsDrive(loop.path()));
    table.clear();
}

}  // namespace
}  // namespace vantrel::platform
