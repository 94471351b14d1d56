#include "disk/UnreadableSectors.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

TEST(UnreadableSectors, RunsThatTouchOrOverlapJoin) {
    UnreadableSectors sectors;
    sectors.add({100, 10});
    sectors.add({10, 5});
    sectors.add({110, 5});   // touches the first
    sectors.add({50, 0});    // nothing
    sectors.add({12, 40});   // overlaps the second, reaches to 52
    sectors.add({60, 45});   // bridges to the first
    EXPECT_EQ(sectors.runs(), (std::vector<SectorRange>{{10, 42}, {60, 55}}));
    EXPECT_EQ(sectors.sectorCount(), 97);
    sectors.add({0, 1000});
    EXPECT_EQ(sectors.runs(), (std::vector<SectorRange>{{0, 1000}}));
}

TEST(UnreadableSectors, AFilesShareCountsOnlyItsOwnSectors) {
    UnreadableSectors sectors;
    sectors.add({90, 20});
    sectors.add({200, 4});
    sectors.add({300, 1});
    // A file of sectors 100 to 249: ten at its start, four further on.
    const UnreadableShare share = sectors.within(100, 150);
    EXPECT_EQ(share.sectorCount, 14);
    EXPECT_EQ(share.firstByte, 0);
    const UnreadableShare later = sectors.within(150, 200);
    EXPECT_EQ(later.sectorCount, 5);
    EXPECT_EQ(later.firstByte, 50 * 512);
    EXPECT_FALSE(sectors.within(110, 90).any());
    EXPECT_EQ(sectors.within(110, 90).firstByte, -1);
    EXPECT_FALSE(sectors.within(0, 90).any());
    EXPECT_EQ(sectors.within(303, 0).sectorCount, 0);

    // A file in two fragments, the second stored before the first: its own order counts.
    const std::vector<SectorRange> extents{{250, 60}, {195, 10}};
    const UnreadableShare fragmented = sectors.within(extents);
    EXPECT_EQ(fragmented.sectorCount, 5);
    EXPECT_EQ(fragmented.firstByte, 50 * 512);
    const std::vector<SectorRange> headerLast{{195, 10}, {250, 60}};
    EXPECT_EQ(sectors.within(headerLast).firstByte, 5 * 512);
}

}  // namespace
}  // namespace vantrel
