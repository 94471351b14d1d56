// Scanning and recovering a rescue copy with its map: the sectors the copy never read count as
// unreadable, and the files that hold them say so.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "AppFixtures.h"
#include "CliHarness.h"
#include "DiskImage.h"
#include "EncodedClip.h"
#include "GuiLauncherStandIn.h"
#include "LoopMount.h"
#include "RecordingImage.h"
#include "TempDir.h"
#include "platform/DeviceTable.h"

namespace vantrel::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr std::uint64_t kImageBytes = 6u << 20;  // 12,288 sectors

// Three recordings of 2, 3 and 4 seconds, about 170 to 330 sectors each.
const std::vector<RecordingPlan> kPlans = {{100, 2}, {3000, 3}, {7000, 4}};

void writeText(const fs::path& path, const std::string& text) {
    writeWholeFile(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

class RescueMapCommand : public ::testing::Test {
protected:
    void SetUp() override {
        platform::DeviceTable::instance().clear();
        if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
        image = dir.file("rescued.img");
        planted = makeRecordingImage(image, kImageBytes, kPlans, dir.path());
    }
    void TearDown() override { platform::DeviceTable::instance().clear(); }

    // A map that leaves 24 sectors of the first recording never read (from its 41st sector
    // on, '-'), 8 of the second ('/', from its 101st), and 16 sectors of filler before the
    // third ('*'); the rest finished. Decimal and hexadecimal mixed, as hand-edited maps are.
    fs::path threeHoleMap() {
        const fs::path map = dir.file("rescued.map");
        writeText(map,
                  "# Mapfile. Made by the test\n"
                  "# current_pos  current_status  current_pass\n"
                  "0x00000000     +               1\n"
                  "#      pos        size  status\n"
                  "0x00000000  0x00011800  +\n"       // to sector 140
                  "71680       12288       -\n"       // sectors 140 to 163
                  "0x00014800  0x0016F000  +\n"       // to sector 3100
                  "1587200     0x1000      /\n"       // sectors 3100 to 3107
                  "0x00184800  0x001E4000  +\n"       // to sector 6980
                  "3573760     8192        *\n"       // sectors 6980 to 6995
                  "0x0036A800  0x00295800  +\n");     // to the end
        return map;
    }

    TempDir dir;
    fs::path image;
    std::vector<PlantedRecording> planted;
};

TEST_F(RescueMapCommand, FilesHoldingNeverReadSectorsAreDamagedThere) {
    // Without the map every recording is whole: zeros in a recording are no chunk header.
    const CliResult plain = runCli({"scan", "--json", image.string()});
    ASSERT_EQ(plain.status, 0) << plain.err;
    for (const auto& entry : nlohmann::json::parse(plain.out)) EXPECT_EQ(entry["state"], "complete") << entry;

    const CliResult result = runCli({"scan", "--json", image.string(), "--mapfile", threeHoleMap().string()});
    EXPECT_EQ(result.status, 1) << result.err;
    const auto entries = nlohmann::json::parse(result.out);
    ASSERT_EQ(entries.size(), 3u) << result.out;
    EXPECT_EQ(entries[0]["state"], "damaged");
    EXPECT_EQ(entries[0]["damaged_at_byte"], 40 * 512);
    EXPECT_EQ(entries[0]["unreadable_sectors"], 24);
    EXPECT_EQ(entries[1]["state"], "damaged");
    EXPECT_EQ(entries[1]["damaged_at_byte"], 100 * 512);
    EXPECT_EQ(entries[1]["unreadable_sectors"], 8);
    // The sectors before the third file hold no part of it.
    EXPECT_EQ(entries[2]["state"], "complete");
    EXPECT_EQ(entries[2]["unreadable_sectors"], 0);
    EXPECT_EQ(entries[2]["damaged_at_byte"], nullptr);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(entries[i]["start_sector"], kPlans[i].startSector);
    EXPECT_THAT(result.err, HasSubstr("48 sectors of " + image.string() + " could not be read (the first is sector 140)"));
}

TEST_F(RescueMapCommand, TheTableSaysHowManySectorsAndWhere) {
    const CliResult result = runCli({"scan", image.string(), "--mapfile", threeHoleMap().string()});
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_THAT(result.out, HasSubstr("damaged: 24 sectors never read, from byte 20,480"));
    EXPECT_THAT(result.out, HasSubstr("damaged: 8 sectors never read, from byte 51,200"));
    EXPECT_THAT(result.out, HasSubstr("complete"));
}

TEST_F(RescueMapCommand, RecoverSavesTheDamagedFilesAsDamagedAndCompleteOnlyLeavesThemOut) {
    const fs::path map = threeHoleMap();
    const fs::path all = dir.file("all");
    const CliResult recover = runCli({"recover", "--mapfile", map.string(), image.string(), "-o", all.string()});
    EXPECT_EQ(recover.status, 1) << recover.err;
    EXPECT_THAT(recover.out, HasSubstr("damaged: 24 sectors never read, from byte 20,480"));
    EXPECT_THAT(recover.out, HasSubstr("saved 3 of 3 files"));
    EXPECT_THAT(recover.err, HasSubstr("was saved with 24 of its"));
    EXPECT_THAT(recover.err, HasSubstr("was saved with 8 of its"));
    EXPECT_EQ(filesIn(all).size(), 3u);

    const fs::path whole = dir.file("whole");
    const CliResult completeOnly =
        runCli({"recover", image.string(), "--mapfile", map.string(), "-o", whole.string(), "--complete-only"});
    EXPECT_THAT(completeOnly.out, HasSubstr("saved 1 of 1 file"));
    ASSERT_EQ(filesIn(whole).size(), 1u);
    const fs::path saved = whole / *filesIn(whole).begin();
    const std::vector<std::uint8_t> bytes = readWholeFile(saved);
    ASSERT_GE(bytes.size(), planted[2].bytes.size());
    EXPECT_TRUE(std::equal(planted[2].bytes.begin(), planted[2].bytes.end(), bytes.begin()));
}

struct BrokenMapfile {
    const char* what;
    const char* text;
    const char* said;
};

class RescueMapRefused : public RescueMapCommand, public ::testing::WithParamInterface<BrokenMapfile> {};

// Nothing is scanned on a guess: scan, recover and drives all stop at a map that does not
// fit, with exit status 3 and the line named.
TEST_P(RescueMapRefused, BeforeAnythingIsRead) {
    const fs::path map = dir.file("broken.map");
    writeText(map, GetParam().text);
    const fs::path output = dir.file("saved");
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"scan", image.string(), "--mapfile", map.string()},
          std::vector<std::string>{"recover", image.string(), "--mapfile", map.string(), "-o", output.string()},
          std::vector<std::string>{"drives", "--no-system", image.string(), "--mapfile", map.string()}}) {
        platform::DeviceTable::instance().clear();
        const CliResult result = runCli(arguments);
        EXPECT_EQ(result.status, 3) << arguments.front() << ": " << result.err;
        EXPECT_THAT(result.err, HasSubstr(GetParam().said)) << arguments.front();
        EXPECT_THAT(result.err, HasSubstr(map.string())) << arguments.front();
        EXPECT_THAT(result.out, Not(HasSubstr("AVI"))) << arguments.front();
    }
    EXPECT_FALSE(fs::exists(output));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RescueMapRefused,
    ::testing::Values(BrokenMapfile{"BadLine", "0 + 1\n0 0x300000 +\n0x300000 0x300000 done\n", "line 3: \""},
                      BrokenMapfile{"RangePastTheImage", "0 + 1\n0 0x300000 +\n0x300000 0x400000 +\n",
                                    "line 3: the block from byte 3145728 to 7340031 reaches past the image's end"},
                      BrokenMapfile{"OverlappingRanges", "0 + 1\n0 0x300000 +\n0x200000 0x400000 -\n",
                                    "line 3: the block begins at byte 2097152, inside the one before"},
                      BrokenMapfile{"CoversLessThanTheImage", "0 + 1\n0 0x300000 +\n0x300000 0x100000 -\n",
                                    "line 3: the last block ends at byte 4194304, short of the image's 6291456 bytes"}),
    [](const ::testing::TestParamInfo<BrokenMapfile>& info) { return std::string(info.param.what); });

