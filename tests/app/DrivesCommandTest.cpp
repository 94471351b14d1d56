#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "CliHarness.h"
#include "DiskImage.h"
#include "TempDir.h"
#include "platform/DeviceTable.h"
#include "platform/DriveAccess.h"

namespace vantrel::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using nlohmann::json;

class DrivesCommand : public ::testing::Test {
protected:
    void SetUp() override { platform::DeviceTable::instance().clear(); }
    void TearDown() override { platform::DeviceTable::instance().clear(); }

    // 8 MiB: partition 1 (NTFS boot sector) at 2048 for 4096 sectors, partition 2 at 6144
    // for 8192 sectors.
    fs::path twoPartitionImage() {
        const fs::path image = dir.file("disk.img");
        createImage(image, 8u << 20);
        writeMbr(image, 0, {MbrEntry{0x80, 0x07, 2048, 4096}, MbrEntry{0, 0x83, 6144, 8192}, MbrEntry{}, MbrEntry{}});
        writeBytesAt(image, 2048 * 512ull, bootSector(BootSectorKind::ntfs, 4096));
        return image;
    }

    TempDir dir;
};

json letter(const std::string& name, int drive, const fs::path& image, int partition, std::uint64_t firstByte,
            std::uint64_t lengthBytes, std::int64_t totalSectors, const std::string& sizeSource,
            const std::string& fileSystem) {
    return {{"letter", name},
            {"drive", drive},
            {"backing", "image"},
            {"path", image.string()},
            {"description", image.filename().string()},
            {"partition", partition},
            {"first_byte", firstByte},
            {"length_bytes", lengthBytes},
            {"total_sectors", totalSectors},
            {"size_source", sizeSource},
            {"file_system", fileSystem},
            {"access", "readable"},
            {"format", "raw"},
            {"case_number", nullptr},
            {"evidence_number", nullptr},
            {"mapfile", nullptr},
            {"never_read_bytes", 0}};
}

TEST_F(DrivesCommand, ListsEveryLetterOfTheImagesAsJson) {
    const fs::path disk = twoPartitionImage();
    const fs::path plain = dir.file("plain.img");
    createImage(plain, 1u << 20);

    const CliResult result = runCli({"drives", "--no-system", "--json", disk.string(), plain.string()});
    ASSERT_EQ(result.status, 0) << result.err;
    const json expected = json::array({
        letter("C", 0, disk, 1, 1'048'576, 2'097'152, 4096, "volume report", "NTFS"),
        letter("D", 0, disk, 2, 3'145'728, 4'194'304, 8192, "volume report", ""),
        letter("E", 1, plain, 0, 0, 1'048'576, 2048, "volume report", ""),
    });
    EXPECT_EQ(json::parse(result.out), expected);
}

TEST_F(DrivesCommand, ListsTheLettersAsATable) {
    const fs::path disk = twoPartitionImage();
    const CliResult result = runCli({"drives", "--no-system", disk.string()});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out,
              "LETTER  BACKING         PARTITION  FIRST BYTE    BYTES  SECTORS  SIZE FROM      FILE SYSTEM  READABLE\n"
              "C:      image disk.img          1     1048576  2097152     4096  volume report  NTFS         yes\n"
              "D:      image disk.img          2     3145728  4194304     8192  volume report  -            yes\n");
}

// When the volume cannot report its size, the drive selection falls back on the partition
// tables, and the listing says so.
TEST_F(DrivesCommand, SaysWhenTheSizeCameFromThePartitionTables) {
    const fs::path disk = twoPartitionImage();
    auto& table = platform::DeviceTable::instance();
    ASSERT_FALSE(table.attachImage(disk.string()).has_value());
    table.forgetVolumeSize('D');
    const CliResult result = runCli({"drives", "--no-system", "--json"});
    ASSERT_EQ(result.status, 0) << result.err;
    const json letters = json::parse(result.out);
    ASSERT_EQ(letters.size(), 2u);
    EXPECT_EQ(letters[0]["size_source"], "volume report");
    EXPECT_EQ(letters[1]["size_source"], "partition tables");
    EXPECT_EQ(letters[1]["total_sectors"], 8192);
}

TEST_F(DrivesCommand, NamesAnImageThatCannotBeReadAndListsTheOthers) {
    const fs::path disk = twoPartitionImage();
    const fs::path missing = dir.file("missing.img");
    const CliResult result = runCli({"drives", "--no-system", "--json", missing.string(), disk.string(), dir.path().string()});
    EXPECT_EQ(result.status, 3);
    EXPECT_THAT(result.err, HasSubstr(missing.string()));
    EXPECT_THAT(result.err, HasSubstr(dir.path().string()));
    const json letters = json::parse(result.out);
    ASSERT_EQ(letters.size(), 2u);
    EXPECT_EQ(letters[0]["description"], "disk.img");
}

