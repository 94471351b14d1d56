// vantrel repair: says what it would fix, writes the copy as a new file, and never writes over
// its input or a file that exists.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include "CliHarness.h"
#include "EncodedClip.h"
#include "TempDir.h"

namespace vantrel::testing {
namespace {

namespace fs = std::filesystem;

// Runs repair on a complete and an unfinalised clip, first as a report and then with -o to write a
// copy. The tests pin down the exit statuses: 0 when nothing needs fixing or the copy was written,
// 1 when a report finds something to fix or the input is no AVI, 2 for a refused output and 3 for
// an input that cannot be read. Around the runs they compare file contents and look for stray
// files.
class RepairCommand : public ::testing::Test {
protected:
    void SetUp() override {
        if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
        encodeClip(complete_, 2, false);
        encodeClip(unfinalised_, 2, true);
    }
    TempDir dir_;
    fs::path complete_ = dir_.file("complete.avi");
    fs::path unfinalised_ = dir_.file("unfinalised.avi");
};

TEST_F(RepairCommand, AloneSaysWhatItWouldFixAndExitsOneOnlyWhenSomethingNeedsFixing) {
    const CliResult clean = runCli({"repair", complete_.string()});
    EXPECT_EQ(clean.status, 0) << clean.err;
    EXPECT_THAT(clean.out, ::testing::HasSubstr("nothing to fix"));

    const CliResult broken = runCli({"repair", unfinalised_.string()});
    EXPECT_EQ(broken.status, 1) << broken.err;
    EXPECT_THAT(broken.out, ::testing::HasSubstr("would fix"));
    EXPECT_THAT(broken.out, ::testing::HasSubstr("no index (idx1)"));
    EXPECT_THAT(broken.out, ::testing::HasSubstr("stream 0 length 1073741824: now 20"));
    // Only the two clips from SetUp may be there, so a leftover temporary file would fail this
    // too.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 2) << "nothing written";
}

TEST_F(RepairCommand, WritesACopyThatNeedsNothingMore) {
    const fs::path fixed = dir_.file("fixed.avi");
    const std::vector<std::uint8_t> before = readWholeFile(unfinalised_);
    const CliResult result = runCli({"repair", unfinalised_.string(), "-o", fixed.string()});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(result.out, ::testing::HasSubstr("written: " + fixed.string()));
    EXPECT_EQ(readWholeFile(unfinalised_), before);
    EXPECT_EQ(probeVideo(fixed).packets, 20);
    // The copy goes back in as input: status 0 without -o means that repair finds nothing left to
    // fix.
    EXPECT_EQ(runCli({"repair", fixed.string()}).status, 0);

    // A complete file gets no copy.
    const fs::path none = dir_.file("none.avi");
    // Status 0 with -o therefore does not prove that an output file exists.
    const CliResult clean = runCli({"repair", complete_.string(), "-o", none.string()});
    EXPECT_EQ(clean.status, 0);
    EXPECT_FALSE(fs::exists(none));
}

TEST_F(RepairCommand, RefusesToWriteOverItsInputOrAnExistingFile) {
    const std::vector<std::uint8_t> before = readWholeFile(unfinalised_);
    const fs::path existing = dir_.file("existing.avi");
    writeWholeFile(existing, std::vector<std::uint8_t>{1, 2, 3});
    const fs::path link = dir_.file("link.avi");
    // Both links reach the input under another name, which a comparison of path strings would
    // miss.
    fs::create_symlink(unfinalised_, link);
    const fs::path hardLink = dir_.file("hard.avi");
    fs::create_hard_link(unfinalised_, hardLink);
    const fs::path dangling = dir_.file("dangling.avi");
    // An existence check that follows links reports this path as absent, yet opening it for
    // writing could create nowhere.avi.
    fs::create_symlink(dir_.file("nowhere.avi"), dangling);
    for (const fs::path& output : {unfinalised_, link, hardLink, existing, dangling, dir_.path()}) {
        const CliResult result = runCli({"repair", unfinalised_.string(), "-o", output.string()});
        EXPECT_EQ(result.status, 2) << output;
        EXPECT_FALSE(result.err.empty());
    }
    // Compared after all six attempts, so damage done by any one of them shows here.
    EXPECT_EQ(readWholeFile(unfinalised_), before);
    EXPECT_EQ(readWholeFile(existing), (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_FALSE(fs::exists(dir_.file("nowhere.avi")));
}

TEST_F(RepairCommand, ReportsWhatCannotBeRead) {
    EXPECT_EQ(runCli({"repair", dir_.file("missing.avi").string()}).status, 3);
    EXPECT_EQ(runCli({"repair", dir_.path().string()}).status, 3);
    const fs::path garbage = dir_.file("garbage.avi");
    // This file can be read but does not start with a RIFF header, hence status 1 and not 3.
    writeWholeFile(garbage, std::vector<std::uint8_t>(5000, 0x42));
    const CliResult result = runCli({"repair", garbage.string(), "-o", dir_.file("out.avi").string()});
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(result.err, ::testing::HasSubstr("not an AVI file"));
    EXPECT_FALSE(fs::exists(dir_.file("out.avi")));
}

}  // namespace
}  // namespace vantrel::testing
