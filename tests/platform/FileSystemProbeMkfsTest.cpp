// A file system made by Linux's own tool, when it is installed; built on Linux only.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "DiskImage.h"
#include "TempDir.h"
#include "platform/FileSystemProbe.h"

namespace vantrel::platform {
namespace {

TEST(Probe, RecognisesAnExt4MadeByMke2fs) {
    if (std::system("command -v mkfs.ext4 >/dev/null 2>&1") != 0) GTEST_SKIP() << "mkfs.ext4 is not available";
    testing::TempDir dir;
    const auto image = dir.file("ext4.img");
    testing::createImage(image, 8 << 20);
    const std::string command = "mkfs.ext4 -q -F '" + image.string() + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(probeFileSystem(testing::readBytesAt(image, 0, kFileSystemProbeBytes)), "ext4");
}

}  // namespace
}  // namespace vantrel::platform
