// vantrel recover --playable: beside the files as found, a playable copy in DIR/playable of
// each one that needs it, and none of the files already complete.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "AppFixtures.h"
#include "CliHarness.h"
#include "EncodedClip.h"
#include "TempDir.h"
#include "platform/DeviceTable.h"
#include "playable/PlayableCopy.h"

namespace vantrel::testing {
namespace {

namespace fs = std::filesystem;

// Runs recover over one image that holds three encoded clips and checks which of them get a copy
// in the playable folder. SetUp plants a complete clip, an unfinalised one and a cut one at rising
// sectors, and the tests rely on that order when they pick scan entries by index. A scan supplies
// the names that recover will use, so no test spells out a file name. All tests skip when ffmpeg
// is absent.
class RecoverPlayable : public ::testing::Test {
protected:
    void SetUp() override {
        if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
        // The table is one instance for the whole process, so devices left by an earlier test must
        // go first.
        platform::DeviceTable::instance().clear();
        const std::vector<std::uint8_t> complete = encodeClip(dir_.file("complete.avi"), 2, false);
        const std::vector<std::uint8_t> unfinalised = encodeClip(dir_.file("unfinalised.avi"), 3, true);
        std::vector<std::uint8_t> cut = encodeClip(dir_.file("cut.avi"), 2, false);
        cut.resize(cut.size() * 2 / 3);  // a power loss: zeros where the rest never came
        makeImageWith(image_, 8u << 20, {{100, complete}, {3000, unfinalised}, {9000, cut}});
    }

    std::vector<std::string> namesIn(const fs::path& folder) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
        // Directory iteration has no set order, so the names are sorted before they are compared
        // with a list.
        std::sort(names.begin(), names.end());
        return names;
    }

    TempDir dir_;
    // Members are initialised in the order declared, so dir_ must stay above the paths made from
    // it.
    fs::path image_ = dir_.file("card.img");
    fs::path output_ = dir_.file("out");
};

TEST_F(RecoverPlayable, CopiesTheFilesThatNeedItAndTellsWhatWasFixed) {
    const CliResult scan = runCli({"scan", "--json", image_.string()});
    const auto entries = nlohmann::json::parse(scan.out);
    ASSERT_EQ(entries.size(), 3u) << scan.out;
    const std::string complete = entries[0]["name"];
    const std::string unfinalised = entries[1]["name"];
    const std::string cut = entries[2]["name"];

    const CliResult result = runCli({"recover", image_.string(), "-o", output_.string(), "--playable"});
    ASSERT_EQ(result.status, 0) << result.err;
    // The expected list must itself be sorted. It is, because the names are numbered in the order
    // the files are found.
    EXPECT_EQ(namesIn(output_ / "playable"), (std::vector<std::string>{unfinalised, cut}));
    EXPECT_THAT(result.out, ::testing::HasSubstr("playable playable/" + unfinalised + "  30 frames  "));
    EXPECT_THAT(result.out, ::testing::HasSubstr("no index (idx1)"));
    EXPECT_THAT(result.out, ::testing::HasSubstr("made 2 playable copies"));
    EXPECT_THAT(result.out, ::testing::HasSubstr("1 file complete and consistent needed none"));

    for (const std::string& name : {unfinalised, cut}) {
        SCOPED_TRACE(name);
        // The file as found stays as it was saved; its copy needs nothing more and plays.
        EXPECT_EQ(readWholeFile(output_ / name).size(), static_cast<std::size_t>(entries[name == cut ? 2 : 1]["bytes"]));
        playable::FileByteSource copy(output_ / "playable" / name);
        EXPECT_FALSE(playable::PlayableCopy::read(copy).needsCopy());
        EXPECT_GT(probeVideo(output_ / "playable" / name).packets, 0);
    }
    // Three seconds give 30 frames, ten a second. The cut clip has no such fixed count, so the
    // loop asks only for more than zero.
    EXPECT_EQ(probeVideo(output_ / "playable" / unfinalised).packets, 30);
}

TEST_F(RecoverPlayable, WithoutTheOptionNoCopyIsMade) {
    ASSERT_EQ(runCli({"recover", image_.string(), "-o", output_.string()}).status, 0);
    EXPECT_FALSE(fs::exists(output_ / "playable"));
}

TEST_F(RecoverPlayable, NeverWritesThroughALinkNorOverAFileThere) {
    const fs::path elsewhere = dir_.file("elsewhere");
    fs::create_directories(elsewhere);
    fs::create_directories(output_);
    // The link sits exactly where recover would make its own folder, so following it would fill
    // elsewhere.
    fs::create_directory_symlink(elsewhere, output_ / "playable");
    const CliResult linked = runCli({"recover", image_.string(), "-o", output_.string(), "--playable"});
    EXPECT_EQ(linked.status, 1);
    EXPECT_THAT(linked.err, ::testing::HasSubstr("not followed"));
    EXPECT_TRUE(fs::is_empty(elsewhere));

    const fs::path second = dir_.file("second");
    fs::create_directories(second / "playable");
    const CliResult scan = runCli({"scan", "--json", image_.string()});
    const std::string unfinalised = nlohmann::json::parse(scan.out)[1]["name"];
    // This takes the very name the copy would get, with bytes that are easy to recognise
    // afterwards.
    writeWholeFile(second / "playable" / unfinalised, std::vector<std::uint8_t>{7, 7, 7});
    const CliResult result = runCli({"recover", image_.string(), "-o", second.string(), "--playable"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(readWholeFile(second / "playable" / unfinalised), (std::vector<std::uint8_t>{7, 7, 7}));
    EXPECT_THAT(result.err, ::testing::HasSubstr("was saved as playable/"));
    // Three files: the one planted here and the two copies, one of them under another name.
    EXPECT_EQ(namesIn(second / "playable").size(), 3u);
}

}  // namespace
}  // namespace vantrel::testing
