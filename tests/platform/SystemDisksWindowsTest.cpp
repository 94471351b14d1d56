// The system's drives on Windows beside attached images: the system's letters stay its own,
// an image takes a free letter and is read through the table, the system's volumes through
// the system. Only queries are made of the system's drives; nothing of them is read.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "DiskImage.h"
#include "TempDir.h"
#include "platform/DeviceTable.h"
#include "platform/KernelServices.h"

// Our constants by other names, before windows.h makes their names the system's macros.
namespace vantrel::platform {
namespace {
constexpr kernel::Handle kInvalidHandle = kernel::INVALID_HANDLE_VALUE;
constexpr std::uint32_t kGenericRead = kernel::GENERIC_READ;
constexpr std::uint32_t kShareRead = kernel::FILE_SHARE_READ;
constexpr std::uint32_t kOpenExisting = kernel::OPEN_EXISTING;
constexpr std::uint32_t kFileBegin = kernel::FILE_BEGIN;
constexpr std::uint32_t kGetDeviceNumber = kernel::IOCTL_STORAGE_GET_DEVICE_NUMBER;
using DeviceNumber = kernel::STORAGE_DEVICE_NUMBER;
}  // namespace
}  // namespace vantrel::platform

#include <windows.h>

namespace vantrel::platform {
namespace {

class SystemDisksWindowsTest : public ::testing::Test {
protected:
    void SetUp() override { DeviceTable::instance().clear(); }
    void TearDown() override { DeviceTable::instance().clear(); }

    DeviceTable& table = DeviceTable::instance();
    testing::TempDir dir;
};

std::vector<char> systemLetters() {
    std::vector<char> letters;
    const DWORD mask = GetLogicalDrives();
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        const UINT type = GetDriveTypeA((std::string(1, letter) + ":\\").c_str());
        if ((mask & (1u << (letter - 'A'))) != 0 && type != DRIVE_UNKNOWN && type != DRIVE_NO_ROOT_DIR)
            letters.push_back(letter);
    }
    return letters;
}

TEST_F(SystemDisksWindowsTest, LogicalDrivesKeepTheirLettersAndImagesTakeFreeOnes) {
    const std::vector<char> letters = systemLetters();
    ASSERT_FALSE(letters.empty()) << "the system reports no logical drive";
    table.addSystemDisks();
    for (const char letter : letters) {
        const Volume* volume = table.volumeFor(letter);
        ASSERT_NE(volume, nullptr) << letter;
        EXPECT_NE(table.driveAt(volume->driveIndex), nullptr) << letter;
        EXPECT_FALSE(table.driveAt(volume->driveIndex)->isImage) << letter;
    }

    const auto image = dir.file("card.img");
    testing::createImage(image, 1 << 20);
    testing::writeBytesAt(image, 512 * 7, testing::offsetPattern(512 * 7, 512));
    ASSERT_EQ(table.attachImage(image.string()), std::nullopt);
    const Volume& added = table.volumes().back();
    EXPECT_EQ(std::count(letters.begin(), letters.end(), added.letter), 0) << added.letter;
    EXPECT_EQ(added.driveIndex, static_cast<int>(table.drives().size()) - 1);

    const std::string path = std::string("\\\\.\\") + added.letter + ":";
    const kernel::Handle handle = kernel::CreateFileA(path.c_str(), kGenericRead, kShareRead,
                                                      nullptr, kOpenExisting, 0, 0);
    ASSERT_NE(handle, kInvalidHandle);
    std::vector<std::uint8_t> sector(512);
    std::uint32_t got = 0;
    EXPECT_EQ(kernel::SetFilePointer(handle, 512 * 7, nullptr, kFileBegin), 512u * 7);
    EXPECT_TRUE(kernel::ReadFile(handle, sector.data(), 512, &got, nullptr));
    EXPECT_EQ(got, 512u);
    EXPECT_EQ(sector, testing::offsetPattern(512 * 7, 512));
    DeviceNumber number;
    EXPECT_TRUE(kernel::DeviceIoControl(handle, kGetDeviceNumber, nullptr, 0, &number,
                                        sizeof number, &got, nullptr));
    EXPECT_EQ(number.DeviceNumber, static_cast<std::uint32_t>(added.driveIndex));
    EXPECT_TRUE(kernel::CloseHandle(handle));

    std::uint64_t total = 0;
    EXPECT_TRUE(kernel::GetDiskFreeSpaceExA((std::string(1, added.letter) + ":").c_str(), nullptr, &total, nullptr));
    EXPECT_EQ(total, 1u << 20);
}

// The system's own volume is asked of the system, and its size is the system's answer.
TEST_F(SystemDisksWindowsTest, SystemVolumeSizeComesFromTheSystem) {
    const std::vector<char> letters = systemLetters();
    ASSERT_FALSE(letters.empty());
    table.addSystemDisks();
    const std::string root = std::string(1, letters.front()) + ":\\";
    ULARGE_INTEGER expected{};
    const bool known = GetDiskFreeSpaceExA(root.c_str(), nullptr, &expected, nullptr) != FALSE;
    std::uint64_t total = 0;
    EXPECT_EQ(kernel::GetDiskFreeSpaceExA(root.substr(0, 2).c_str(), nullptr, &total, nullptr), known);
    if (known) {
        EXPECT_EQ(total, expected.QuadPart);
    }
}

// The system's devices are read through their letters, by administrators; attaching one as
// an image says so and changes nothing.
TEST_F(SystemDisksWindowsTest, RawDevicePathsAreNotAttachedAndTheErrorNamesTheRights) {
    for (const std::string path : {"\\\\.\\C:", "\\\\.\\PhysicalDrive0"}) {
        const auto error = table.attachImage(path);
        ASSERT_TRUE(error.has_value()) << path;
        EXPECT_NE(error->find(path), std::string::npos) << *error;
        EXPECT_NE(error->find("administrator"), std::string::npos) << *error;
    }
    EXPECT_TRUE(table.drives().empty());
}

}  // namespace
}  // namespace vantrel::platform