// Root reads any file, so a drive this user may not read is seen as "nobody" in a child. The
// drives were attached here, as root, before the child dropped its rights; the one whose file
// is gone since cannot be read by anyone.
TEST_F(DrivesCommand, SaysWhichDrivesThisUserCannotRead) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to attach a drive that another user cannot read";
    const fs::path open = dir.file("open.img");
    const fs::path closed = dir.file("closed.img");
    const fs::path gone = dir.file("gone.img");
    for (const fs::path& image : {open, closed, gone}) createImage(image, 1u << 20);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(open.c_str(), 0644), 0);
    ASSERT_EQ(::chmod(closed.c_str(), 0600), 0);
    auto& table = platform::DeviceTable::instance();
    for (const fs::path& image : {open, closed, gone}) ASSERT_FALSE(table.attachImage(image.string()).has_value());
    fs::remove(gone);

    const CliResult asRoot = runCli({"drives", "--no-system", "--json"});
    ASSERT_EQ(asRoot.status, 0) << asRoot.err;
    const json rootLetters = json::parse(asRoot.out);
    ASSERT_EQ(rootLetters.size(), 3u);
    EXPECT_EQ(rootLetters[0]["access"], "readable");
    EXPECT_EQ(rootLetters[1]["access"], "readable");
    EXPECT_EQ(rootLetters[2]["access"], "unreadable");

    const CliResult asNobody = runCliInChild({"drives", "--no-system"}, [] { return becomeNobody(); });
    ASSERT_NE(asNobody.status, kChildSetupFailed) << "could not become nobody";
    ASSERT_EQ(asNobody.status, 0) << asNobody.err;
    EXPECT_THAT(asNobody.out, ::testing::MatchesRegex("LETTER .* READABLE\n"
                                                      "C: +image open\\.img .* yes\n"
                                                      "D: +image closed\\.img .* needs root\n"
                                                      "E: +image gone\\.img .* no\n"));
}

TEST(DriveAccess, ARefusalNeedsRightsOnlyForAUserWithoutThem) {
    using platform::DriveAccess;
    EXPECT_EQ(platform::accessAfterFailedOpen(true, false), DriveAccess::needsRights);
    EXPECT_EQ(platform::accessAfterFailedOpen(true, true), DriveAccess::unreadable);
    EXPECT_EQ(platform::accessAfterFailedOpen(false, false), DriveAccess::unreadable);
    EXPECT_EQ(platform::accessAfterFailedOpen(false, true), DriveAccess::unreadable);
}

struct LayoutLetter {
    int partition;
    std::uint64_t firstSector;
    std::int64_t sectors;
};

void expectLetters(const CliResult& result, const std::vector<LayoutLetter>& expected) {
    ASSERT_EQ(result.status, 0) << result.err;
    const json letters = json::parse(result.out);
    ASSERT_EQ(letters.size(), expected.size()) << result.out;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(letters[i]["letter"], std::string(1, static_cast<char>('C' + i)));
        EXPECT_EQ(letters[i]["partition"], expected[i].partition) << i;
        EXPECT_EQ(letters[i]["first_byte"], expected[i].firstSector * 512) << i;
        EXPECT_EQ(letters[i]["length_bytes"], static_cast<std::uint64_t>(expected[i].sectors) * 512) << i;
        EXPECT_EQ(letters[i]["total_sectors"], expected[i].sectors) << i;
    }
}

// Partition 1 at sector 63, an extended partition right after it holding two logical ones,
// each 63 sectors after its boot record.
const std::vector<LayoutLetter> k63SectorLayout{{1, 63, 2000}, {5, 2126, 2000}, {6, 4189, 2000}};

TEST_F(DrivesCommand, ListsThe63SectorLayoutWithItsLogicalPartitions) {
    const fs::path image = dir.file("old.img");
    createImage(image, 4u << 20);
    writeMbr(image, 0, {MbrEntry{0, 0x07, 63, 2000}, MbrEntry{0, 0x0F, 2063, 4126}, MbrEntry{}, MbrEntry{}});
    const std::vector<LogicalPartition> logicals{{2063, 63, 2000, 0x07}, {4126, 63, 2000, 0x07}};
    writeEbrChain(image, 2063, 0x05, logicals);
    expectLetters(runCli({"drives", "--no-system", "--json", image.string()}), k63SectorLayout);

    // The partition-table fallback finds the same sizes by its fixed layout rule.
    platform::DeviceTable::instance().clear();
    auto& table = platform::DeviceTable::instance();
    ASSERT_FALSE(table.attachImage(image.string()).has_value());
    for (char c : {'C', 'D', 'E'}) table.forgetVolumeSize(c);
    const json letters = json::parse(runCli({"drives", "--no-system", "--json"}).out);
    ASSERT_EQ(letters.size(), 3u);
    for (const json& l : letters) {
        EXPECT_EQ(l["total_sectors"], 2000) << l;
        EXPECT_EQ(l["size_source"], "partition tables") << l;
    }
}

TEST_F(DrivesCommand, ListsThe63SectorLayoutThatSfdiskWrites) {
    if (std::system("command -v sfdisk >/dev/null 2>&1") != 0) GTEST_SKIP() << "sfdisk is not installed";
    const fs::path image = dir.file("sfdisk.img");
    createImage(image, 4u << 20);
    const std::string script =
        "printf 'label: dos\\nunit: sectors\\nstart=63, size=2000, type=7\\nstart=2063, size=4126, type=f\\n"
        "start=2126, size=2000, type=7\\nstart=4189, size=2000, type=7\\n' | sfdisk -q '" + image.string() + "'";
    ASSERT_EQ(std::system(script.c_str()), 0);
    expectLetters(runCli({"drives", "--no-system", "--json", image.string()}), k63SectorLayout);
}

TEST_F(DrivesCommand, ListsAGptImage) {
    const fs::path image = dir.file("gpt.img");
    createImage(image, 16384 * 512ull);
    const std::vector<GptEntry> entries{{0, kGptBasicDataType, 2048, 6143}, {1, kGptBasicDataType, 6144, 16000}};
    writeGpt(image, 16384, entries);
    expectLetters(runCli({"drives", "--no-system", "--json", image.string()}), {{1, 2048, 4096}, {2, 6144, 9857}});
}

}  // namespace
}  // namespace vantrel::testing
