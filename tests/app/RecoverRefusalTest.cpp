// Saving onto the volume being read could overwrite what is still to be recovered. These
// tests need a real file system stored on the source, so they loop-mount an image they make;
// they skip where that cannot be done (not root, no loop devices, no mkfs.ext2).

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "CliHarness.h"
#include "DiskImage.h"
#include "LoopMount.h"
#include "TempDir.h"
#include "platform/DeviceTable.h"

namespace vantrel::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

class RecoverRefusal : public ::testing::Test {
protected:
    void SetUp() override {
        platform::DeviceTable::instance().clear();
        if (::geteuid() != 0) GTEST_SKIP() << "loop devices and mounts need root";
        image_ = dir.file("fs.img");
        mountPoint_ = dir.file("mnt");
        createImage(image_, 16u << 20);
        if (auto refused = mounted_.mount(image_, {"mkfs.ext2", "-q", "-F"}, "ext2", mountPoint_))
            GTEST_SKIP() << *refused;
    }
    void TearDown() override { platform::DeviceTable::instance().clear(); }

    TempDir dir;
    fs::path image_;
    fs::path mountPoint_;
    MountedImage mounted_;
};

TEST_F(RecoverRefusal, RefusesAFolderOnTheDeviceBeingRead) {
    const fs::path inside = mountPoint_ / "saved";
    for (const std::string& source : {mounted_.loopDevice(), image_.string()}) {
        platform::DeviceTable::instance().clear();
        const CliResult result = runCli({"recover", source, "-o", inside.string()});
        EXPECT_EQ(result.status, 2) << source << "\n" << result.err;
        EXPECT_THAT(result.err, HasSubstr("refusing to save into " + inside.string())) << source;
        EXPECT_THAT(result.err, HasSubstr("--force")) << source;
        EXPECT_FALSE(fs::exists(inside)) << "nothing may be written onto the source";
    }
}

TEST_F(RecoverRefusal, ForceSavesThereAllTheSame) {
    const fs::path inside = mountPoint_ / "saved";
    const CliResult result = runCli({"recover", mounted_.loopDevice(), "-o", inside.string(), "--force"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(fs::is_directory(inside));
    EXPECT_THAT(result.err, HasSubstr("no AVI files found"));
}

TEST_F(RecoverRefusal, AcceptsAFolderOnAnotherDevice) {
    const fs::path elsewhere = dir.file("saved");
    const CliResult result = runCli({"recover", mounted_.loopDevice(), "-o", elsewhere.string()});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(fs::is_directory(elsewhere));
}

// A second, read-only loop device over the same image, as the source, with the output on the
// file system mounted from the first: both devices are the same bytes of one file.
TEST_F(RecoverRefusal, RefusesAFolderOnAnotherLoopDeviceOverTheSameImage) {
    LoopDevice second;
    ASSERT_EQ(second.attach(image_, {}, true), std::nullopt);
    const fs::path inside = mountPoint_ / "saved";
    const CliResult result = runCli({"recover", second.path(), "-o", inside.string()});
    EXPECT_EQ(result.status, 2) << result.err;
    EXPECT_THAT(result.err, HasSubstr("refusing to save into " + inside.string()));
    EXPECT_FALSE(fs::exists(inside));
}

// An overlay whose upper folder lies on the volume being read writes onto that volume.
TEST_F(RecoverRefusal, RefusesAFolderOnAnOverlayWhoseUpperFolderIsOnTheSource) {
    const fs::path upper = mountPoint_ / "upper";
    const fs::path work = mountPoint_ / "work";
    const fs::path lower = dir.file("lower");
    const fs::path merged = dir.file("merged");
    for (const fs::path& folder : {upper, work, lower, merged}) fs::create_directories(folder);
    if (runTool({"mount", "-t", "overlay", "overlay", "-o",
                 "lowerdir=" + lower.string() + ",upperdir=" + upper.string() + ",workdir=" + work.string(),
                 merged.string()}) != 0)
        GTEST_SKIP() << "overlayfs cannot be mounted here";
    const fs::path inside = merged / "saved";
    const CliResult result = runCli({"recover", image_.string(), "-o", inside.string()});
    runTool({"umount", merged.string()});
    EXPECT_EQ(result.status, 2) << result.err;
    EXPECT_THAT(result.err, HasSubstr("refusing to save into " + inside.string()));
}

// Where it cannot be told whether the folder lies on the source (here: a file system from a
// loop device whose backing file was deleted), recover warns with the reason and goes on.
TEST_F(RecoverRefusal, WarnsWhenItCannotTellAndSavesAllTheSame) {
    const fs::path gone = dir.file("gone.img");
    createImage(gone, 4u << 20);
    const fs::path mountPoint = dir.file("gone-mnt");
    MountedImage goneMount;
    ASSERT_EQ(goneMount.mount(gone, {"mkfs.ext2", "-q", "-F"}, "ext2", mountPoint), std::nullopt);
    fs::remove(gone);
    const fs::path source = dir.file("card.img");
    createImage(source, 1u << 20);
    const CliResult result = runCli({"recover", source.string(), "-o", (mountPoint / "saved").string()});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(result.err, HasSubstr("warning: cannot tell whether " + (mountPoint / "saved").string() + " lies on " +
                                      source.string()));
    EXPECT_THAT(result.err, HasSubstr("gone.img"));
}

}  // namespace
}  // namespace vantrel::testing
