#include "platform/DeviceMapperTable.h"

#include <gtest/gtest.h>

namespace vantrel::platform {
namespace {

// An LVM-like table: the first 1 MiB of the device at sector 2048 of 8:16, the next 2 MiB at
// sector 100,000 of 8:32, then 1 MiB that reads as zeros, then 1 MiB striped over two disks.
const std::vector<DeviceMapperTarget> kTable = {
    {0, 2048, "linear", "8:16 2048"},
    {2048, 4096, "linear", "8:32 100000"},
    {6144, 2048, "zero", ""},
    {8192, 2048, "striped", "2 128 8:48 0 8:64 0"},
};

struct MapCase {
    const char* what;
    std::uint64_t firstByte, lengthBytes;
    std::vector<MemberRange> want;
};

bool same(const MemberRange& a, const MemberRange& b) {
    return a.major == b.major && a.minor == b.minor && a.whole == b.whole &&
           (a.whole || (a.firstByte == b.firstByte && a.lengthBytes == b.lengthBytes));
}

TEST(DeviceMapperTable, MapsARangeToTheRangesOfTheDevicesUnderIt) {
    constexpr std::uint64_t MiB = 1 << 20;
    const std::vector<MapCase> cases = {
        {"inside the first target", 4096, 8192, {{8, 16, 2048 * 512 + 4096, 8192, false}}},
        {"across the first two", MiB - 512, 1024,
         {{8, 16, 2048 * 512 + MiB - 512, 512, false}, {8, 32, 100000 * 512ULL, 512, false}}},
        {"only zeros", 3 * MiB, MiB, {}},
        {"the striped part", 4 * MiB + 10, 20, {{8, 48, 0, 0, true}, {8, 64, 0, 0, true}}},
        {"past the end", 5 * MiB, MiB, {}},
    };
    for (const MapCase& c : cases) {
        const MappedRanges mapped = mapThroughTable(kTable, c.firstByte, c.lengthBytes);
        EXPECT_TRUE(mapped.complete) << c.what;
        ASSERT_EQ(mapped.members.size(), c.want.size()) << c.what;
        for (std::size_t i = 0; i < c.want.size(); ++i)
            EXPECT_TRUE(same(mapped.members[i], c.want[i]))
                << c.what << " #" << i << ": " << mapped.members[i].major << ":" << mapped.members[i].minor << " "
                << mapped.members[i].firstByte << "+" << mapped.members[i].lengthBytes;
    }
}

TEST(DeviceMapperTable, ALinearTargetItCannotReadMakesTheMappingIncomplete) {
    for (const char* parameters : {"", "8:16", "sdb 2048", ":16 0", "8: 0"}) {
        const MappedRanges mapped = mapThroughTable({{0, 100, "linear", parameters}}, 0, 512);
        EXPECT_FALSE(mapped.complete) << parameters;
    }
    // A target the range does not touch is not looked at.
    EXPECT_TRUE(mapThroughTable({{0, 100, "linear", "junk"}}, 100 * 512, 512).complete);
}

}  // namespace
}  // namespace vantrel::platform