// The image of a card whose last sectors failed, copied by GNU ddrescue itself from a loop
// device over a file whose tail was cut (reads there fail with EIO): the copy ends where the
// reading did, and its map tells the card's true size.
TEST_F(RescueMapCommand, ACopyMadeByDdrescueOfACardWithAFailingTail) {
    if (::geteuid() != 0) GTEST_SKIP() << "loop devices need root";
    if (runTool({"ddrescue", "--version"}) != 0) GTEST_SKIP() << "GNU ddrescue is not installed";
    const fs::path card = dir.file("card.img");
    fs::copy_file(image, card);
    LoopDevice loop;
    if (auto refused = loop.attach(card, {}, true)) GTEST_SKIP() << *refused;
    // The card fails from the third recording's 101st sector on.
    constexpr std::int64_t kFailingFrom = 7100;
    fs::resize_file(card, kFailingFrom * 512);

    const fs::path copy = dir.file("copy.img");
    const fs::path map = dir.file("copy.map");
    std::string log;
    ASSERT_EQ(runTool({"ddrescue", "-d", "-r1", loop.path(), copy.string(), map.string()}, &log), 0) << log;
    loop.detach();
    ASSERT_EQ(fs::file_size(copy), static_cast<std::uintmax_t>(kFailingFrom * 512));

    const CliResult result = runCli({"scan", "--json", copy.string(), "--mapfile", map.string()});
    EXPECT_EQ(result.status, 1) << result.err;
    const auto entries = nlohmann::json::parse(result.out);
    ASSERT_EQ(entries.size(), 3u) << result.out;
    EXPECT_EQ(entries[0]["state"], "complete");
    EXPECT_EQ(entries[1]["state"], "complete");
    EXPECT_EQ(entries[2]["state"], "damaged");
    EXPECT_EQ(entries[2]["damaged_at_byte"], 100 * 512);
    EXPECT_EQ(entries[2]["unreadable_sectors"], entries[2]["sector_count"].get<std::int64_t>() - 100);
    EXPECT_THAT(result.err, HasSubstr(std::to_string(12288 - kFailingFrom) + " sectors of " + copy.string() +
                                      " could not be read (the first is sector 7100)"));

    const fs::path output = dir.file("saved");
    const CliResult recover = runCli({"recover", copy.string(), "--mapfile", map.string(), "-o", output.string()});
    EXPECT_EQ(recover.status, 1) << recover.err;
    EXPECT_THAT(recover.out, HasSubstr("damaged: "));
    EXPECT_THAT(recover.out, HasSubstr("sectors never read, from byte 51,200"));
}

