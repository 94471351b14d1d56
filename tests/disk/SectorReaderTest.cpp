#include <gtest/gtest.h>

#include "RiffLayout.h"
#include "TempDir.h"
#include "VanishingDrive.h"
#include "disk/Geometry.h"
#include "disk/SectorReader.h"
#include "platform/DeviceTable.h"

namespace vantrel {
namespace {

class SectorReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::DeviceTable::instance().clear();
        image = dir.file("disk.img");
        content = testing::patternBytes(imageSectors * kSectorBytes, 7);
        testing::writeWholeFile(image, content);
        ASSERT_FALSE(platform::DeviceTable::instance().attachImage(image.string()).has_value());
    }
    void TearDown() override { platform::DeviceTable::instance().clear(); }

    std::vector<std::uint8_t> expected(std::int64_t sector, std::size_t bytes) const {
        std::vector<std::uint8_t> out(bytes, 0);
        const auto first = static_cast<std::size_t>(sector * kSectorBytes);
        for (std::size_t i = 0; i < bytes && first + i < content.size(); ++i) out[i] = content[first + i];
        return out;
    }
    static std::vector<std::uint8_t> asVector(const ByteBuffer& b) { return {b.data(), b.data() + b.size()}; }

    static constexpr std::int64_t imageSectors = 3000;
    testing::TempDir dir;
    std::filesystem::path image;
    std::vector<std::uint8_t> content;
    SectorReader reader;
};

TEST_F(SectorReaderTest, ReadsHaveTheirFixedSizeAndZerosPastTheEnd) {
    const ByteBuffer chunk = reader.readChunk("C", 10);
    ASSERT_EQ(chunk.size(), kChunkBytes);
    EXPECT_EQ(asVector(chunk), expected(10, kChunkBytes));
    EXPECT_EQ(reader.lastReport().unreadableSectors, 0);

    const ByteBuffer block = reader.readBlock("c", imageSectors - 4);  // lower case works too
    ASSERT_EQ(block.size(), kBlockBytes);
    EXPECT_EQ(asVector(block), expected(imageSectors - 4, kBlockBytes));

    const ByteBuffer beyond = reader.readBlock("C", imageSectors + 100);
    EXPECT_EQ(asVector(beyond), std::vector<std::uint8_t>(kBlockBytes, 0));
}

TEST_F(SectorReaderTest, PhysicalSectorOfTheDrive) {
    EXPECT_EQ(asVector(reader.readPhysicalSector(0, 5)), expected(5, 512));
    EXPECT_TRUE(reader.readPhysicalSector(-1, 0).empty());
    EXPECT_TRUE(reader.readPhysicalSector(-1, 1234).empty());
    EXPECT_TRUE(reader.readPhysicalSector(7, 0).empty());
}

TEST_F(SectorReaderTest, LetterWithoutADriveGivesEmpty) {
    const ByteBuffer before = reader.readChunk("C", 0);
    ASSERT_FALSE(before.empty());
    EXPECT_TRUE(reader.readChunk("Q", 0).empty());
    EXPECT_FALSE(reader.lastReport().opened);
    EXPECT_EQ(asVector(before), expected(0, kChunkBytes)) << "a failed read leaves a buffer held before alone";
    EXPECT_FALSE(reader.canOpen("Q"));
    EXPECT_TRUE(reader.canOpen("C"));
}

TEST_F(SectorReaderTest, EarlierBufferNeverChangesAfterALaterRead) {
    const ByteBuffer first = reader.readBlock("C", 0);
    const auto firstBytes = asVector(first);
    const ByteBuffer second = reader.readBlock("C", 100);
    EXPECT_EQ(asVector(first), firstBytes);
    EXPECT_NE(asVector(second), firstBytes);

    const ByteBuffer chunkA = reader.readChunk("C", 0);
    const auto chunkABytes = asVector(chunkA);
    const ByteBuffer chunkB = reader.readChunk("C", 1);
    EXPECT_EQ(asVector(chunkA), chunkABytes);
    EXPECT_EQ(asVector(chunkB), expected(1, kChunkBytes));
}

