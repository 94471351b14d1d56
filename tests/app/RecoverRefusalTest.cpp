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

}  // namespace
}  // namespace vantrel::testing
