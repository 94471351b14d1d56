#include <gtest/gtest.h>

#include <vector>

#include "RiffLayout.h"
#include "TempDir.h"
#include "carve/engine/WalkBlockSource.h"
#include "disk/Geometry.h"
#include "disk/SectorReader.h"
#include "platform/DeviceTable.h"

namespace vantrel {
namespace {

class WalkBlockSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::DeviceTable::instance().clear();
        image = dir.file("volume.img");
        content = testing::patternBytes(kSectors * kSectorBytes, 3);
        testing::writeWholeFile(image, content);
        ASSERT_FALSE(platform::DeviceTable::instance().attachWholeImage(image.string()).has_value());
    }
    void TearDown() override { platform::DeviceTable::instance().clear(); }

    // Whether the block holds the volume's bytes from sector on.
    bool holdsVolumeBytes(const ByteBuffer& block, std::int64_t sector) const {
        const auto first = static_cast<std::size_t>(sector * kSectorBytes);
        return first + block.size() <= content.size() &&
               std::equal(block.data(), block.data() + block.size(), content.begin() + static_cast<std::ptrdiff_t>(first));
    }

    static constexpr std::int64_t kSectors = 6'000;
    testing::TempDir dir;
    std::filesystem::path image;
    std::vector<std::uint8_t> content;
    SectorReader reader;
};

TEST_F(WalkBlockSourceTest, ALoneAskReadsItsSectorAndTheNextAndAWalkThatGoesOnReadsFurtherAhead) {
    SectorReader::ChunkCursor cursor(reader, "C", 0, 64 * kSectorBytes);
    WalkBlockSource blocks(reader, "C");
    blocks.setCursor(&cursor, kSectorsPerChunk);
    blocks.setChunk(0, cursor.next());

    // Inside the piece the scan holds: a whole block, without a read.
    const std::int64_t readBefore = reader.bytesReadTotal();
    const ByteBuffer inPiece = blocks.block(10);
    EXPECT_EQ(inPiece.size(), kBlockBytes);
    EXPECT_TRUE(holdsVolumeBytes(inPiece, 10));
    EXPECT_EQ(blocks.readsMade(), 0);

    // Far ahead, alone: the two sectors a step there can read, and no more.
    const ByteBuffer far = blocks.block(4'000);
    EXPECT_EQ(far.size(), WalkBlockSource::kLeastBlockBytes);
    EXPECT_TRUE(holdsVolumeBytes(far, 4'000));
    EXPECT_EQ(reader.bytesReadTotal() - readBefore, static_cast<std::int64_t>(WalkBlockSource::kLeastBlockBytes));
    EXPECT_EQ(blocks.readsMade(), 1);

    // A walk that goes on from there, sector by sector: every block holds at least the two
    // sectors, and the reads grow, so that 1,900 sectors cost a handful of them.
    for (std::int64_t sector = 4'001; sector < 5'900; ++sector) {
        const ByteBuffer block = blocks.block(sector);
        ASSERT_GE(block.size(), WalkBlockSource::kLeastBlockBytes) << "sector " << sector;
        ASSERT_LE(block.size(), kBlockBytes) << "sector " << sector;
        ASSERT_TRUE(holdsVolumeBytes(block, sector)) << "sector " << sector;
    }
    EXPECT_LE(blocks.readsMade(), 8);
    blocks.release();
}

}  // namespace
}  // namespace vantrel
