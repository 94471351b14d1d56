#include "platform/DevicePath.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace vantrel::platform {
namespace {

struct PathCase {
    std::string path;
    DevicePath expected;
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << '"' << c.path << '"'; }

class DevicePathCases : public ::testing::TestWithParam<PathCase> {};

TEST_P(DevicePathCases, ParsesToExpectedDevice) {
    EXPECT_EQ(parseDevicePath(GetParam().path), GetParam().expected) << GetParam().path;
}

const DevicePath kNone = std::monostate{};

INSTANTIATE_TEST_SUITE_P(
    Table, DevicePathCases,
    ::testing::Values(
        PathCase{R"(\\.\D:)", VolumePath{'D'}},
        PathCase{R"(\\.\d:)", VolumePath{'D'}},
        PathCase{R"(\\.\C:)", VolumePath{'C'}},
        PathCase{R"(\\.\A:)", VolumePath{'A'}},
        PathCase{R"(\\.\z:)", VolumePath{'Z'}},
        PathCase{R"(\\.\PhysicalDrive0)", PhysicalDrivePath{0}},
        PathCase{R"(\\.\PhysicalDrive1)", PhysicalDrivePath{1}},
        PathCase{R"(\\.\PhysicalDrive17)", PhysicalDrivePath{17}},
        PathCase{R"(\\.\physicaldrive3)", PhysicalDrivePath{3}},
        PathCase{R"(\\.\PHYSICALDRIVE2)", PhysicalDrivePath{2}},
        PathCase{R"(\\.\PhysicalDrive2147483647)", PhysicalDrivePath{2147483647}},
        PathCase{R"(\\.\PhysicalDrive-1)", kNone},
        PathCase{R"(\\.\PhysicalDrive2147483648)", kNone},
        PathCase{R"(\\.\PhysicalDrive)", kNone},
        PathCase{R"(\\.\PhysicalDrive01)", kNone},
        PathCase{R"(\\.\PhysicalDrive1x)", kNone},
        PathCase{R"(\\.\PhysicalDrive 1)", kNone},
        PathCase{R"(\\.\PhysicalDisk1)", kNone},
        PathCase{R"(\\.\D:\)", kNone},
        PathCase{R"(\\.\D)", kNone},
        PathCase{R"(\\.\DD:)", kNone},
        PathCase{R"(\\.\1:)", kNone},
        PathCase{R"(\\.\:)", kNone},
        PathCase{R"(\\?\D:)", kNone},
        PathCase{R"(\\.D:)", kNone},
        PathCase{R"(D:)", kNone},
        PathCase{R"(/dev/sda)", kNone},
        PathCase{"", kNone}));

TEST(DriveRoot, TakesLetterAndColonWithOrWithoutBackslash) {
    EXPECT_EQ(parseDriveRoot("D:"), 'D');
    EXPECT_EQ(parseDriveRoot("d:"), 'D');
    EXPECT_EQ(parseDriveRoot("Z:\\"), 'Z');
    for (const char* bad : {"", "D", ":", "DD:", "D:/", "D:\\x", "1:", R"(\\.\D:)"})
        EXPECT_EQ(parseDriveRoot(bad), std::nullopt) << bad;
}

}  // namespace
}  // namespace vantrel::platform
