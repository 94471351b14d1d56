// The reads of reassembly: a few sectors at a time, the ones read last kept so that a second
// look at them reads nothing from the device, with the bytes the device itself gives.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "DiskImage.h"
#include "TempDir.h"
#include "disk/Geometry.h"
#include "platform/DeviceTable.h"
#include "session/RecentSectors.h"

namespace vantrel::testing {
namespace {

class RecentSectorsTest : public ::testing::Test {
protected:
    static constexpr std::int64_t kImageSectors = 4096;

    void SetUp() override {
        platform::DeviceTable::instance().clear();
        image = dir.file("volume.img");
        createImage(image, kImageSectors * kSectorBytes);
        std::mt19937 random(5);
        content.resize(static_cast<std::size_t>(kImageSectors * kSectorBytes));
        for (auto& b : content) b = static_cast<std::uint8_t>(random());
        writeBytesAt(image, 0, content);
        ASSERT_FALSE(platform::DeviceTable::instance().attachWholeImage(image.string()).has_value());
    }
    void TearDown() override { platform::DeviceTable::instance().clear(); }

    std::vector<std::uint8_t> expected(std::int64_t firstByte, std::size_t byteCount) const {
        const auto from = content.begin() + static_cast<std::ptrdiff_t>(firstByte);
        return std::vector<std::uint8_t>(from, from + static_cast<std::ptrdiff_t>(byteCount));
    }

    TempDir dir;
    std::filesystem::path image;
    std::vector<std::uint8_t> content;
};

TEST_F(RecentSectorsTest, ASecondLookAtTheSameSectorsReadsNothingAndGivesTheSameBytes) {
    SectorReader reader;
    RecentSectors sectors(reader, "C", 64);
    struct Read {
        std::int64_t firstByte;
        std::size_t byteCount;
    };
    // A header inside a sector, one across two sectors, a run of sectors.
    for (const Read& r : {Read{700, 8}, Read{1020, 136}, Read{8192, 16 * 512}}) {
        SCOPED_TRACE(r.firstByte);
        const std::int64_t before = reader.bytesReadTotal();
        EXPECT_EQ(sectors.read(r.firstByte, r.byteCount), expected(r.firstByte, r.byteCount));
        const std::int64_t firstLook = reader.bytesReadTotal() - before;
        EXPECT_GT(firstLook, 0);
        EXPECT_LE(firstLook, static_cast<std::int64_t>(r.byteCount) + 2 * kSectorBytes);
        EXPECT_EQ(sectors.read(r.firstByte, r.byteCount), expected(r.firstByte, r.byteCount));
        EXPECT_EQ(reader.bytesReadTotal() - before, firstLook) << "the second look read the device again";
    }
    // A large read is not kept: it would push out what is looked at again.
    const std::int64_t before = reader.bytesReadTotal();
    EXPECT_EQ(sectors.read(100 * 512, 64 * 512), expected(100 * 512, 64 * 512));
    EXPECT_EQ(sectors.read(100 * 512, 512), expected(100 * 512, 512));
    EXPECT_EQ(reader.bytesReadTotal() - before, 65 * 512);
    // The oldest go first once more sectors were read than are kept.
    for (std::int64_t sector = 1000; sector < 1064; ++sector) sectors.read(sector * 512, 8);
    const std::int64_t again = reader.bytesReadTotal();
    EXPECT_EQ(sectors.read(700, 8), expected(700, 8));
    EXPECT_EQ(reader.bytesReadTotal() - again, kSectorBytes);
}

TEST_F(RecentSectorsTest, SectorsTheDeviceFailsReadAsZerosAndPastTheEndNothingIsMadeUp) {
    platform::DeviceTable::instance().markUnreadable(0, 10 * 512, 512);
    SectorReader reader;
    RecentSectors sectors(reader, "C");
    std::vector<std::uint8_t> want = expected(9 * 512, 3 * 512);
    std::fill(want.begin() + 512, want.begin() + 1024, 0);
    EXPECT_EQ(sectors.read(9 * 512, 3 * 512), want);
    EXPECT_EQ(sectors.read(9 * 512, 3 * 512), want);
    EXPECT_EQ(reader.unreadableSectorsMet().within(10, 1).sectorCount, 1);
    // Past the end the reader gives zeros: the bytes of the image, then zeros.
    const std::vector<std::uint8_t> last = sectors.read((kImageSectors - 1) * 512, 1024);
    ASSERT_EQ(last.size(), 1024u);
    EXPECT_TRUE(std::equal(last.begin(), last.begin() + 512, content.end() - 512));
    EXPECT_TRUE(std::all_of(last.begin() + 512, last.end(), [](std::uint8_t b) { return b == 0; }));
}

TEST_F(RecentSectorsTest, AVolumeThatDoesNotOpenGivesNothing) {
    SectorReader reader;
    RecentSectors sectors(reader, "Q");
    EXPECT_TRUE(sectors.read(0, 8).empty());
}

}  // namespace
}  // namespace vantrel::testing
