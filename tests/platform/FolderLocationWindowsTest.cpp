// Where a folder lies against an image's volume on Windows: the system mounts virtual-disk
// files and disc images itself, never a raw image, so only the former leave it untold.

#include "platform/FolderLocation.h"

#include <gtest/gtest.h>

#include <string>

#include "DiskImage.h"
#include "TempDir.h"

namespace vantrel::platform {
namespace {

class FolderLocationWindowsTest : public ::testing::Test {
protected:
    void SetUp() override { table.clear(); }
    void TearDown() override { table.clear(); }

    DeviceTable& table = DeviceTable::instance();
    testing::TempDir dir;
};

TEST_F(FolderLocationWindowsTest, AFolderLiesOffARawImageButMayLieInAMountableOne) {
    struct Case {
        const char* imageName;
        FolderPlacement placement;
    };
    for (const Case c : {Case{"card.img", FolderPlacement::offVolume}, Case{"card", FolderPlacement::offVolume},
                         Case{"dump.DD", FolderPlacement::offVolume}, Case{"disk.vhd", FolderPlacement::unknown},
                         Case{"disk.VHDX", FolderPlacement::unknown}, Case{"disc.iso", FolderPlacement::unknown}}) {
        table.clear();
        const auto image = dir.file(c.imageName);
        testing::createImage(image, 4 << 20);
        ASSERT_EQ(table.attachImage(image.string()), std::nullopt) << c.imageName;
        ASSERT_EQ(table.volumes().size(), 1u);
        const Volume& volume = table.volumes()[0];
        // The folder the image itself lies in, on a letter that may even be the image's own.
        EXPECT_EQ(placeFolder(dir.path(), volume), c.placement) << c.imageName;
        EXPECT_FALSE(folderLiesOnVolume(dir.path(), volume)) << c.imageName;
    }
}

}  // namespace
}  // namespace vantrel::platform