TEST_F(SectorReaderTest, ReusedStorageIsZeroedPastTheEnd) {
    // The slot's storage is reused once nobody holds it: what lay past the device's end in
    // this read must still be zero, not the previous read's bytes.
    reader.readChunk("C", 0);
    const ByteBuffer later = reader.readChunk("C", imageSectors - 1);
    EXPECT_EQ(asVector(later), expected(imageSectors - 1, kChunkBytes));
}

TEST_F(SectorReaderTest, UnreadableSectorsAloneComeBackAsZeros) {
    platform::DeviceTable::instance().markUnreadable(0, 1000 * kSectorBytes, 3 * kSectorBytes);
    const ByteBuffer chunk = reader.readChunk("C", 0);
    auto want = expected(0, kChunkBytes);
    std::fill(want.begin() + 1000 * kSectorBytes, want.begin() + 1003 * kSectorBytes, 0);
    EXPECT_EQ(asVector(chunk), want);
    EXPECT_EQ(reader.lastReport().unreadableSectors, 3);
    EXPECT_EQ(reader.lastReport().firstUnreadableSector, 1000);

    const ByteBuffer block = reader.readBlock("C", 995);  // sectors 995-1010
    auto wantBlock = expected(995, kBlockBytes);
    std::fill(wantBlock.begin() + 5 * kSectorBytes, wantBlock.begin() + 8 * kSectorBytes, 0);
    EXPECT_EQ(asVector(block), wantBlock);
    EXPECT_EQ(reader.lastReport().unreadableSectors, 3);
}

TEST_F(SectorReaderTest, TruncatedImageReadsAsZerosAndCountsTheLostSectors) {
    std::filesystem::resize_file(image, 2000 * kSectorBytes);
    const ByteBuffer block = reader.readBlock("C", 1992);
    auto want = expected(1992, kBlockBytes);
    std::fill(want.begin() + 8 * kSectorBytes, want.end(), 0);
    EXPECT_EQ(asVector(block), want);
    EXPECT_EQ(reader.lastReport().unreadableSectors, 8);
    EXPECT_EQ(reader.lastReport().firstUnreadableSector, 2000);
}

TEST_F(SectorReaderTest, PartialReadsHaveTheirOwnSizeAndShareNoBytes) {
    const ByteBuffer part = reader.readSectors("C", 2990, 20);
    EXPECT_EQ(asVector(part), expected(2990, 20 * 512));
    const ByteBuffer held = reader.readSectors("C", 100, 7);
    const auto heldBytes = asVector(held);
    EXPECT_EQ(heldBytes, expected(100, 7 * 512));
    EXPECT_EQ(asVector(reader.readSectors("C", 200, 3)), expected(200, 3 * 512));
    EXPECT_EQ(asVector(held), heldBytes);
    // Storage reused for a smaller read after a larger one shows only the smaller read.
    { const ByteBuffer larger = reader.readSectors("C", 10, 50); }
    EXPECT_EQ(asVector(reader.readSectors("C", 11, 2)), expected(11, 2 * 512));
}

struct CursorCase {
    const char* name;
    std::size_t pieceBytes;
    int piecesBeforeRest;  // -1: the rest is never asked for
};

class ChunkCursorTest : public SectorReaderTest, public ::testing::WithParamInterface<CursorCase> {};