// Each --mapfile goes with the image named before it; with one image, anywhere.
TEST(MapfileOption, GoesWithTheImageNamedBeforeIt) {
    platform::DeviceTable::instance().clear();
    TempDir dir;
    const fs::path first = dir.file("first.img");
    const fs::path second = dir.file("second.img");
    createImage(first, 1u << 20);
    createImage(second, 2u << 20);
    const fs::path map = dir.file("second.map");
    writeText(map, "0 + 1\n0 0x100000 +\n0x100000 0x400 -\n0x100400 0xFFC00 +\n");

    const CliResult drives = runCli({"drives", "--json", "--no-system", first.string(), second.string(), "--mapfile",
                                     map.string()});
    ASSERT_EQ(drives.status, 0) << drives.err;
    const auto letters = nlohmann::json::parse(drives.out);
    ASSERT_EQ(letters.size(), 2u);
    EXPECT_EQ(letters[0]["mapfile"], nullptr);
    EXPECT_EQ(letters[0]["never_read_bytes"], 0);
    EXPECT_EQ(letters[1]["mapfile"], map.string());
    EXPECT_EQ(letters[1]["never_read_bytes"], 0x400);
    platform::DeviceTable::instance().clear();
    const CliResult table = runCli({"drives", "--no-system", second.string(), "--mapfile", map.string()});
    EXPECT_THAT(table.out, HasSubstr("C: second.img: mapfile " + map.string() + ", 1024 bytes never read"));

    // The map of the second image given after the first: it does not fit that one.
    platform::DeviceTable::instance().clear();
    const CliResult misplaced = runCli({"drives", "--no-system", first.string(), "--mapfile", map.string(),
                                        second.string()});
    EXPECT_EQ(misplaced.status, 3);
    EXPECT_THAT(misplaced.err, HasSubstr("reaches past the image's end"));

    platform::DeviceTable::instance().clear();
    const CliResult before = runCli({"drives", "--mapfile", map.string(), first.string(), second.string()});
    EXPECT_EQ(before.status, 2);
    EXPECT_THAT(before.err, HasSubstr("comes before any image"));
    const CliResult withoutImage = runCli({"scan", "--no-system", "C:", "--mapfile", map.string()});
    EXPECT_EQ(withoutImage.status, 2);
    EXPECT_THAT(withoutImage.err, HasSubstr("--mapfile belongs to an image file"));

    guiRequests() = {};
    const CliResult gui = runCli({"gui", first.string(), second.string(), "--mapfile", map.string()});
    EXPECT_EQ(gui.status, kStandInGuiStatus);
    EXPECT_EQ(guiRequests().images, (std::vector<std::string>{first.string(), second.string()}));
    EXPECT_EQ(guiRequests().mapfiles, (std::vector<std::string>{"", map.string()}));

    // With a drive letter as SOURCE, the map goes with the --image before it.
    platform::DeviceTable::instance().clear();
    const CliResult letter = runCli({"scan", "--no-system", "--image", first.string(), "--image", second.string(),
                                     "--mapfile", map.string(), "D:"});
    EXPECT_EQ(letter.status, 1) << letter.err;
    EXPECT_THAT(letter.err, HasSubstr("2 sectors of D: could not be read (the first is sector 2048)"));
    platform::DeviceTable::instance().clear();
}

}  // namespace
}  // namespace vantrel::testing
