// The threads that feed the cluster index while the scan reads on: the index they build is the
// one feeding in turn builds, every piece is let go of once it is in, and the bytes they index
// are the volume's, whether they come from the system's cache or from the piece itself.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "RiffLayout.h"
#include "TempDir.h"
#include "carve/ClusterIndex.h"
#include "disk/CachedVolumeBytes.h"
#include "platform/DeviceTable.h"
#include "session/ClusterIndexFeeder.h"

namespace vantrel {
namespace {

constexpr std::size_t kVolumeBytes = 2 * 1024 * 1024;
constexpr std::size_t kPieceBytes = 64 * 1024;

// Bytes with a stream chunk id at the start of every fourth unit and an index now and then.
std::vector<std::uint8_t> plantedVolume() {
    std::vector<std::uint8_t> volume = testing::patternBytes(kVolumeBytes, 5);
    for (std::size_t at = 0; at < volume.size(); at += 4 * 4096) std::memcpy(&volume[at + 256], "00dc", 4);
    for (std::size_t at = 100'000; at < volume.size(); at += 300'000) std::memcpy(&volume[at], "idx1", 4);
    return volume;
}

void expectSameIndex(const ClusterIndex& got, const ClusterIndex& want) {
    EXPECT_EQ(got.indexSightings(), want.indexSightings());
    for (std::int64_t unit = 0; unit < static_cast<std::int64_t>(kVolumeBytes / 4096); ++unit)
        ASSERT_EQ(got.firstId(unit * 8, 8).offsetBytes, want.firstId(unit * 8, 8).offsetBytes) << "unit " << unit;
}

void feedInTurn(ClusterIndex& index, const std::vector<std::uint8_t>& volume) {
    index.begin(static_cast<std::int64_t>(volume.size() / 512), 0);
    for (std::size_t at = 0; at < volume.size(); at += kPieceBytes)
        index.feed(static_cast<std::int64_t>(at / 512), std::span<const std::uint8_t>(volume).subspan(at, kPieceBytes));
    index.endFeeding();
}

// A piece the test can watch: its bytes are let go of when `alive` expires.
ByteBuffer watchedPiece(const std::vector<std::uint8_t>& volume, std::size_t at, std::vector<std::weak_ptr<const void>>& alive) {
    auto owner = std::make_shared<const std::vector<std::uint8_t>>(volume.begin() + static_cast<std::ptrdiff_t>(at),
                                                                   volume.begin() + static_cast<std::ptrdiff_t>(at + kPieceBytes));
    alive.push_back(owner);
    return ByteBuffer(std::shared_ptr<const std::uint8_t>(owner, owner->data()), owner->size());
}

TEST(ClusterIndexFeeder, BuildsTheIndexOfFeedingInTurnAndLetsGoOfEveryPiece) {
    const std::vector<std::uint8_t> volume = plantedVolume();
    ClusterIndex index;
    index.begin(static_cast<std::int64_t>(volume.size() / 512), 0);
    std::vector<std::weak_ptr<const void>> alive;
    {
        ClusterIndexFeeder feeder(index, nullptr);
        for (std::size_t at = 0; at < volume.size(); at += kPieceBytes)
            feeder.feed(static_cast<std::int64_t>(at / 512), watchedPiece(volume, at, alive));
        feeder.finish();
        index.endFeeding();
        for (const auto& piece : alive) EXPECT_TRUE(piece.expired());
    }
    ASSERT_FALSE(index.indexSightings().empty());
    ClusterIndex inTurn;
    feedInTurn(inTurn, volume);
    expectSameIndex(index, inTurn);
}

// The threads index their own copy from the cache where the cache holds the volume's bytes:
// pieces that differ from the image show which bytes were indexed. Where the volume has
// unreadable sectors, the piece (zeros there, as the scan read it) is what counts.
TEST(ClusterIndexFeeder, IndexesTheCachedVolumeWhereItCanAndThePieceElsewhere) {
    platform::DeviceTable::instance().clear();
    testing::TempDir dir;
    const std::vector<std::uint8_t> volume = plantedVolume();
    const auto image = dir.file("card.img");
    testing::writeWholeFile(image, volume);
    ASSERT_FALSE(platform::DeviceTable::instance().attachImage(image.string()).has_value());
    constexpr std::size_t kUnreadablePiece = 5;
    platform::DeviceTable::instance().markUnreadable(0, kUnreadablePiece * kPieceBytes + 512, 512);

    const std::vector<std::uint8_t> zeros(kVolumeBytes, 0);
    const CachedVolumeBytes cache("C");
    ClusterIndex index;
    index.begin(static_cast<std::int64_t>(volume.size() / 512), 0);
    std::vector<std::weak_ptr<const void>> alive;
    {
        ClusterIndexFeeder feeder(index, &cache);
        for (std::size_t at = 0; at < volume.size(); at += kPieceBytes)
            feeder.feed(static_cast<std::int64_t>(at / 512), watchedPiece(zeros, at, alive));
        feeder.finish();
        index.endFeeding();
    }
    platform::DeviceTable::instance().clear();

    std::vector<std::uint8_t> want = volume;
    std::fill_n(want.begin() + static_cast<std::ptrdiff_t>(kUnreadablePiece * kPieceBytes), kPieceBytes, 0);
    ClusterIndex inTurn;
    feedInTurn(inTurn, want);
    expectSameIndex(index, inTurn);
    const auto unitsPerPiece = static_cast<std::int64_t>(kPieceBytes / 4096);
    EXPECT_EQ(index.firstId(0, 8).offsetBytes, 256);
    EXPECT_EQ(index.firstId(static_cast<std::int64_t>(kUnreadablePiece) * unitsPerPiece * 8, 8).offsetBytes, -1);
}

}  // namespace
}  // namespace vantrel
