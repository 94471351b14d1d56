// An entry read from the volume through its extents: the bytes of a file found in fragments
// come in file order, and its playable copy is the one its saved file would give.

#include <gtest/gtest.h>

#include <cstring>

#include "AviBuilder.h"
#include "DiskImage.h"
#include "TempDir.h"
#include "platform/DeviceTable.h"
#include "playable/PlayableCopy.h"
#include "playable/SectorByteSource.h"

namespace vantrel::testing {
namespace {

class BytesSource final : public playable::ByteSource {
public:
    explicit BytesSource(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
    std::int64_t sizeBytes() const override { return static_cast<std::int64_t>(bytes_.size()); }
    std::size_t readAt(std::int64_t firstByte, std::span<std::uint8_t> into) override {
        if (firstByte >= sizeBytes() || into.empty()) return 0;
        const std::size_t count = std::min(into.size(), bytes_.size() - static_cast<std::size_t>(firstByte));
        std::memcpy(into.data(), bytes_.data() + firstByte, count);
        return count;
    }

private:
    const std::vector<std::uint8_t>& bytes_;
};

class CollectingSink final : public playable::ByteSink {
public:
    bool write(std::span<const std::uint8_t> bytes) override {
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
        return true;
    }
    std::string error() const override { return {}; }
    std::vector<std::uint8_t> bytes_;
};

TEST(SectorByteSource, AnEntryInFragmentsReadsInFileOrderAndGivesTheSameCopy) {
    TempDir dir;
    AviSpec spec;
    spec.sizesWritten = false;
    spec.frames = 40;
    std::vector<std::uint8_t> file = buildAvi(spec);
    file.resize((file.size() + 511) / 512 * 512, 0);  // whole sectors, as an entry is
    const std::int64_t sectors = static_cast<std::int64_t>(file.size() / 512);
    const std::int64_t firstPart = sectors / 3;
    // The second fragment lies before the first on the volume, as a fragmented file's can.
    const std::vector<SectorRange> extents = {{900, firstPart}, {40, sectors - firstPart}};
    const std::filesystem::path image = dir.file("card.img");
    createImage(image, 2u << 20);
    writeBytesAt(image, 900 * 512, std::span(file).first(static_cast<std::size_t>(firstPart * 512)));
    writeBytesAt(image, 40 * 512, std::span(file).subspan(static_cast<std::size_t>(firstPart * 512)));
    platform::DeviceTable::instance().clear();
    ASSERT_FALSE(platform::DeviceTable::instance().attachImage(image.string()).has_value());

    SectorReader reader;
    playable::SectorByteSource source(reader, DriveLetter('C'), extents);
    ASSERT_EQ(source.sizeBytes(), static_cast<std::int64_t>(file.size()));
    // Reads that begin inside a sector and cross from one extent into the next.
    for (const std::int64_t at : {std::int64_t{0}, firstPart * 512 - 7, firstPart * 512, std::int64_t{1000}}) {
        std::vector<std::uint8_t> piece(3000);
        ASSERT_EQ(source.readAt(at, piece), piece.size()) << at;
        EXPECT_TRUE(std::equal(piece.begin(), piece.end(), file.begin() + at)) << at;
    }

    playable::PlayableCopy fromVolume = playable::PlayableCopy::read(source);
    BytesSource whole(file);
    playable::PlayableCopy fromFile = playable::PlayableCopy::read(whole);
    ASSERT_TRUE(fromVolume.needsCopy());
    CollectingSink a;
    CollectingSink b;
    ASSERT_EQ(fromVolume.write(source, a), "");
    ASSERT_EQ(fromFile.write(whole, b), "");
    EXPECT_EQ(a.bytes_, b.bytes_);
    EXPECT_EQ(source.unreadableSectors(), 0);
    platform::DeviceTable::instance().clear();
}

}  // namespace
}  // namespace vantrel::testing
