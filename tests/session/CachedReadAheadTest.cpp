// Pieces copied ahead of the scan from the system's cache: the chunk cursor gets the volume's
// bytes as it would have read them, counted as read, and the index has every piece handed
// out; a piece the cache cannot give (past the device's end, unreadable sectors) and the
// pieces of a longer read are the cursor's own, as without the read-ahead.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "RiffLayout.h"
#include "TempDir.h"
#include "carve/ClusterIndex.h"
#include "disk/CachedVolumeBytes.h"
#include "disk/Geometry.h"
#include "disk/SectorReader.h"
#include "platform/DeviceTable.h"
#include "session/CachedReadAhead.h"

namespace vantrel {
namespace {

constexpr std::size_t kImageBytes = 3 * 1024 * 1024;
constexpr std::size_t kPieceBytes = 128 * 1024;
constexpr std::int64_t kPieceSectors = kPieceBytes / 512;
constexpr std::int64_t kImageSectors = kImageBytes / 512;

class CachedReadAheadTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::DeviceTable::instance().clear();
        image = testing::patternBytes(kImageBytes, 3);
        for (std::size_t at = 0; at < image.size(); at += 8192) std::memcpy(&image[at + 64], "01wb", 4);
        std::memcpy(&image[kImageBytes - 4096], "idx1", 4);
        const auto path = dir.file("card.img");
        testing::writeWholeFile(path, image);
        ASSERT_FALSE(platform::DeviceTable::instance().attachImage(path.string()).has_value());
        index.begin(kImageSectors, 0);
    }
    void TearDown() override { platform::DeviceTable::instance().clear(); }

    std::vector<std::uint8_t> imageBytes(std::int64_t firstSector, std::size_t byteCount) const {
        std::vector<std::uint8_t> bytes(byteCount, 0);
        const auto first = static_cast<std::size_t>(firstSector * 512);
        for (std::size_t i = 0; i < byteCount && first + i < image.size(); ++i) bytes[i] = image[first + i];
        return bytes;
    }
    static std::vector<std::uint8_t> asVector(const ByteBuffer& b) { return {b.data(), b.data() + b.size()}; }

    testing::TempDir dir;
    std::vector<std::uint8_t> image;
    ClusterIndex index;
    SectorReader reader;
};

TEST_F(CachedReadAheadTest, PiecesComeFromTheCacheAsReadAndAreIndexed) {
    const CachedVolumeBytes cache("C");
    CachedReadAhead readAhead(index, cache);
    reader.setPieceSource(&readAhead);
    std::int64_t takenFromCache = 0;
    {
        SectorReader::ChunkCursor cursor(reader, "C", 0, kPieceBytes);
        // Up to the image's end and one piece past it, which the cursor reads itself (zeros).
        for (std::int64_t sector = 0; sector <= kImageSectors; sector += kPieceSectors) {
            const ByteBuffer piece = cursor.next();
            ASSERT_EQ(cursor.pieceFirstSector(), sector);
            ASSERT_EQ(asVector(piece), imageBytes(sector, kPieceBytes)) << "piece at " << sector;
            const bool fromCache = readAhead.tookIndexed(sector);
            EXPECT_EQ(fromCache, sector < kImageSectors) << "piece at " << sector;
            takenFromCache += fromCache ? 1 : 0;
        }
        EXPECT_EQ(cursor.report().unreadableSectors, 0);
    }
    readAhead.finish();
    index.endFeeding();
    EXPECT_EQ(takenFromCache, kImageSectors / kPieceSectors);
    EXPECT_EQ(reader.bytesReadTotal(), static_cast<std::int64_t>(kImageBytes));
    // Every piece handed out is in the index, as if fed in turn.
    EXPECT_EQ(index.indexSightings(), (std::vector<std::int64_t>{static_cast<std::int64_t>(kImageBytes) - 4096}));
    for (std::int64_t unit = 0; unit < kImageSectors / 8; ++unit)
        ASSERT_EQ(index.firstId(unit * 8, 8).offsetBytes, unit % 2 == 0 ? 64 : -1) << "unit " << unit;
}

TEST_F(CachedReadAheadTest, UnreadableSectorsAndALongerReadAreTheCursorsOwn) {
    constexpr std::int64_t kFailingSector = 5 * kPieceSectors + 7;
    platform::DeviceTable::instance().markUnreadable(0, kFailingSector * 512, 512);
    const CachedVolumeBytes cache("C");
    CachedReadAhead readAhead(index, cache);
    reader.setPieceSource(&readAhead);
    {
        SectorReader::ChunkCursor cursor(reader, "C", 0, kPieceBytes);
        for (std::int64_t sector = 0; sector < 8 * kPieceSectors; sector += kPieceSectors) {
            const ByteBuffer piece = cursor.next();
            std::vector<std::uint8_t> want = imageBytes(sector, kPieceBytes);
            if (sector == 5 * kPieceSectors) {
                // The failing sector is read by the cursor: zeros, and said so.
                std::fill_n(want.begin() + 7 * 512, 512, 0);
                ASSERT_EQ(cursor.pieceUnreadable().size(), 1U);
                EXPECT_EQ(cursor.pieceUnreadable()[0].firstSector, kFailingSector);
                EXPECT_FALSE(readAhead.tookIndexed(sector));
            }
            ASSERT_EQ(asVector(piece), want) << "piece at " << sector;
        }
        // The rest of the chunk in one read: its pieces are cut from it, none from the cache.
        const ByteBuffer rest = cursor.rest();
        ASSERT_FALSE(rest.empty());
        const ByteBuffer piece = cursor.next();
        EXPECT_EQ(asVector(piece), imageBytes(8 * kPieceSectors, kPieceBytes));
        EXPECT_FALSE(readAhead.tookIndexed(8 * kPieceSectors));
        EXPECT_EQ(cursor.report().unreadableSectors, 1);
    }
    readAhead.finish();
    EXPECT_EQ(reader.unreadableSectorsMet().runs(), (std::vector<SectorRange>{{kFailingSector, 1}}));
}

}  // namespace
}  // namespace vantrel
