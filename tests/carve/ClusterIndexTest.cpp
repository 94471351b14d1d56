// The cluster index the scan builds from its pieces: the first stream-chunk id of every 4 KiB
// unit (not an id-like pair of bytes that is no chunk id), whatever the pieces' sizes, and every
// "idx1" at an even position.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "carve/ClusterIndex.h"

namespace vantrel {
namespace {

TEST(ClusterIndex, KeepsTheFirstChunkIdOfEveryUnitAndEveryIndexWhateverThePieces) {
    std::vector<std::uint8_t> volume(64 * 1024, 0xAB);
    const auto put = [&](std::size_t at, const char* text) { std::memcpy(&volume[at], text, 4); };
    put(4096 + 100, "07dc");   // unit of sectors 8-15: its first id at 100...
    put(4096 + 300, "00wb");   // ...not this later one
    put(8192 + 10, "12xx");    // digits, but no chunk id
    put(8192 + 4094, "01wb");  // the last even place of the unit, crossing into the next
    put(12288 + 3, "00dc");    // odd: chunks stand at even places
    put(16384 + 40, "ix01");
    put(20480 + 64, "idx1");
    put(20480 + 201, "idx1");  // odd: not an index
    put(30000, "idx1");
    for (const std::size_t piece : {std::size_t{512}, std::size_t{4096}, std::size_t{65536}}) {
        ClusterIndex index;
        index.begin(static_cast<std::int64_t>(volume.size() / 512), 0);
        for (std::size_t at = 0; at < volume.size(); at += piece)
            index.feed(static_cast<std::int64_t>(at / 512),
                       std::span<const std::uint8_t>(volume).subspan(at, std::min(piece, volume.size() - at)));
        EXPECT_EQ(index.firstId(0, 8).offsetBytes, -1) << piece;
        EXPECT_EQ(index.firstId(8, 8).offsetBytes, 100) << piece;
        // An id whose bytes cross from one piece into the next is not seen (a scan's pieces
        // are large: that is rare, and costs only a join not made).
        EXPECT_EQ(index.firstId(16, 8).offsetBytes, piece > 4096 ? 4094 : -1) << piece;
        EXPECT_EQ(index.firstId(24, 8).offsetBytes, -1) << piece;
        EXPECT_EQ(index.firstId(32, 8).offsetBytes, 40) << piece;
        // A cluster of two units: the first id of the first unit that has one.
        EXPECT_EQ(index.firstId(24, 16).offsetBytes, 4096 + 40) << piece;
        EXPECT_EQ(index.indexSightings(), (std::vector<std::int64_t>{20480 + 64, 30000})) << piece;
        const std::uint8_t header[8] = {'0', '7', 'd', 'c', 0xAB, 0xAB, 0xAB, 0xAB};
        EXPECT_EQ(index.firstId(8, 8).headerHash, ClusterIndex::headerHash(header)) << piece;
    }
    ClusterGeometry grid;
    grid.source = GeometrySource::bootSector;
    grid.clusterSectors = 64;
    grid.gridOffsetSectors = 0;
    ClusterIndex index;
    index.begin(128, 0);
    EXPECT_TRUE(index.servesGrid(grid));
    grid.gridOffsetSectors = 3;  // clusters that are not whole units
    EXPECT_FALSE(index.servesGrid(grid));
    // 2 bytes a unit of 4 KiB: 16 bytes per cluster of 32 KiB.
    EXPECT_LE(index.memoryBytes(), 2 * (128 / 8 + 2));
}

// Random bytes with ids planted at every kind of place (the edges of sixteen-byte blocks, odd
// places, pairs that only begin an id): the index finds what a reading of every even byte
// finds, for pieces of any sector count.
TEST(ClusterIndex, FindsWhatAReadingOfEveryEvenByteFinds) {
    std::mt19937 random(7);
    std::vector<std::uint8_t> volume(512 * 1024);
    for (auto& byte : volume) byte = static_cast<std::uint8_t>(random());
    const char* planted[] = {"03dc", "11wb", "ix02", "idx1", "42db", "07xx", "idx0", "i", "9"};
    for (int i = 0; i < 3000; ++i) {
        const char* text = planted[random() % std::size(planted)];
        std::memcpy(&volume[random() % (volume.size() - 4)], text, std::strlen(text));
    }
    for (const std::size_t piece : {std::size_t{512}, std::size_t{3 * 512}, std::size_t{256 * 1024}}) {
        std::vector<std::int64_t> firstInUnit(volume.size() / 4096, -1);
        std::vector<std::int64_t> sightings;
        for (std::size_t at = 0; at + 4 <= volume.size(); at += 2) {
            if (at / piece != (at + 3) / piece) continue;  // crosses into the next piece
            if (std::memcmp(&volume[at], "idx1", 4) == 0) sightings.push_back(static_cast<std::int64_t>(at));
            if (isStreamOrIndexChunkId(&volume[at]) && firstInUnit[at / 4096] < 0)
                firstInUnit[at / 4096] = static_cast<std::int64_t>(at % 4096);
        }
        ClusterIndex index;
        index.begin(static_cast<std::int64_t>(volume.size() / 512), 0);
        for (std::size_t at = 0; at < volume.size(); at += piece)
            index.feed(static_cast<std::int64_t>(at / 512),
                       std::span<const std::uint8_t>(volume).subspan(at, std::min(piece, volume.size() - at)));
        for (std::size_t unit = 0; unit < firstInUnit.size(); ++unit)
            ASSERT_EQ(index.firstId(static_cast<std::int64_t>(unit * 8), 8).offsetBytes, firstInUnit[unit])
                << "unit " << unit << ", pieces of " << piece;
        EXPECT_EQ(index.indexSightings(), sightings) << piece;
    }
}

// The index is fed on several threads at once, so pieces come in any order; units on a grid
// offset from the pieces' (three sectors here) lie across two pieces and hear of their ids in
// either order. Every order gives the index that feeding in turn gives.
TEST(ClusterIndex, PiecesFedInAnyOrderAndFromSeveralThreadsGiveTheIndexOfFeedingInTurn) {
    std::mt19937 random(11);
    std::vector<std::uint8_t> volume(600 * 1024);
    for (auto& byte : volume) byte = static_cast<std::uint8_t>(random());
    const char* planted[] = {"03dc", "11wb", "ix02", "idx1", "42db"};
    for (int i = 0; i < 2000; ++i)
        std::memcpy(&volume[(random() % (volume.size() - 8)) & ~std::size_t{1}], planted[random() % 5], 4);
    const auto volumeSectors = static_cast<std::int64_t>(volume.size() / 512);
    constexpr std::size_t kPieceBytes = 5 * 512;  // units of 8 sectors lie across pieces
    std::vector<std::size_t> pieceStarts;
    for (std::size_t at = 0; at < volume.size(); at += kPieceBytes) pieceStarts.push_back(at);
    const auto feedPiece = [&](ClusterIndex& index, std::size_t at) {
        index.feed(static_cast<std::int64_t>(at / 512),
                   std::span<const std::uint8_t>(volume).subspan(at, std::min(kPieceBytes, volume.size() - at)));
    };

    ClusterIndex inTurn;
    inTurn.begin(volumeSectors, 3);
    for (const std::size_t at : pieceStarts) feedPiece(inTurn, at);
    inTurn.endFeeding();

    ClusterIndex backwards;
    backwards.begin(volumeSectors, 3);
    for (auto at = pieceStarts.rbegin(); at != pieceStarts.rend(); ++at) feedPiece(backwards, *at);
    backwards.endFeeding();

    ClusterIndex threaded;
    threaded.begin(volumeSectors, 3);
    {
        std::vector<std::jthread> threads;
        for (std::size_t lane = 0; lane < 4; ++lane)
            threads.emplace_back([&, lane] {
                for (std::size_t k = lane; k < pieceStarts.size(); k += 4) feedPiece(threaded, pieceStarts[k]);
            });
    }
    threaded.endFeeding();

    ASSERT_FALSE(inTurn.indexSightings().empty());
    for (const ClusterIndex* other : {&backwards, &threaded}) {
        EXPECT_EQ(other->indexSightings(), inTurn.indexSightings());
        for (std::int64_t unitFirst = 3; unitFirst + 8 <= volumeSectors; unitFirst += 8) {
            const ClusterIndex::FirstId want = inTurn.firstId(unitFirst, 8);
            const ClusterIndex::FirstId got = other->firstId(unitFirst, 8);
            ASSERT_EQ(got.offsetBytes, want.offsetBytes) << "unit at sector " << unitFirst;
            ASSERT_EQ(got.headerHash, want.headerHash) << "unit at sector " << unitFirst;
        }
    }
}

}  // namespace
}  // namespace vantrel
