// Where the device table is the whole device namespace (everywhere but Windows, whose own
// letters and drive numbers the system serves), what the table lacks opens nothing.

#include <gtest/gtest.h>

#include <string>

#include "DiskImage.h"
#include "TempDir.h"
#include "platform/DeviceTable.h"
#include "platform/KernelServices.h"

namespace vantrel::kernel {
namespace {

using platform::DeviceTable;

Handle open(const std::string& path) {
    return CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, 0);
}

class KernelServicesPosixTest : public ::testing::Test {
protected:
    void SetUp() override { DeviceTable::instance().clear(); }
    void TearDown() override { DeviceTable::instance().clear(); }
    testing::TempDir dir;
};

TEST_F(KernelServicesPosixTest, LettersAndDrivesTheTableLacksOpenNothing) {
    const auto image = dir.file("one.img");
    testing::createImage(image, 1 << 20);
    ASSERT_EQ(DeviceTable::instance().attachImage(image.string()), std::nullopt);
    for (const char* path : {"\\\\.\\D:", "\\\\.\\A:", "\\\\.\\PhysicalDrive1"}) EXPECT_EQ(open(path), INVALID_HANDLE_VALUE) << path;

    const Handle kept = open("\\\\.\\C:");
    ASSERT_NE(kept, INVALID_HANDLE_VALUE);
    DeviceTable::instance().clear();
    EXPECT_EQ(open("\\\\.\\C:"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(open("\\\\.\\PhysicalDrive0"), INVALID_HANDLE_VALUE);
    EXPECT_TRUE(CloseHandle(kept));
}

}  // namespace
}  // namespace vantrel::kernel
