// What a file's end says beyond its movi list: a finished recording whose index was
// overwritten is damaged where its own bytes stop, not complete; one cut by the end of the
// volume is damaged there, not a recording left open; intact ones stay complete.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "AppFixtures.h"
#include "CliHarness.h"
#include "DiskImage.h"
#include "EncodedClip.h"
#include "RiffLayout.h"
#include "TempDir.h"
#include "carve/FourCc.h"
#include "platform/DeviceTable.h"

namespace vantrel::testing {
namespace {

namespace fs = std::filesystem;

class FileEndCommand : public ::testing::Test {
protected:
    void SetUp() override {
        platform::DeviceTable::instance().clear();
        if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
        clip = encodeClip(dir.file("clip.avi"), 2, false);
        moviEnd = moviTypeByte(clip) - 4 + 4 + le32(clip.data() + moviTypeByte(clip) - 4);
    }
    void TearDown() override { platform::DeviceTable::instance().clear(); }

    nlohmann::json scan(const fs::path& image) {
        const CliResult result = runCli({"scan", "--json", image.string()});
        EXPECT_EQ(result.status, 0) << result.err;
        return nlohmann::json::parse(result.out);
    }

    TempDir dir;
    std::vector<std::uint8_t> clip;
    std::size_t moviEnd = 0;  // from the file's first byte: where its index begins
};

TEST_F(FileEndCommand, AnOverwrittenIndexMakesTheFileDamagedWhereItsOwnBytesStop) {
    ASSERT_EQ(std::string(clip.begin() + static_cast<std::ptrdiff_t>(moviEnd),
                          clip.begin() + static_cast<std::ptrdiff_t>(moviEnd) + 4), "idx1");
    // The index gone from its header on; in a second copy, from its tenth entry on.
    std::vector<std::uint8_t> noIndex = clip;
    std::vector<std::uint8_t> lateIndex = clip;
    const std::vector<std::uint8_t> noise = patternBytes(clip.size() - moviEnd, 9);
    std::copy(noise.begin(), noise.end(), noIndex.begin() + static_cast<std::ptrdiff_t>(moviEnd));
    const std::size_t tenth = moviEnd + 8 + 9 * 16;
    std::copy(noise.begin(), noise.begin() + static_cast<std::ptrdiff_t>(clip.size() - tenth),
              lateIndex.begin() + static_cast<std::ptrdiff_t>(tenth));
    const fs::path image = dir.file("card.img");
    const std::int64_t second = 100 + static_cast<std::int64_t>(clip.size() / 512) + 20;
    const std::int64_t third = second + static_cast<std::int64_t>(clip.size() / 512) + 20;
    makeImageWith(image, 4u << 20, {{100, clip}, {second, noIndex}, {third, lateIndex}});

    const nlohmann::json entries = scan(image);
    ASSERT_EQ(entries.size(), 3u) << entries.dump(1);
    EXPECT_EQ(entries[0]["state"], "complete");
    EXPECT_EQ(entries[1]["state"], "damaged");
    EXPECT_EQ(entries[1]["damaged_at_byte"], moviEnd) << entries[1].dump();
    EXPECT_EQ(entries[2]["state"], "damaged");
    EXPECT_EQ(entries[2]["damaged_at_byte"], tenth) << entries[2].dump();
}

// An index whose entries are all stream chunks inside the movi list in rising order, but do
// not name the chunks at their offsets (the entries of another file's index, or written
// wrong): damaged at the first entry that is not this file's, whether its offset or the size
// of the one before gives it away.
TEST_F(FileEndCommand, IndexEntriesThatDoNotNameTheirChunksMakeTheFileDamagedAtTheFirst) {
    const std::size_t tenth = moviEnd + 8 + 9 * 16;
    std::vector<std::uint8_t> shifted = clip;  // every offset from the tenth entry on, 2 bytes on
    for (std::size_t entry = tenth; entry + 16 <= clip.size(); entry += 16) {
        const std::uint32_t offset = le32(clip.data() + entry + 8) + 2;
        for (int i = 0; i < 4; ++i) shifted[entry + 8 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(offset >> (8 * i));
    }
    std::vector<std::uint8_t> resized = clip;  // the tenth entry's size 2 bytes more
    const std::uint32_t size = le32(clip.data() + tenth + 12) + 2;
    for (int i = 0; i < 4; ++i) resized[tenth + 12 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(size >> (8 * i));
    const fs::path image = dir.file("entries.img");
    const std::int64_t second = 100 + static_cast<std::int64_t>(clip.size() / 512) + 20;
    const std::int64_t third = second + static_cast<std::int64_t>(clip.size() / 512) + 20;
    makeImageWith(image, 4u << 20, {{100, clip}, {second, shifted}, {third, resized}});

    const nlohmann::json entries = scan(image);
    ASSERT_EQ(entries.size(), 3u) << entries.dump(1);
    EXPECT_EQ(entries[0]["state"], "complete");
    for (const std::size_t i : {1, 2}) {
        EXPECT_EQ(entries[i]["state"], "damaged") << entries[i].dump();
        EXPECT_EQ(entries[i]["damaged_at_byte"], tenth) << entries[i].dump();
    }
}

TEST_F(FileEndCommand, AFinishedFileCutByTheEndOfTheVolumeIsDamagedThere) {
    const fs::path image = dir.file("cut.img");
    const std::int64_t start = 100;
    // The volume ends in the middle of the movi list.
    const std::uint64_t volumeBytes = static_cast<std::uint64_t>(start) * 512 + clip.size() / 2 / 512 * 512;
    makeImageWith(image, volumeBytes, {{start, std::vector<std::uint8_t>(clip.begin(), clip.begin() + static_cast<std::ptrdiff_t>(volumeBytes - start * 512))}});
    const nlohmann::json entries = scan(image);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]["state"], "damaged") << entries[0].dump();
    EXPECT_EQ(entries[0]["damaged_at_byte"], volumeBytes - start * 512);

    // A recording never closed cut the same way is still a recording left open.
    const std::vector<std::uint8_t> piped = encodeClip(dir.file("pipe.avi"), 2, true);
    const fs::path open = dir.file("open.img");
    makeImageWith(open, volumeBytes, {{start, std::vector<std::uint8_t>(piped.begin(), piped.begin() + static_cast<std::ptrdiff_t>(volumeBytes - start * 512))}});
    const nlohmann::json left = scan(open);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0]["state"], "unfinalised") << left[0].dump();
}

}  // namespace
}  // namespace vantrel::testing