TEST_P(ChunkCursorTest, PiecesHoldTheChunkAndNothingIsReadTwice) {
    // Unreadable runs inside a piece and across a piece's end.
    platform::DeviceTable::instance().markUnreadable(0, 1000 * kSectorBytes, 3 * kSectorBytes);
    platform::DeviceTable::instance().markUnreadable(0, 1022 * kSectorBytes, 4 * kSectorBytes);
    const ByteBuffer whole = reader.readChunk("C", 4);
    const std::int64_t wholeBytesRead = reader.bytesReadTotal();
    ASSERT_EQ(reader.lastReport().unreadableSectors, 7);

    const std::int64_t before = reader.bytesReadTotal();
    std::vector<std::uint8_t> seen;
    std::vector<SectorRange> unreadable;
    bool inOrder = true;
    SectorReader::ChunkCursor cursor(reader, "C", 4, GetParam().pieceBytes);
    ASSERT_TRUE(cursor.opened());
    for (int pieces = 0;; ++pieces) {
        if (pieces == GetParam().piecesBeforeRest) {
            const ByteBuffer rest = cursor.rest();
            const auto restOffset = static_cast<std::size_t>((cursor.restFirstSector() - 4) * kSectorBytes);
            inOrder = inOrder && restOffset == seen.size();
            EXPECT_TRUE(asVector(rest) == std::vector<std::uint8_t>(whole.data() + restOffset, whole.data() + whole.size()));
        }
        const ByteBuffer piece = cursor.next();
        if (piece.empty()) break;
        inOrder = inOrder && cursor.pieceFirstSector() == 4 + static_cast<std::int64_t>(seen.size()) / kSectorBytes &&
                  piece.size() <= GetParam().pieceBytes;
        seen.insert(seen.end(), piece.data(), piece.data() + piece.size());
        const std::int64_t pieceEnd = cursor.pieceFirstSector() + static_cast<std::int64_t>(piece.size()) / kSectorBytes;
        for (const SectorRange& range : cursor.pieceUnreadable()) {
            inOrder = inOrder && range.firstSector >= cursor.pieceFirstSector() && range.firstSector + range.sectorCount <= pieceEnd;
            unreadable.push_back(range);
        }
    }
    EXPECT_TRUE(inOrder);
    EXPECT_TRUE(seen == asVector(whole));
    std::int64_t lostSectors = 0;
    for (const SectorRange& range : unreadable) lostSectors += range.sectorCount;
    EXPECT_EQ(lostSectors, 7);
    const ReadReport& report = cursor.report();
    EXPECT_EQ(report.unreadableSectors, 7);
    EXPECT_EQ(report.firstUnreadableSector, 1000);
    ASSERT_EQ(report.unreadableRanges.size(), 2u);
    EXPECT_EQ(report.unreadableRanges[1].firstSector, 1022);
    EXPECT_EQ(report.unreadableRanges[1].sectorCount, 4);
    EXPECT_EQ(reader.bytesReadTotal() - before, wholeBytesRead);  // nothing read twice
}

