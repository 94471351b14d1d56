#include "platform/FolderLocation.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "DiskImage.h"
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

// Runs a shell command; true when it exits 0.
bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

std::string capture(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
        ::pclose(pipe);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

// A byte range of an image bound to a loop device and mounted as ext2; undone on destruction.
class LoopMount {
public:
    LoopMount(const std::filesystem::path& image, std::uint64_t offsetBytes, std::uint64_t lengthBytes,
              const std::filesystem::path& mountPoint)
        : mountPoint_(mountPoint) {
        if (::geteuid() != 0) {
            why_ = "needs root";
            return;
        }
        loop_ = capture("losetup -f --show -o " + std::to_string(offsetBytes) + " --sizelimit " +
                        std::to_string(lengthBytes) + " '" + image.string() + "' 2>/dev/null");
        if (loop_.rfind("/dev/loop", 0) != 0) {
            why_ = "losetup is not available or refused";
            loop_.clear();
            return;
        }
        std::filesystem::create_directories(mountPoint);
        if (!run("mkfs.ext2 -q -F " + loop_)) {
            why_ = "mkfs.ext2 is not available";
            return;
        }
        if (!run("mount -t ext2 " + loop_ + " '" + mountPoint.string() + "'")) {
            why_ = "mounting is refused here";
            return;
        }
        mounted_ = true;
    }
    ~LoopMount() {
        if (mounted_) run("umount '" + mountPoint_.string() + "'");
        if (!loop_.empty()) run("losetup -d " + loop_);
    }
    bool ready() const { return mounted_; }
    const std::string& why() const { return why_; }
    const std::string& device() const { return loop_; }

private:
    std::filesystem::path mountPoint_;
    std::string loop_;
    std::string why_;
    bool mounted_ = false;
};

TEST_F(FolderLocationTest, FolderOnALoopMountOfAPartitionLiesOnThatVolumeOnly) {
    const auto image = twoPartitionImage("card.img");
    const auto other = twoPartitionImage("other.img");
    ASSERT_EQ(table.attachImage(image.string()), std::nullopt);
    ASSERT_EQ(table.attachImage(other.string()), std::nullopt);
    ASSERT_EQ(table.volumes().size(), 4u);

    LoopMount mount(image, 8192 * 512, 24576 * 512, dir.file("mnt"));
    if (!mount.ready()) GTEST_SKIP() << mount.why();
    const auto folder = dir.file("mnt") / "saved";
    std::filesystem::create_directory(folder);

    EXPECT_EQ(placeFolder(folder, *table.volumeFor('C')), FolderPlacement::offVolume);
    EXPECT_EQ(placeFolder(folder, *table.volumeFor('D')), FolderPlacement::onVolume);
    EXPECT_TRUE(folderLiesOnVolume(folder, *table.volumeFor('D')));
    EXPECT_TRUE(folderLiesOnVolume(folder / "not" / "made", *table.volumeFor('D')));
    EXPECT_FALSE(folderLiesOnVolume(folder, *table.volumeFor('E')));
    EXPECT_FALSE(folderLiesOnVolume(folder, *table.volumeFor('F')));

    // The loop device itself attached as a block-device drive: one volume, and the folder on it.
    ASSERT_EQ(table.attachImage(mount.device()), std::nullopt);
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
    LoopMount mount(image, 2048 * 512, 6144 * 512, dir.file("mnt"));
    if (!mount.ready()) GTEST_SKIP() << mount.why();
    EXPECT_TRUE(folderLiesOnVolume(dir.file("mnt"), table.volumes()[0]));
}

// A second loop device over the same image shares every byte with the first: a folder on a
// file system mounted from one lies on a volume read through the other. Over a byte range,
// only that range counts.
TEST_F(FolderLocationTest, LoopDevicesOverOneImageShareItsBytes) {
    const auto image = twoPartitionImage("card.img");
    LoopMount mount(image, 8192 * 512, 24576 * 512, dir.file("mnt"));
    if (!mount.ready()) GTEST_SKIP() << mount.why();
    const auto folder = dir.file("mnt") / "saved";

    struct Case { const char* what; std::uint64_t offsetBytes, lengthBytes; FolderPlacement want; };
    for (const Case c : {Case{"whole image", 0, 16 << 20, FolderPlacement::onVolume},
                         Case{"second partition", 8192 * 512, 24576 * 512, FolderPlacement::onVolume},
                         Case{"inside the second partition", 10 << 20, 1 << 20, FolderPlacement::onVolume},
                         Case{"first partition", 2048 * 512, 6144 * 512, FolderPlacement::offVolume}}) {
        const std::string second = capture("losetup -r -f --show -o " + std::to_string(c.offsetBytes) +
                                           " --sizelimit " + std::to_string(c.lengthBytes) + " '" + image.string() +
                                           "' 2>/dev/null");
        ASSERT_EQ(second.rfind("/dev/loop", 0), 0u) << c.what;
        table.clear();
        ASSERT_EQ(table.attachWholeImage(second), std::nullopt) << c.what;
        EXPECT_EQ(placeFolder(folder, table.volumes()[0]), c.want) << c.what;
        table.clear();
        run("losetup -d " + second);
    }
}

// Mounts an overlay whose upper and work folders are given; undone on destruction.
class OverlayMount {
public:
    OverlayMount(const std::filesystem::path& lower, const std::filesystem::path& upper,
                 const std::filesystem::path& work, const std::filesystem::path& merged)
        : merged_(merged) {
        for (const auto& folder : {lower, upper, work, merged}) std::filesystem::create_directories(folder);
        mounted_ = run("mount -t overlay overlay -o lowerdir=" + lower.string() + ",upperdir=" + upper.string() +
                       ",workdir=" + work.string() + " '" + merged.string() + "'");
    }
    ~OverlayMount() {
        if (mounted_) run("umount '" + merged_.string() + "'");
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
    LoopMount mount(image, 8192 * 512, 24576 * 512, dir.file("mnt"));
    if (!mount.ready()) GTEST_SKIP() << mount.why();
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
    LoopMount mount(gone, 0, 4 << 20, dir.file("mnt"));
    if (!mount.ready()) GTEST_SKIP() << mount.why();
    std::filesystem::remove(gone);
    const FolderPlacementReport report = traceFolderPlacement(dir.file("mnt"), *table.volumeFor('C'));
    EXPECT_EQ(report.placement, FolderPlacement::unknown);
    EXPECT_NE(report.whyUnknown.find("gone.img"), std::string::npos) << report.whyUnknown;
    EXPECT_FALSE(folderLiesOnVolume(dir.file("mnt"), *table.volumeFor('C')));
}

// A device-mapper device lies where its table maps it: here a linear target over the second
// partition of an image bound to a loop device.
TEST_F(FolderLocationTest, ADeviceMapperDeviceLiesOnTheDevicesUnderIt) {
    if (capture("grep -c device-mapper /proc/misc") == "0") GTEST_SKIP() << "this kernel has no device-mapper";
    const auto image = twoPartitionImage("card.img");
    const std::string loop = capture("losetup -f --show '" + image.string() + "' 2>/dev/null");
    ASSERT_EQ(loop.rfind("/dev/loop", 0), 0u);
    const std::string name = "vantrel-test-" + std::to_string(::getpid());
    const bool made = run("dmsetup create " + name + " --table '0 24576 linear " + loop + " 8192'");
    if (made) {
        const auto mountPoint = dir.file("mnt");
        std::filesystem::create_directories(mountPoint);
        if (run("mkfs.ext2 -q -F /dev/mapper/" + name) &&
            run("mount /dev/mapper/" + name + " '" + mountPoint.string() + "'")) {
            ASSERT_EQ(table.attachImage(image.string()), std::nullopt);
            EXPECT_EQ(placeFolder(mountPoint, *table.volumeFor('C')), FolderPlacement::offVolume);
            EXPECT_EQ(placeFolder(mountPoint, *table.volumeFor('D')), FolderPlacement::onVolume);
            run("umount '" + mountPoint.string() + "'");
        }
        run("dmsetup remove " + name);
    }
    run("losetup -d " + loop);
    if (!made) GTEST_SKIP() << "dmsetup cannot create a device here";
}

TEST_F(FolderLocationTest, TheSourceAndTheFileBehindALoopSourceAreReadAsDrives) {
    const auto image = twoPartitionImage("card.img");
    const auto other = twoPartitionImage("other.img");
    ASSERT_EQ(table.attachImage(image.string()), std::nullopt);
    EXPECT_TRUE(fileIsReadAsDrive(image));
    EXPECT_FALSE(fileIsReadAsDrive(other));
    EXPECT_FALSE(fileIsReadAsDrive(dir.file("absent")));
    if (::geteuid() != 0) GTEST_SKIP() << "loop devices need root";
    const std::string loop = capture("losetup -r -f --show '" + other.string() + "' 2>/dev/null");
    if (loop.rfind("/dev/loop", 0) != 0) GTEST_SKIP() << "losetup is not available or refused";
    ASSERT_EQ(table.attachWholeImage(loop), std::nullopt);
    EXPECT_TRUE(fileIsReadAsDrive(other));
    EXPECT_TRUE(fileIsReadAsDrive(loop));
    table.clear();
    run("losetup -d " + loop);
}

}  // namespace
}  // namespace vantrel::platform
