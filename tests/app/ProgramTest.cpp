// The built program itself: what a user or a script sees, including the real Ctrl-C path.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "AppFixtures.h"
#include "CliHarness.h"
#include "TempDir.h"

namespace vantrel::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

TEST(Program, ScansAnImageAndPrintsJson) {
    TempDir dir;
    const fs::path image = dir.file("card.img");
    makeThreeAviImage(image);
    const CliResult result = runProgram({"scan", image.string(), "--json"});
    ASSERT_EQ(result.status, 0) << result.err;
    const auto entries = nlohmann::json::parse(result.out);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[1], nlohmann::json::parse(R"({"name": "10000001-(1MB).AVI", "start_sector": 2048,
                                                    "sector_count": 2149, "bytes": 1100288, "state": "damaged",
                                                    "damaged_at_byte": 0, "frames": 0, "width": null,
                                                    "height": null, "fps": null, "video_codec": null,
                                                    "duration_s": null, "fragments": 1,
                                                    "extents": [[2048, 2149]], "unreadable_sectors": 0})"));
    // Standard error is no terminal here: no progress line, only the summary.
    EXPECT_EQ(result.err.find('\r'), std::string::npos);
}

TEST(Program, RecoversIntoAFolder) {
    TempDir dir;
    const fs::path image = dir.file("card.img");
    const std::vector<PlantedFile> planted = makeThreeAviImage(image);
    const fs::path output = dir.file("out");
    const CliResult result = runProgram({"recover", image.string(), "-o", output.string(), "--only", "10000002-(3KB).AVI"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(readWholeFile(output / "10000002-(3KB).AVI"), sectorsOf(image, 7000, 6));
}

TEST(Program, UsageErrorsExitWithTwo) {
    const CliResult result = runProgram({"scan"});
    EXPECT_EQ(result.status, 2);
    EXPECT_THAT(result.err, HasSubstr("SOURCE"));
}

// SIGINT is already pending when the program starts: it must be seen as Ctrl-C (a stop with
// what was found so far), not kill the program and not be lost.
TEST(Program, CtrlCStopsTheScanCleanly) {
    TempDir dir;
    const fs::path image = dir.file("card.img");
    makeThreeAviImage(image);
    const CliResult result = runProgram({"scan", image.string(), "--json"}, true);
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_THAT(result.err, HasSubstr("interrupted"));
    const auto entries = nlohmann::json::parse(result.out);
    EXPECT_LT(entries.size(), 3u);
}

// SIGINT is pending when recover starts: the pass stops at its first look, which comes while
// the first hit is walked, before anything is listed. Nothing is saved, and no partial file is
// left behind.
TEST(Program, CtrlCAtTheStartSavesNothingAndLeavesNothingBehind) {
    TempDir dir;
    const fs::path image = dir.file("card.img");
    makeThreeAviImage(image);
    const fs::path output = dir.file("out");
    const CliResult result = runProgram({"recover", image.string(), "-o", output.string()}, true);
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_THAT(result.err, HasSubstr("interrupted"));
    EXPECT_TRUE(!fs::exists(output) || fs::is_empty(output));
}

}  // namespace
}  // namespace vantrel::testing
