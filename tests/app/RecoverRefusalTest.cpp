// Saving onto the volume being read could overwrite what is still to be recovered. These
// tests need a real file system stored on the source, so they loop-mount an image they make;
// they skip where that cannot be done (not root, no loop devices, no mkfs.ext2).

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>

#include "CliHarness.h"
#include "DiskImage.h"
#include "TempDir.h"
#include "platform/DeviceTable.h"

namespace vantrel::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

std::string commandOutput(const std::string& command) {
    std::string text;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return text;
    std::array<char, 256> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr) text += buffer.data();
    if (::pclose(pipe) != 0) return "";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

// An ext2 file system in an image, bound to a loop device and mounted; undone on destruction.
class MountedImage {
public:
    explicit MountedImage(const TempDir& dir) : image_(dir.file("fs.img")), mountPoint_(dir.file("mnt")) {
        createImage(image_, 16u << 20);
        if (std::system(("mkfs.ext2 -q -F '" + image_.string() + "' >/dev/null 2>&1").c_str()) != 0) {
            why_ = "mkfs.ext2 failed or is missing";
            return;
        }
        loopDevice_ = commandOutput("losetup -f --show '" + image_.string() + "' 2>/dev/null");
        if (loopDevice_.empty()) {
            why_ = "no loop device could be bound";
            return;
        }
        fs::create_directories(mountPoint_);
        if (std::system(("mount '" + loopDevice_ + "' '" + mountPoint_.string() + "' 2>/dev/null").c_str()) != 0) {
            why_ = "the loop device could not be mounted";
            return;
        }
        mounted_ = true;
    }
    ~MountedImage() {
        if (mounted_) std::system(("umount '" + mountPoint_.string() + "'").c_str());
        if (!loopDevice_.empty()) std::system(("losetup -d '" + loopDevice_ + "'").c_str());
    }

    bool ready() const { return mounted_; }
    const std::string& whyNot() const { return why_; }
    const fs::path& image() const { return image_; }
    const std::string& loopDevice() const { return loopDevice_; }
    const fs::path& mountPoint() const { return mountPoint_; }

private:
    fs::path image_;
    fs::path mountPoint_;
    std::string loopDevice_;
    bool mounted_ = false;
    std::string why_;
};

class RecoverRefusal : public ::testing::Test {
protected:
    void SetUp() override {
        platform::DeviceTable::instance().clear();
        if (::geteuid() != 0) GTEST_SKIP() << "loop devices and mounts need root";
        mounted_.emplace(dir);
        if (!mounted_->ready()) GTEST_SKIP() << mounted_->whyNot();
    }
    void TearDown() override { platform::DeviceTable::instance().clear(); }

    TempDir dir;
    std::optional<MountedImage> mounted_;
};

TEST_F(RecoverRefusal, RefusesAFolderOnTheDeviceBeingRead) {
    const fs::path inside = mounted_->mountPoint() / "saved";
    for (const std::string& source : {mounted_->loopDevice(), mounted_->image().string()}) {
        platform::DeviceTable::instance().clear();
        const CliResult result = runCli({"recover", source, "-o", inside.string()});
        EXPECT_EQ(result.status, 2) << source << "\n" << result.err;
        EXPECT_THAT(result.err, HasSubstr("refusing to save into " + inside.string())) << source;
        EXPECT_THAT(result.err, HasSubstr("--force")) << source;
        EXPECT_FALSE(fs::exists(inside)) << "nothing may be written onto the source";
    }
}

TEST_F(RecoverRefusal, ForceSavesThereAllTheSame) {
    const fs::path inside = mounted_->mountPoint() / "saved";
    const CliResult result = runCli({"recover", mounted_->loopDevice(), "-o", inside.string(), "--force"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(fs::is_directory(inside));
    EXPECT_THAT(result.err, HasSubstr("no AVI files found"));
}

TEST_F(RecoverRefusal, AcceptsAFolderOnAnotherDevice) {
    const fs::path elsewhere = dir.file("saved");
    const CliResult result = runCli({"recover", mounted_->loopDevice(), "-o", elsewhere.string()});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(fs::is_directory(elsewhere));
}

// A second, read-only loop device over the same image, as the source, with the output on the
// file system mounted from the first: both devices are the same bytes of one file.
TEST_F(RecoverRefusal, RefusesAFolderOnAnotherLoopDeviceOverTheSameImage) {
    const std::string second = commandOutput("losetup -r -f --show '" + mounted_->image().string() + "' 2>/dev/null");
    ASSERT_FALSE(second.empty());
    const fs::path inside = mounted_->mountPoint() / "saved";
    const CliResult result = runCli({"recover", second, "-o", inside.string()});
    std::system(("losetup -d '" + second + "'").c_str());
    EXPECT_EQ(result.status, 2) << result.err;
    EXPECT_THAT(result.err, HasSubstr("refusing to save into " + inside.string()));
    EXPECT_FALSE(fs::exists(inside));
}

// An overlay whose upper folder lies on the volume being read writes onto that volume.
TEST_F(RecoverRefusal, RefusesAFolderOnAnOverlayWhoseUpperFolderIsOnTheSource) {
    const fs::path upper = mounted_->mountPoint() / "upper";
    const fs::path work = mounted_->mountPoint() / "work";
    const fs::path lower = dir.file("lower");
    const fs::path merged = dir.file("merged");
    for (const fs::path& folder : {upper, work, lower, merged}) fs::create_directories(folder);
    if (std::system(("mount -t overlay overlay -o lowerdir=" + lower.string() + ",upperdir=" + upper.string() +
                     ",workdir=" + work.string() + " '" + merged.string() + "' 2>/dev/null")
                        .c_str()) != 0)
        GTEST_SKIP() << "overlayfs cannot be mounted here";
    const fs::path inside = merged / "saved";
    const CliResult result = runCli({"recover", mounted_->image().string(), "-o", inside.string()});
    std::system(("umount '" + merged.string() + "'").c_str());
    EXPECT_EQ(result.status, 2) << result.err;
    EXPECT_THAT(result.err, HasSubstr("refusing to save into " + inside.string()));
}

// Where it cannot be told whether the folder lies on the source (here: a file system from a
// loop device whose backing file was deleted), recover warns with the reason and goes on.
TEST_F(RecoverRefusal, WarnsWhenItCannotTellAndSavesAllTheSame) {
    const fs::path gone = dir.file("gone.img");
    createImage(gone, 4u << 20);
    ASSERT_EQ(std::system(("mkfs.ext2 -q -F '" + gone.string() + "' >/dev/null 2>&1").c_str()), 0);
    const std::string loop = commandOutput("losetup -f --show '" + gone.string() + "' 2>/dev/null");
    ASSERT_FALSE(loop.empty());
    const fs::path mountPoint = dir.file("gone-mnt");
    fs::create_directories(mountPoint);
    const bool mounted = std::system(("mount '" + loop + "' '" + mountPoint.string() + "' 2>/dev/null").c_str()) == 0;
    fs::remove(gone);
    const fs::path source = dir.file("card.img");
    createImage(source, 1u << 20);
    CliResult result;
    if (mounted) result = runCli({"recover", source.string(), "-o", (mountPoint / "saved").string()});
    if (mounted) std::system(("umount '" + mountPoint.string() + "'").c_str());
    std::system(("losetup -d '" + loop + "'").c_str());
    ASSERT_TRUE(mounted);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(result.err, HasSubstr("warning: cannot tell whether " + (mountPoint / "saved").string() + " lies on " +
                                      source.string()));
    EXPECT_THAT(result.err, HasSubstr("gone.img"));
}

}  // namespace
}  // namespace vantrel::testing
