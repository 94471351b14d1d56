// The chunk walk and the hit test over layouts held in memory.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "RiffLayout.h"
#include "carve/AviCarver.h"
#include "disk/Geometry.h"

namespace vantrel {
namespace {

using testing::RiffLayout;

// A volume in memory: sectors beyond its bytes read as zeros, blocks of 16 sectors.
class MemoryVolume {
public:
    explicit MemoryVolume(std::size_t sectors) : bytes_(sectors * kSectorBytes, 0) {}
    void plant(std::int64_t sector, const std::vector<std::uint8_t>& bytes) {
        const auto at = static_cast<std::size_t>(sector * kSectorBytes);
        std::memcpy(bytes_.data() + at, bytes.data(), std::min(bytes.size(), bytes_.size() - at));
    }
    ByteBuffer readBlock(std::int64_t sector) {
        ++blockReads;
        std::vector<std::uint8_t> block(kBlockBytes, 0);
        const auto at = static_cast<std::size_t>(sector * kSectorBytes);
        if (at < bytes_.size()) std::memcpy(block.data(), bytes_.data() + at, std::min(kBlockBytes, bytes_.size() - at));
        return ByteBuffer(std::move(block));
    }
    AviMeasure measure(std::int64_t startSector, std::int64_t totalSectors = 0) {
        return measureAviChunks(startSector, totalSectors, [this](std::int64_t s) { return readBlock(s); });
    }
    std::size_t sectors() const { return bytes_.size() / kSectorBytes; }
    int blockReads = 0;

private:
    std::vector<std::uint8_t> bytes_;
};

std::int64_t sectorsCovering(std::size_t fileBytes) {
    // The walk stops at the size field of the id after the file: file + 8 bytes, whole sectors.
    return static_cast<std::int64_t>((fileBytes + 4) / kSectorBytes + 1);
}

TEST(MeasureAvi, WalksListListIdx1AndCoversTheFileAndTheNextHeader) {
    MemoryVolume volume(200);
    const auto file = RiffLayout().chunk("LIST", 4000).chunk("LIST", 30000).chunk("idx1", 800).bytes();
    volume.plant(10, file);
    const AviMeasure measure = volume.measure(10);
    EXPECT_EQ(measure.steps, 4);  // three chunks, then the zero id after the file
    EXPECT_EQ(measure.lengthSectors, sectorsCovering(file.size()));
    EXPECT_GE(measure.lengthSectors * kSectorBytes, static_cast<std::int64_t>(file.size()));
    EXPECT_EQ(volume.blockReads, 4);
}

TEST(MeasureAvi, JunkChunksAreWalkedLikeLists) {
    MemoryVolume volume(100);
    const auto file = RiffLayout().chunk("LIST", 1000).chunk("JUNK", 2000).chunk("LIST", 5000).bytes();
    volume.plant(3, file);
    EXPECT_EQ(volume.measure(3).lengthSectors, sectorsCovering(file.size()));
}

TEST(MeasureAvi, FirstChunkFollowedByUnknownIdMakesTwoSteps) {
    MemoryVolume volume(100);
    volume.plant(5, RiffLayout().chunk("LIST", 4000).chunk("abcd", 4000).bytes());
    EXPECT_EQ(volume.measure(5).steps, 2);
}

TEST(MeasureAvi, SizeBelowEightEndsTheWalk) {
    MemoryVolume volume(100);
    volume.plant(5, RiffLayout().chunk("LIST", 4000).chunk("LIST", 4).chunk("LIST", 4000).bytes());
    const AviMeasure measure = volume.measure(5);
    EXPECT_EQ(measure.steps, 2);
    EXPECT_EQ(measure.lengthSectors, (12 + 8 + 4000 + 4) / 512 + 1);
}

TEST(MeasureAvi, IdBeginningInTheSectorBeforeItsSizeFieldIsRead) {
    // First chunk sized so that the next id occupies bytes 510-513 of the file: its size
    // field starts in sector 1 while the id starts in sector 0.
    MemoryVolume volume(100);
    const std::uint32_t firstSize = 510 - 12 - 8;
    const auto file = RiffLayout().chunk("LIST", firstSize).chunk("LIST", 6000).chunk("idx1", 100).bytes();
    volume.plant(7, file);
    const AviMeasure measure = volume.measure(7);
    EXPECT_EQ(measure.steps, 4);
    EXPECT_EQ(measure.lengthSectors, sectorsCovering(file.size()));
}

TEST(MeasureAvi, OddSizedChunkIsFollowedPastItsPadByte) {
    MemoryVolume volume(100);
    const auto file = RiffLayout().chunk("LIST", 3001).chunk("LIST", 7000).chunk("idx1", 99).bytes();
    volume.plant(4, file);
    const AviMeasure measure = volume.measure(4);
    EXPECT_EQ(measure.steps, 4);
    EXPECT_EQ(measure.lengthSectors, sectorsCovering(file.size()));
}

TEST(MeasureAvi, OddSizedChunkWithoutPadByteIsStillFollowed) {
    // Some writers leave the pad out: the id then stands at the unpadded position.
    MemoryVolume volume(100);
    const auto file = RiffLayout().chunk("LIST", 3001, false).chunk("LIST", 7000).bytes();
    volume.plant(4, file);
    EXPECT_EQ(volume.measure(4).lengthSectors, sectorsCovering(file.size()));
}

TEST(MeasureAvi, OpenDmlContinuationPartsAreCoveredByTheFirstEntry) {
    MemoryVolume volume(2000);
    const auto file = RiffLayout().chunk("LIST", 3000).chunk("LIST", 200000).chunk("idx1", 500)
                          .avixPart(150000).avixPart(100001).bytes();
    volume.plant(20, file);
    const AviMeasure measure = volume.measure(20);
    EXPECT_EQ(measure.lengthSectors, sectorsCovering(file.size()));
}

TEST(MeasureAvi, RiffOfAnotherFormEndsTheWalk) {
    MemoryVolume volume(200);
    const auto first = RiffLayout().chunk("LIST", 3000).chunk("LIST", 4000).bytes();
    auto both = first;
    const auto wave = RiffLayout("WAVE").chunk("fmt ", 16).chunk("data", 3000).bytes();
    both.insert(both.end(), wave.begin(), wave.end());
    volume.plant(3, both);
    EXPECT_EQ(volume.measure(3).lengthSectors, sectorsCovering(first.size()));
}

TEST(MeasureAvi, UnsignedSizesAboveTwoGiBAreSteppedOver) {
    // A size of 0x90000000 is 2.25 GiB, not a negative number: the walk goes on past it.
    MemoryVolume volume(100);
    volume.plant(3, RiffLayout().chunk("LIST", 3000).chunkDeclaring("LIST", 0x90000000u, 100).bytes());
    const AviMeasure measure = volume.measure(3);
    EXPECT_EQ(measure.steps, 3);
    EXPECT_EQ(measure.lengthSectors, (12 + 3008 + 8 + 0x90000000LL + 4) / 512 + 1);
}

TEST(MeasureAvi, LengthIsCutAtTheVolumeEnd) {
    MemoryVolume volume(100);
    volume.plant(50, RiffLayout().chunk("LIST", 3000).chunkDeclaring("LIST", 1'000'000, 100).bytes());
    const AviMeasure measure = volume.measure(50, 100);
    EXPECT_EQ(measure.lengthSectors, 50);
    EXPECT_EQ(volume.measure(50, 0).lengthSectors, (12 + 3008 + 8 + 1'000'000 + 4) / 512 + 1);
}

TEST(MeasureAvi, EmptyBlocksEndTheWalkAtOnce) {
    const AviMeasure measure = measureAviChunks(10, 0, [](std::int64_t) { return ByteBuffer(); });
    EXPECT_EQ(measure.steps, 1);
    EXPECT_EQ(measure.lengthSectors, 1);
}

TEST(HitAcceptance, NeedsSixSectorsAStartAboveTwoAndThreeSteps) {
    struct Case { std::int64_t start; AviMeasure measure; bool accepted; };
    const Case cases[] = {
        {3, {6, 3}, true},   {2, {6, 3}, false}, {0, {100, 5}, false},
        {3, {5, 3}, false},  {3, {6, 2}, false}, {1'000'000'000'000, {6, 3}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isAcceptedHit(c.start, c.measure), c.accepted) << "start " << c.start;
}

TEST(AviHeader, MatchesRiffAndAviAtThePositionOnly) {
    std::vector<std::uint8_t> chunk(2048, 0);
    const auto header = RiffLayout("AVIX").bytes();
    std::memcpy(chunk.data() + 512, header.data(), 12);
    std::memcpy(chunk.data() + 1030, header.data(), 12);
    EXPECT_TRUE(isAviHeaderAt(chunk, 512));
    EXPECT_FALSE(isAviHeaderAt(chunk, 0));
    EXPECT_FALSE(isAviHeaderAt(chunk, 1024));  // the other header is not at a sector start
    EXPECT_FALSE(isAviHeaderAt(std::span(chunk).first(520), 512));  // cut before "AVI"
    EXPECT_FALSE(isAviHeaderAt({}, 0));
    std::memcpy(chunk.data() + 1536, "RIFF\0\0\0\0AVJ ", 12);
    EXPECT_FALSE(isAviHeaderAt(chunk, 1536));
}

}  // namespace
}  // namespace vantrel