INSTANTIATE_TEST_SUITE_P(
    Pieces, ChunkCursorTest,
    ::testing::Values(CursorCase{"QuarterMebibyte", 256 * 1024, -1}, CursorCase{"NotDividingTheChunk", 7 * 512, -1},
                      CursorCase{"WholeChunk", kChunkBytes, -1}, CursorCase{"RestAfterTwoPieces", 7 * 512, 2},
                      CursorCase{"RestBeforeAnyPiece", 256 * 1024, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SectorReaderTest, AKeptPieceNeverChangesAndAClosedDriveGivesNone) {
    // More pieces kept than the reader has buffers for its pieces: the later ones get new ones.
    std::vector<ByteBuffer> kept;
    {
        SectorReader::ChunkCursor cursor(reader, "C", 0, 512 * 100);
        for (int i = 0; i < 12; ++i) kept.push_back(cursor.next());
        // Pieces let go of in between free their buffers for the next pieces.
        kept.erase(kept.begin() + 2, kept.begin() + 6);
        for (int i = 0; i < 6; ++i) kept.push_back(cursor.next());
    }
    std::vector<std::int64_t> keptFirstSectors = {0, 100};
    for (std::int64_t i = 6; i < 18; ++i) keptFirstSectors.push_back(i * 100);
    ASSERT_EQ(kept.size(), keptFirstSectors.size());
    for (std::size_t i = 0; i < kept.size(); ++i)
        EXPECT_TRUE(asVector(kept[i]) == expected(keptFirstSectors[i], 512 * 100)) << "piece at " << keptFirstSectors[i];
    EXPECT_EQ(reader.bytesReadTotal(), 18 * 512 * 100);

    SectorReader::ChunkCursor none(reader, "D", 0, 4096);
    EXPECT_FALSE(none.opened());
    EXPECT_TRUE(none.next().empty());
    EXPECT_FALSE(reader.lastReport().opened);
}

TEST_F(SectorReaderTest, ReadsAsideThroughAnOpenCursorKeepTheReadContractAndOpenNothing) {
    platform::DeviceTable::instance().markUnreadable(0, 2500 * kSectorBytes, 2 * kSectorBytes);
    SectorReader::ChunkCursor cursor(reader, "C", 0, 512 * 100);
    const ByteBuffer first = cursor.next();
    const std::int64_t opensBefore = reader.volumeOpensTotal();

    const ByteBuffer far = cursor.readAside(2496, 16);  // sectors 2500 and 2501 fail
    auto want = expected(2496, 16 * 512);
    std::fill(want.begin() + 4 * kSectorBytes, want.begin() + 6 * kSectorBytes, 0);
    EXPECT_EQ(asVector(far), want);
    EXPECT_TRUE(reader.lastReport().opened);
    EXPECT_EQ(reader.lastReport().unreadableSectors, 2);
    EXPECT_EQ(reader.lastReport().firstUnreadableSector, 2500);
    const auto farBytes = asVector(far);

    // Across the device's end: zeros past it, and a read behind the cursor.
    EXPECT_EQ(asVector(cursor.readAside(imageSectors - 3, 16)), expected(imageSectors - 3, 16 * 512));
    EXPECT_EQ(asVector(cursor.readAside(0, 2)), expected(0, 2 * 512));
    EXPECT_EQ(asVector(far), farBytes);  // a kept read never changes

    // The cursor goes on where it stood, whatever the reads aside moved.
    EXPECT_EQ(asVector(cursor.next()), expected(100, 512 * 100));
    EXPECT_EQ(asVector(first), expected(0, 512 * 100));
    // Only the failing sectors cost a look whether the volume is still there.
    EXPECT_EQ(reader.volumeOpensTotal(), opensBefore + 1);

    SectorReader::ChunkCursor none(reader, "D", 0, 4096);
    EXPECT_TRUE(none.readAside(0, 16).empty());
    EXPECT_FALSE(reader.lastReport().opened);
}

TEST_F(SectorReaderTest, AReadAsideThatMeetsFailingSectorsOfAVolumeGoneComesBackEmpty) {
    platform::DeviceTable::instance().clear();
    const int drive = testing::attachAtVanishingLetter(image, dir.file("placeholder.img"));
    ASSERT_GE(drive, 0);
    platform::DeviceTable::instance().markUnreadable(drive, 2500 * kSectorBytes, 2 * kSectorBytes);
    SectorReader::ChunkCursor cursor(reader, testing::kVanishingLetter, 0, 512 * 100);
    ASSERT_TRUE(cursor.opened());

    // The volume goes away: a read that meets failing sectors tells that it is gone, one that
    // meets none still reads through the device held open.
    platform::DeviceTable::instance().clear();
    EXPECT_TRUE(cursor.readAside(2496, 16).empty());
    EXPECT_FALSE(reader.lastReport().opened);
    EXPECT_EQ(asVector(cursor.readAside(1000, 16)), expected(1000, 16 * 512));
}

TEST(SectorReaderPaths, DevicePathsAreBuiltFromLetterAndNumber) {
    EXPECT_EQ(SectorReader::volumePath("D"), "\\\\.\\D:");
    EXPECT_EQ(SectorReader::physicalDrivePath(0), "\\\\.\\PhysicalDrive0");
    EXPECT_EQ(SectorReader::physicalDrivePath(-1), "\\\\.\\PhysicalDrive-1");
}

TEST(SectorReaderLargeOffsets, SectorsAroundFourGibibytesLandWhereTheyShould) {
    platform::DeviceTable::instance().clear();
    testing::TempDir dir;
    const auto image = dir.file("big.img");
    const std::int64_t below = 8'388'607, at = 8'388'608;  // bytes 2^32 - 512 and 2^32
    testing::makeSparseFile(image, static_cast<std::uint64_t>((at + 10) * kSectorBytes));
    const std::vector<std::uint8_t> a(512, 0xA1), b(512, 0xB2);
    testing::writeAt(image, static_cast<std::uint64_t>(below * kSectorBytes), a);
    testing::writeAt(image, static_cast<std::uint64_t>(at * kSectorBytes), b);
    ASSERT_FALSE(platform::DeviceTable::instance().attachImage(image.string()).has_value());
    SectorReader reader;
    const ByteBuffer block = reader.readBlock("C", below);
    EXPECT_EQ(block.bytes()[0], 0xA1);
    EXPECT_EQ(block.bytes()[512], 0xB2);
    EXPECT_EQ(reader.readPhysicalSector(0, at).bytes()[0], 0xB2);
    platform::DeviceTable::instance().clear();
}

}  // namespace
}  // namespace vantrel
