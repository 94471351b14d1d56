// The verdict on the command line: the scan's STATE and DURATION columns and JSON keys, the
// state of each saved file, and --complete-only.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "AppFixtures.h"
#include "CliHarness.h"
#include "EncodedClip.h"
#include "TempDir.h"
#include "platform/DeviceTable.h"

namespace vantrel::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// An image with three recordings: an intact one at sector 100, one written to a pipe at 2000,
// and an intact one whose second half lies elsewhere, at 5000.
class VerdictCommand : public ::testing::Test {
protected:
    void SetUp() override {
        platform::DeviceTable::instance().clear();
        if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
        intact = encodeClip(dir.file("intact.avi"), 2, false);
        piped = encodeClip(dir.file("pipe.avi"), 2, true);
        const std::size_t split = intact.size() / 2 / 512 * 512;
        const std::vector<std::uint8_t> firstHalf(intact.begin(), intact.begin() + static_cast<std::ptrdiff_t>(split));
        image = dir.file("card.img");
        makeImageWith(image, 4u << 20, {{100, intact}, {2000, piped}, {5000, firstHalf}});
    }
    void TearDown() override { platform::DeviceTable::instance().clear(); }

    TempDir dir;
    fs::path image;
    std::vector<std::uint8_t> intact;
    std::vector<std::uint8_t> piped;
};

TEST_F(VerdictCommand, JsonCarriesTheVerdictOfEveryEntry) {
    const CliResult result = runCli({"scan", "--json", image.string()});
    ASSERT_EQ(result.status, 0) << result.err;
    const auto entries = nlohmann::json::parse(result.out);
    ASSERT_EQ(entries.size(), 3u);
    const ProbedVideo probed = probeVideo(dir.file("intact.avi"));
    for (const auto& entry : entries) {
        EXPECT_EQ(entry.size(), 15u) << entry.dump();
        EXPECT_EQ(entry["fragments"], 1);
        EXPECT_EQ(entry["extents"], nlohmann::json::array({{entry["start_sector"], entry["sector_count"]}}));
        EXPECT_EQ(entry["unreadable_sectors"], 0);
        EXPECT_EQ(entry["width"], probed.width);
        EXPECT_EQ(entry["height"], probed.height);
        EXPECT_EQ(entry["fps"], probed.framesPerSecond);
        EXPECT_EQ(entry["video_codec"], probed.codecTag);
    }
    EXPECT_EQ(entries[0]["state"], "complete");
    EXPECT_EQ(entries[0]["damaged_at_byte"], nullptr);
    EXPECT_EQ(entries[0]["frames"], probed.packets);
    EXPECT_EQ(entries[0]["duration_s"], 2.0);
    EXPECT_EQ(entries[1]["state"], "unfinalised");
    EXPECT_EQ(entries[1]["sector_count"], static_cast<std::int64_t>((piped.size() + 4) / 512 + 1));
    EXPECT_EQ(entries[1]["frames"], probeVideo(dir.file("pipe.avi")).packets);
    EXPECT_EQ(entries[2]["state"], "damaged");
    const std::int64_t damagedAt = entries[2]["damaged_at_byte"];
    EXPECT_GE(damagedAt, static_cast<std::int64_t>(intact.size() / 2 / 512 * 512));
    EXPECT_LT(entries[2]["frames"].get<std::int64_t>(), probed.packets);
}

TEST_F(VerdictCommand, TableShowsStateAndDuration) {
    const CliResult result = runCli({"scan", image.string()});
    ASSERT_EQ(result.status, 0) << result.err;
    const auto json = nlohmann::json::parse(runCli({"scan", "--json", image.string()}).out);
    const std::int64_t damagedAt = json[2]["damaged_at_byte"];
    const std::int64_t bytes = json[2]["bytes"];
    std::istringstream lines(result.out);
    std::string header;
    std::getline(lines, header);
    EXPECT_THAT(header, ::testing::MatchesRegex("NAME +START SECTOR +SECTORS +BYTES +STATE +DURATION"));
    std::vector<std::string> rows;
    for (std::string row; std::getline(lines, row);) rows.push_back(row);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_THAT(rows[0], ::testing::MatchesRegex(".* complete +0:02"));
    EXPECT_THAT(rows[1], ::testing::MatchesRegex(".* unfinalised +0:02"));
    EXPECT_THAT(rows[2], ::testing::MatchesRegex(".* damaged at " + std::to_string(damagedAt * 100 / bytes) + "% +0:0[01]"));
}

