#include "platform/SystemDiskNames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vantrel::platform {
namespace {

TEST(SystemDiskNames, LeavesOutRamDisksAndUnboundLoops) {
    EXPECT_TRUE(listsAsSystemDisk("sda", false));
    EXPECT_TRUE(listsAsSystemDisk("nvme0n1", false));
    EXPECT_TRUE(listsAsSystemDisk("vda", false));
    EXPECT_TRUE(listsAsSystemDisk("loop3", true));
    EXPECT_FALSE(listsAsSystemDisk("loop3", false));
    EXPECT_FALSE(listsAsSystemDisk("ram0", false));
    EXPECT_FALSE(listsAsSystemDisk("zram0", false));
    EXPECT_FALSE(listsAsSystemDisk("", false));
}

TEST(SystemDiskNames, SortsNumbersByValue) {
    std::vector<std::string> names = {"sdb", "loop10", "nvme1n1", "loop2", "sda", "nvme0n1", "sdaa", "vda", "loop1"};
    std::sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return diskNameLess(a, b); });
    const std::vector<std::string> expected = {"loop1", "loop2", "loop10", "nvme0n1", "nvme1n1", "sda", "sdaa", "sdb", "vda"};
    EXPECT_EQ(names, expected);
}

TEST(SystemDiskNames, OrderIsStrict) {
    for (const char* a : {"loop1", "loop01", "sda", "sda1"}) {
        EXPECT_FALSE(diskNameLess(a, a)) << a;
        for (const char* b : {"loop1", "loop01", "sda", "sda1"})
            if (std::string(a) != b) {
                EXPECT_NE(diskNameLess(a, b), diskNameLess(b, a)) << a << " " << b;
            }
    }
}

}  // namespace
}  // namespace vantrel::platform
