// The bounded tables the walks of a scan keep their places in.
#include <gtest/gtest.h>

#include <cstdint>

#include "carve/engine/NearestPlaceCache.h"

namespace vantrel {
namespace {

std::uint64_t keyAt(std::int64_t byte, std::uint64_t flags = 0) { return static_cast<std::uint64_t>(byte) << 2 | flags; }

TEST(NearestPlaceCache, HoldsNoMoreThanItsCapacityAndKeepsTheNearestPlaces) {
    NearestPlaceCache<int> cache(64);
    ASSERT_EQ(cache.capacity(), 64u);
    // A thousand places, nearest last: the ones kept are the nearest of their sets.
    for (std::int64_t sector = 1000; sector > 0; --sector) cache.remember(keyAt(sector * 512 + 16), static_cast<int>(sector));
    EXPECT_EQ(cache.size(), 64u);
    for (std::int64_t sector = 1; sector <= 16; ++sector) {
        const int* found = cache.find(keyAt(sector * 512 + 16));
        ASSERT_NE(found, nullptr) << "sector " << sector << " is among the nearest";
        EXPECT_EQ(*found, sector);
    }
    EXPECT_EQ(cache.find(keyAt(1000 * 512 + 16)), nullptr) << "the furthest gave way";
    // A further place than all in a full set is not kept; the flags tell places apart.
    EXPECT_FALSE(cache.remember(keyAt(5000 * 512 + 16), 1));
    EXPECT_TRUE(cache.remember(keyAt(1 * 512 + 16, 3), 7));
    EXPECT_EQ(*cache.find(keyAt(1 * 512 + 16, 3)), 7);
    EXPECT_EQ(*cache.find(keyAt(1 * 512 + 16)), 1);
    // A place kept again takes its own slot, in every set.
    for (std::int64_t sector = 1; sector <= 64; ++sector) {
        if (cache.find(keyAt(sector * 512 + 16)) != nullptr) {
            EXPECT_TRUE(cache.remember(keyAt(sector * 512 + 16), -1));
        }
    }
    EXPECT_EQ(cache.size(), 64u) << "no place is kept twice";
    EXPECT_EQ(*cache.find(keyAt(5 * 512 + 16)), -1);
}

TEST(NearestPlaceCache, PlacesBeforeTheScanAreForgottenAndTheirRoomReused) {
    NearestPlaceCache<int> cache(16);
    for (std::int64_t sector = 0; sector < 16; ++sector) cache.remember(keyAt(sector * 512), 1);
    cache.forgetBefore(8 * 512);
    EXPECT_EQ(cache.find(keyAt(7 * 512)), nullptr);
    ASSERT_NE(cache.find(keyAt(8 * 512)), nullptr);
    std::size_t keptFurther = 0;
    for (std::int64_t sector = 100; sector < 200; ++sector) keptFurther += cache.remember(keyAt(sector * 512), 2) ? 1 : 0;
    EXPECT_GE(keptFurther, 8u) << "the forgotten slots take new places";
    EXPECT_LE(cache.size(), 16u);
    cache.clear();
    EXPECT_EQ(cache.size(), 0u);
    EXPECT_EQ(cache.find(keyAt(8 * 512)), nullptr);
}

}  // namespace
}  // namespace vantrel
