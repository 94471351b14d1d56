#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "AppFixtures.h"
#include "CliHarness.h"
#include "DiskImage.h"
#include "RiffLayout.h"
#include "TempDir.h"
#include "platform/DeviceTable.h"

namespace vantrel::testing {
namespace {

using ::testing::HasSubstr;

class ScanCommand : public ::testing::Test {
protected:
    void SetUp() override { platform::DeviceTable::instance().clear(); }
    void TearDown() override { platform::DeviceTable::instance().clear(); }
    TempDir dir;
};

// The hand-made layouts hold no "movi" list: each is damaged at its first byte, with no video
// facts.
const char* const kThreeAviTable =
    "NAME                 START SECTOR  SECTORS    BYTES  STATE          DURATION\n"
    "10000000-(20KB).AVI            64       40    20480  damaged at 0%         -\n"
    "10000001-(1MB).AVI           2048     2149  1100288  damaged at 0%         -\n"
    "10000002-(3KB).AVI           7000        6     3072  damaged at 0%         -\n";

// The JSON object of an entry whose layout holds no movi list.
nlohmann::json entryWithoutMovi(const std::string& name, std::int64_t startSector, std::int64_t sectorCount) {
    return {{"name", name},          {"start_sector", startSector}, {"sector_count", sectorCount},
            {"bytes", sectorCount * 512}, {"state", "damaged"},     {"damaged_at_byte", 0},
            {"frames", 0},           {"width", nullptr},            {"height", nullptr},
            {"fps", nullptr},        {"video_codec", nullptr},      {"duration_s", nullptr},
            {"fragments", 1},        {"extents", {{startSector, sectorCount}}},
            {"unreadable_sectors", 0}};
}

TEST_F(ScanCommand, ListsTheAcceptedFilesOfAnImageAsATable) {
    const auto image = dir.file("card.img");
    makeThreeAviImage(image);
    const CliResult result = runCli({"scan", image.string()});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, kThreeAviTable);
    EXPECT_THAT(result.err, HasSubstr("3 AVI files found"));
}

TEST_F(ScanCommand, ListsTheSameAsJson) {
    const auto image = dir.file("card.img");
    makeThreeAviImage(image);
    const CliResult result = runCli({"scan", "--json", image.string()});
    ASSERT_EQ(result.status, 0) << result.err;
    const nlohmann::json expected = {entryWithoutMovi("10000000-(20KB).AVI", 64, 40),
                                     entryWithoutMovi("10000001-(1MB).AVI", 2048, 2149),
                                     entryWithoutMovi("10000002-(3KB).AVI", 7000, 6)};
    EXPECT_EQ(nlohmann::json::parse(result.out), expected);
}

TEST_F(ScanCommand, FindsNothingInAnImageWithoutAvi) {
    const auto image = dir.file("blank.img");
    makeImageWith(image, 1u << 20, {});
    const CliResult result = runCli({"scan", "--json", image.string()});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(nlohmann::json::parse(result.out), nlohmann::json::array());
    EXPECT_THAT(result.err, HasSubstr("no AVI files found"));
}

// The total of a path is its length in sectors rounded up: a file that ends within the last,
// partial sector is still measured to the image's end, never past it.
TEST_F(ScanCommand, ScansAnImageWhoseLengthIsNotAWholeNumberOfSectors) {
    const auto image = dir.file("odd.img");
    makeImageWith(image, 96 * 512, {{96, simpleAvi(3'000)}});
    // The image ends inside the file's last chunk, 52,052 bytes: 101 whole sectors and part of
    // one more. Rounded down, the total would cut the entry to 5 sectors, too few to be listed.
    std::filesystem::resize_file(image, 96 * 512 + 2'900);
    const CliResult result = runCli({"scan", "--json", image.string()});
    ASSERT_EQ(result.status, 0) << result.err;
    const auto entries = nlohmann::json::parse(result.out);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]["start_sector"], 96);
    EXPECT_EQ(entries[0]["sector_count"], 6);  // sectors 96 to 101, the last one partial
}

// An image whose length is not a whole number of sectors: its partial last sector counts as
// one for drives, for the scan by letter and by path alike, and for the saved file, whose
// bytes past the image are zeros; --stats tells how many lie past the end.
TEST_F(ScanCommand, APartialLastSectorCountsAsOneEverywhere) {
    const auto image = dir.file("cut.img");
    const std::vector<std::uint8_t> clip = simpleAvi(20'001);
    ASSERT_NE(clip.size() % 512, 0u);
    makeImageWith(image, 800 * 512, {{700, clip}});
    const std::uint64_t lengthBytes = 700 * 512 + clip.size();
    std::filesystem::resize_file(image, lengthBytes);
    const std::int64_t sectors = static_cast<std::int64_t>((lengthBytes + 511) / 512);
    const std::int64_t pastEnd = sectors * 512 - static_cast<std::int64_t>(lengthBytes);

    const CliResult drives = runCli({"drives", "--no-system", "--json", image.string()});
    ASSERT_EQ(drives.status, 0) << drives.err;
    EXPECT_EQ(nlohmann::json::parse(drives.out)[0]["total_sectors"], sectors);
    platform::DeviceTable::instance().clear();
    const CliResult byPath = runCli({"scan", "--json", "--stats", image.string()});
    platform::DeviceTable::instance().clear();
    const CliResult byLetter = runCli({"scan", "--json", "--no-system", "--image", image.string(), "C:"});
    ASSERT_EQ(byPath.status, 0) << byPath.err;
    ASSERT_EQ(byLetter.status, 0) << byLetter.err;
    EXPECT_EQ(nlohmann::json::parse(byPath.out), nlohmann::json::parse(byLetter.out));
    const auto entries = nlohmann::json::parse(byPath.out);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]["start_sector"], 700);
    EXPECT_EQ(entries[0]["sector_count"], sectors - 700);
    EXPECT_THAT(byPath.err, HasSubstr("\"bytes_past_end\":" + std::to_string(pastEnd)));

    platform::DeviceTable::instance().clear();
    const auto saved = dir.file("saved");
    const CliResult recover = runCli({"recover", "--stats", "--no-system", "--image", image.string(), "C:", "-o",
                                      saved.string()});
    ASSERT_EQ(recover.status, 0) << recover.err;
    EXPECT_THAT(recover.err, HasSubstr("the last sector of C: is partial: " + std::to_string(pastEnd) +
                                       " of its 512 bytes lie past the end and read as zeros"));
    const auto name = entries[0]["name"].get<std::string>();
    std::vector<std::uint8_t> expected = clip;
    expected.resize(static_cast<std::size_t>((sectors - 700) * 512), 0);
    EXPECT_EQ(readWholeFile(saved / name), expected);
}

// An AVI file scanned as if it were a volume: its header lies in sector 0, the boot area, which
// is never listed. It was skipped without a word; now the user is told, and --stats counts it.
TEST_F(ScanCommand, AnAviHeaderInTheBootAreaIsToldNotListed) {
    const auto clip = dir.file("clip.avi");
    writeWholeFile(clip, simpleAvi(40'000));
    const CliResult table = runCli({"scan", "--stats", clip.string()});
    EXPECT_EQ(table.status, 0) << table.err;
    EXPECT_THAT(table.err, HasSubstr("vantrel: an AVI header at sector 0 lies in the boot area and is not listed\n"));
    EXPECT_THAT(table.err, HasSubstr("no AVI files found"));
    EXPECT_THAT(table.err, HasSubstr("AVI headers in the boot area (sectors 0 to 2), not listed: 1 (sector 0)\n"));

    platform::DeviceTable::instance().clear();
    const CliResult json = runCli({"scan", "--json", "--stats", clip.string()});
    EXPECT_EQ(nlohmann::json::parse(json.out).size(), 0u);
    EXPECT_THAT(json.err, HasSubstr("\"boot_area_headers\":[0]"));

    // The three-AVI image holds a whole AVI at sector 1: told, and the others listed as before.
    platform::DeviceTable::instance().clear();
    const auto image = dir.file("card.img");
    makeThreeAviImage(image);
    const CliResult three = runCli({"scan", image.string()});
    EXPECT_THAT(three.err, HasSubstr("an AVI header at sector 1 lies in the boot area and is not listed"));
    EXPECT_THAT(three.err, HasSubstr("3 AVI files found"));
}

// "C" with a file named C in the current folder could be the drive or the file: refused,
// both spellings named, for scan and recover alike; each spelling then does what it says.
TEST_F(ScanCommand, ABareLetterThatIsAlsoAPathHereIsRefused) {
    const auto image = dir.file("C");
    makeThreeAviImage(image);
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    const CliResult scan = runCli({"scan", "C", "--no-system", "--image", "C"});
    const CliResult recover = runCli({"recover", "C", "-o", "saved", "--no-system", "--image", "C"});
    const CliResult asPath = runCli({"scan", "./C"});
    const CliResult asDrive = runCli({"scan", "C:", "--no-system", "--image", "C"});
    std::filesystem::current_path(before);
    for (const CliResult* refused : {&scan, &recover}) {
        EXPECT_EQ(refused->status, 2) << refused->err;
        EXPECT_THAT(refused->err, HasSubstr("C names both the drive C: and the path ./C in the current folder"));
        EXPECT_EQ(refused->out, "");
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("saved")));
    EXPECT_EQ(asPath.status, 0) << asPath.err;
    EXPECT_THAT(asPath.err, HasSubstr("scanned ./C: 3 AVI files found"));
    EXPECT_EQ(asDrive.status, 0) << asDrive.err;
    EXPECT_THAT(asDrive.err, HasSubstr("scanned C: 3 AVI files found"));
}

// A letter names a partition of an image attached with --image; sectors count from the
// partition's start.
TEST_F(ScanCommand, ScansAPartitionOfAnImageByItsLetter) {
    const auto image = dir.file("disk.img");
    createImage(image, 8u << 20);
    writeMbr(image, 0, {MbrEntry{0, 0x07, 2048, 4096}, MbrEntry{0, 0x83, 6144, 8192}, MbrEntry{}, MbrEntry{}});
    writeBytesAt(image, (6144 + 100) * 512ull, simpleAvi(20'000));
    writeBytesAt(image, (2048 + 500) * 512ull, simpleAvi(3'000));

    const CliResult second = runCli({"scan", "--no-system", "--json", "--image", image.string(), "D:"});
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(nlohmann::json::parse(second.out), nlohmann::json::array({entryWithoutMovi("10000000-(20KB).AVI", 100, 40)}));

    platform::DeviceTable::instance().clear();
    const CliResult first = runCli({"scan", "--no-system", "--json", "--image", image.string(), "c"});
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(nlohmann::json::parse(first.out), nlohmann::json::array({entryWithoutMovi("10000000-(3KB).AVI", 500, 6)}));
}

struct SourceErrorCase {
    const char* what;
    int status;
    const char* message;
};

class ScanSourceError : public ScanCommand, public ::testing::WithParamInterface<SourceErrorCase> {};

TEST_P(ScanSourceError, SaysWhatIsWrongWithTheSource) {
    const std::string what = GetParam().what;
    std::vector<std::string> arguments{"scan", "--no-system"};
    if (what == "missing") {
        arguments.push_back(dir.file("nothing-here.img").string());
    } else if (what == "folder") {
        arguments.push_back(dir.path().string());
    } else if (what == "fifo") {
        ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0600), 0);
        arguments.push_back(dir.file("pipe").string());
    } else if (what == "empty") {
        createImage(dir.file("empty.img"), 0);
        arguments.push_back(dir.file("empty.img").string());
    } else if (what == "no such letter") {
        arguments.push_back("Q:");
    } else if (what == "bad image with a letter") {
        arguments.insert(arguments.end(), {"--image", dir.file("gone.img").string(), "C:"});
    } else if (what == "image with a path") {
        makeImageWith(dir.file("a.img"), 4096, {});
        arguments.insert(arguments.end(), {"--image", dir.file("a.img").string(), dir.file("a.img").string()});
    }
    const CliResult result = runCli(arguments);
    EXPECT_EQ(result.status, GetParam().status);
    EXPECT_THAT(result.err, HasSubstr(GetParam().message));
    EXPECT_EQ(result.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScanSourceError,
    ::testing::Values(SourceErrorCase{"missing", 3, "nothing-here.img: no such file or device"},
                      SourceErrorCase{"folder", 3, "is a folder"},
                      SourceErrorCase{"fifo", 3, "pipe is neither an image file nor a block device"},
                      SourceErrorCase{"empty", 3, "empty.img"},
                      SourceErrorCase{"no such letter", 3, "there is no drive Q:"},
                      SourceErrorCase{"bad image with a letter", 3, "gone.img"},
                      SourceErrorCase{"image with a path", 2, "--image is only used with a drive letter"}),
    [](const auto& info) {
        std::string name = info.param.what;
        for (char& c : name)
            if (c == ' ') c = '_';
        return name;
    });

// Root reads any file, so the refusal is seen as the user "nobody" in a child process.
TEST_F(ScanCommand, TellsThatRootIsNeededWhenTheSourceCannotBeOpened) {
    const auto image = dir.file("private.img");
    makeThreeAviImage(image);
    ASSERT_EQ(::chmod(image.c_str(), 0600), 0);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const auto dropPrivileges = [] { return ::geteuid() != 0 || becomeNobody(); };
    if (::geteuid() != 0 && ::access(image.c_str(), R_OK) == 0) GTEST_SKIP() << "this user can read a 0600 file";
    const CliResult result = runCliInChild({"scan", image.string()}, dropPrivileges);
    ASSERT_NE(result.status, kChildSetupFailed) << "could not become nobody";
    EXPECT_EQ(result.status, 3);
    EXPECT_THAT(result.err, HasSubstr("private.img: permission denied"));
    EXPECT_THAT(result.err, HasSubstr("needs root"));
    EXPECT_EQ(result.out, "");
}

TEST_F(ScanCommand, CountsUnreadableSectorsAndStillListsTheRest) {
    const auto image = dir.file("worn.img");
    makeThreeAviImage(image);
    auto& table = platform::DeviceTable::instance();
    ASSERT_FALSE(table.attachWholeImage(image.string()).has_value());
    // Sectors 5000 to 5007 fail: between the second and the third file.
    table.markUnreadable(0, 5000 * 512ull, 8 * 512);

    const CliResult result = runCli({"scan", "--no-system", "C:"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, kThreeAviTable);
    EXPECT_THAT(result.err, HasSubstr("8 sectors of C: could not be read (the first is sector 5000)"));
}

// Ctrl-C seen at the first look: the scan ends early, says so, and lists only what it had
// found by then, which cannot include the file at sector 7000.
TEST_F(ScanCommand, StopsOnInterruptAndListsWhatWasFoundSoFar) {
    const auto image = dir.file("card.img");
    makeThreeAviImage(image);
    int looks = 0;
    const CliResult result = runCli({"scan", "--json", image.string()}, [&] { return ++looks > 0; });
    EXPECT_EQ(result.status, 1);
    EXPECT_GT(looks, 0);
    const auto entries = nlohmann::json::parse(result.out);
    EXPECT_LT(entries.size(), 3u);
    for (const auto& entry : entries) EXPECT_LT(entry["start_sector"].get<int>(), 7000);
    // The position moves a chunk at a time, but a file found proves the scan got past its
    // start: "after 0 sectors" beside a listed file would be false.
    const int reached = entries.empty() ? 0 : entries.back()["start_sector"].get<int>() + 1;
    EXPECT_THAT(result.err, HasSubstr("interrupted after " + std::to_string(reached) + " of 8192 sectors"));
}

TEST_F(ScanCommand, ScanningTwiceInOneProcessGivesTheSameList) {
    const auto image = dir.file("card.img");
    makeThreeAviImage(image);
    const CliResult first = runCli({"scan", image.string()});
    const CliResult second = runCli({"scan", image.string()});
    EXPECT_EQ(first.out, kThreeAviTable);
    EXPECT_EQ(second.out, kThreeAviTable);
}

}  // namespace
}  // namespace vantrel::testing