TEST_F(VerdictCommand, RecoverListsEachSavedFilesStateAndCompleteOnlySavesOnlyCompleteOnes) {
    const auto entries = nlohmann::json::parse(runCli({"scan", "--json", image.string()}).out);
    const std::string complete = entries[0]["name"];
    const std::string unfinalised = entries[1]["name"];
    const std::string damaged = entries[2]["name"];

    const fs::path all = dir.file("all");
    const CliResult every = runCli({"recover", image.string(), "-o", all.string()});
    ASSERT_EQ(every.status, 0) << every.err;
    EXPECT_THAT(every.out, HasSubstr("saved " + complete + "  " + std::to_string(entries[0]["bytes"].get<std::int64_t>()) +
                                     " bytes  complete\n"));
    EXPECT_THAT(every.out, HasSubstr("saved " + unfinalised + "  " +
                                     std::to_string(entries[1]["bytes"].get<std::int64_t>()) + " bytes  unfinalised\n"));
    EXPECT_THAT(every.out, HasSubstr("saved " + damaged));
    EXPECT_THAT(every.out, HasSubstr(" bytes  damaged at "));

    const fs::path onlyComplete = dir.file("complete");
    const CliResult some = runCli({"recover", image.string(), "-o", onlyComplete.string(), "--complete-only"});
    ASSERT_EQ(some.status, 0) << some.err;
    EXPECT_EQ(filesIn(onlyComplete), (std::set<std::string>{complete}));
    EXPECT_THAT(some.out, HasSubstr("skipped " + unfinalised + "  unfinalised\n"));
    EXPECT_THAT(some.out, HasSubstr("skipped " + damaged + "  damaged at "));
    EXPECT_THAT(some.out, HasSubstr("saved 1 of 1 file into"));
    EXPECT_EQ(readWholeFile(onlyComplete / complete), sectorsOf(image, 100, entries[0]["sector_count"]));

    // With --only, the names given that are complete.
    const fs::path named = dir.file("named");
    const CliResult both = runCli({"recover", image.string(), "-o", named.string(), "--complete-only", "--only",
                                   unfinalised, "--only", complete});
    ASSERT_EQ(both.status, 0) << both.err;
    EXPECT_EQ(filesIn(named), (std::set<std::string>{complete}));
    EXPECT_THAT(both.out, ::testing::Not(HasSubstr("skipped " + damaged)));
}

TEST_F(VerdictCommand, StatsTellTheBytesReadPerByteOfTheSource) {
    const CliResult result = runCli({"scan", "--stats", image.string()});
    ASSERT_EQ(result.status, 0) << result.err;
    // Every file lies inside the one chunk the scan reads: the volume is read once, and only
    // a walk that looks past the piece of the chunk in hand reads ahead on its own, at most
    // 8 KiB and then 32 KiB before it has the rest of the chunk read for the scan as well.
    const std::string prefix = "read ";
    const std::size_t at = result.err.find(prefix);
    ASSERT_NE(at, std::string::npos) << result.err;
    const std::int64_t readBytes = std::stoll(result.err.substr(at + prefix.size()));
    EXPECT_GE(readBytes, 4194304);
    EXPECT_LE(readBytes, 4194304 + 3 * (8192 + 32768));
    EXPECT_THAT(result.err, HasSubstr(" bytes from " + image.string() + " of 4194304 bytes: 1.0"));
}

}  // namespace
}  // namespace vantrel::testing
