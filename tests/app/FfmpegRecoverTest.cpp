// An AVI written by a real encoder, planted in an image, comes back whole.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "AppFixtures.h"
#include "CliHarness.h"
#include "TempDir.h"
#include "platform/DeviceTable.h"

namespace vantrel::testing {
namespace {

namespace fs = std::filesystem;

TEST(FfmpegRecover, RecoversAnEncodedAviAsItsSectors) {
    if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not installed";
    platform::DeviceTable::instance().clear();
    TempDir dir;
    const fs::path clip = dir.file("clip.avi");
    const std::string encode = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=duration=2:size=160x120:rate=10 "
                               "-c:v mjpeg -f avi '" + clip.string() + "'";
    ASSERT_EQ(std::system(encode.c_str()), 0);
    const std::vector<std::uint8_t> original = readWholeFile(clip);
    ASSERT_GT(original.size(), 10'000u);
    ASSERT_LT(original.size(), 3'000'000u);

    constexpr std::int64_t kStartSector = 1500;
    const fs::path image = dir.file("card.img");
    makeImageWith(image, 4u << 20, {{kStartSector, original}});

    const CliResult scan = runCli({"scan", "--json", image.string()});
    ASSERT_EQ(scan.status, 0) << scan.err;
    const auto entries = nlohmann::json::parse(scan.out);
    ASSERT_EQ(entries.size(), 1u) << scan.out;
    EXPECT_EQ(entries[0]["start_sector"], kStartSector);
    const std::int64_t sectorCount = entries[0]["sector_count"];
    // The walk ends at the size field of whatever follows the file, 4 bytes past its end.
    EXPECT_EQ(sectorCount, static_cast<std::int64_t>((original.size() + 4) / 512 + 1));

    const fs::path output = dir.file("saved");
    const CliResult recover = runCli({"recover", image.string(), "-o", output.string()});
    ASSERT_EQ(recover.status, 0) << recover.err;
    const fs::path saved = output / entries[0]["name"].get<std::string>();
    const std::vector<std::uint8_t> bytes = readWholeFile(saved);
    EXPECT_EQ(bytes, sectorsOf(image, kStartSector, sectorCount));
    ASSERT_GE(bytes.size(), original.size());
    EXPECT_TRUE(std::equal(original.begin(), original.end(), bytes.begin())) << "the original is a prefix of the output";
}

}  // namespace
}  // namespace vantrel::testing
