// The output folder is held open for the whole recovery: a folder renamed away and replaced
// by a link while `vantrel recover` runs (to a folder on the volume being read, the worst
// place) must not receive a single file through the link. Every file goes into the folder
// that was checked, and the run says where that folder is now. Needs a real file system on
// the source, so these tests loop-mount an image they make; they skip where that cannot be
// done (not root, no loop devices, no mkfs.ext2).

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "AppFixtures.h"
#include "CliHarness.h"
#include "DiskImage.h"
#include "LoopMount.h"
#include "RiffLayout.h"
#include "TempDir.h"
#include "platform/DeviceTable.h"

namespace vantrel::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

constexpr int kClips = 24;

bool holdsFinishedFile(const fs::path& folder) {
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored))
        if (entry.path().extension() == ".AVI") return true;
    return false;
}

class OutputFolderSwap : public ::testing::Test {
protected:
    void SetUp() override {
        platform::DeviceTable::instance().clear();
        if (::geteuid() != 0) GTEST_SKIP() << "loop devices and mounts need root";
        const fs::path image = dir.file("card.img");
        mountPoint_ = dir.file("mnt");
        createImage(image, 32u << 20);
        if (auto refused = mounted_.mount(image, {"mkfs.ext2", "-q", "-F", "-b", "4096"}, "ext2", mountPoint_))
            GTEST_SKIP() << *refused;
        // Clips recorded onto the card: each one starts at a block of its own, so the scan of
        // the device finds them all.
        fs::create_directories(mountPoint_ / "DCIM");
        for (int i = 0; i < kClips; ++i)
            writeWholeFile(mountPoint_ / "DCIM" / ("clip" + std::to_string(i) + ".avi"), simpleAvi(200'000 + 4096 * i));
        landing_ = mountPoint_ / "landing";
        fs::create_directories(landing_);
        ::sync();
        output_ = dir.file("out");
        moved_ = dir.file("out.old");
    }
    void TearDown() override { platform::DeviceTable::instance().clear(); }

    TempDir dir;
    fs::path mountPoint_;
    fs::path landing_;
    fs::path output_;
    fs::path moved_;
    MountedImage mounted_;
};

// The swap the hostile user makes (mv out out.old; ln -s /mnt/card/landing out) at a known
// point: once the first file is saved, with the rest still to come.
TEST_F(OutputFolderSwap, NothingLandsThroughALinkPutInTheFoldersPlace) {
    bool swapped = false;
    const CliResult result = runCli({"recover", mounted_.loopDevice(), "-o", output_.string()}, [&] {
        if (!swapped && holdsFinishedFile(output_)) {
            fs::rename(output_, moved_);
            fs::create_symlink(landing_, output_);
            swapped = true;
        }
        return false;
    });
    ASSERT_TRUE(swapped) << result.err;

    EXPECT_TRUE(fs::is_empty(landing_)) << "a file went through the link onto the volume being read";
    std::size_t saved = 0;
    for (const auto& entry : fs::directory_iterator(moved_)) {
        EXPECT_EQ(entry.path().extension(), ".AVI") << entry.path();
        ++saved;
    }
    EXPECT_EQ(saved, static_cast<std::size_t>(kClips));
    EXPECT_THAT(result.out, HasSubstr("saved " + std::to_string(kClips) + " of " + std::to_string(kClips)));
    // The user learns that the folder named no longer holds the files, and where they are.
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_THAT(result.err, HasSubstr(output_.string() + " no longer leads to the output folder"));
    EXPECT_THAT(result.err, HasSubstr("now at " + moved_.string()));
}

// The folder removed while the run goes on: the files still to come fail with the reason,
// and none goes anywhere else.
TEST_F(OutputFolderSwap, AFolderRemovedMidwayFailsTheRestAndSaysSo) {
    bool removed = false;
    const CliResult result = runCli({"recover", mounted_.loopDevice(), "-o", output_.string()}, [&] {
        if (!removed && holdsFinishedFile(output_)) {
            fs::rename(output_, moved_);
            // The run goes on writing into the folder meanwhile (files appear and go): removed
            // once it is empty for a moment.
            std::error_code busy;
            for (int attempt = 0; attempt < 1000 && fs::exists(moved_); ++attempt) fs::remove_all(moved_, busy);
            fs::create_symlink(landing_, output_);
            removed = true;
        }
        return false;
    });
    ASSERT_TRUE(removed) << result.err;
    EXPECT_TRUE(fs::is_empty(landing_));
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_THAT(result.err, HasSubstr("was not saved: No such file or directory"));
    EXPECT_THAT(result.err, HasSubstr("no longer leads to the output folder"));
}

// A link put in place of the folder before the check is a link the user named: the check
// judges where it leads, and refuses the volume being read.
TEST_F(OutputFolderSwap, ALinkNamedAsTheFolderIsJudgedByWhereItLeads) {
    fs::create_symlink(landing_, output_);
    const CliResult result = runCli({"recover", mounted_.loopDevice(), "-o", output_.string()});
    EXPECT_EQ(result.status, 2) << result.err;
    EXPECT_THAT(result.err, HasSubstr("refusing to save into " + output_.string()));
    EXPECT_TRUE(fs::is_empty(landing_));
}

}  // namespace
}  // namespace vantrel::testing
