// Which cluster grid the scan used and why, as `--stats` tells it: the boot sector's of a FAT
// volume made by mkfs.vfat with files copied in by mtools, the grid inferred once that boot
// sector is gone, and none for files at irregular starts. Built on Linux only.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "AppFixtures.h"
#include "CliHarness.h"
#include "DiskImage.h"
#include "LoopMount.h"
#include "RiffLayout.h"
#include "TempDir.h"
#include "platform/DeviceTable.h"

namespace vantrel::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

bool have(const std::string& tool) { return runTool({"sh", "-c", "command -v " + tool}) == 0; }

// The stats object: the one line of standard error that is JSON.
nlohmann::json statsOf(const std::string& err) {
    const std::size_t at = err.find("\n{");
    if (at == std::string::npos) return nlohmann::json::parse(err.substr(0, err.find('\n')));
    return nlohmann::json::parse(err.substr(at + 1, err.find('\n', at + 1) - at - 1));
}

class GeometryCommand : public ::testing::Test {
protected:
    void SetUp() override { platform::DeviceTable::instance().clear(); }
    void TearDown() override { platform::DeviceTable::instance().clear(); }

    // A FAT16 volume of 32 KiB clusters holding four AVIs of 1, 4, 2 and 3 clusters, copied in
    // one after another, so their starts differ by odd counts of clusters.
    void makeFatCard() {
        card = dir.file("card.img");
        createImage(card, 160ull << 20);
        ASSERT_EQ(runTool({"mkfs.vfat", "-F", "16", "-s", "64", card.string()}), 0);
        const std::size_t sizes[] = {20'000, 120'000, 60'000, 90'000};
        for (int i = 0; i < 4; ++i) {
            const fs::path file = dir.file("CLIP" + std::to_string(i) + ".AVI");
            makeSparseFile(file, 0);
            writeAt(file, 0, simpleAvi(sizes[i]));
            ASSERT_EQ(runTool({"mcopy", "-i", card.string(), file.string(), "::" + file.filename().string()}), 0);
        }
    }

    TempDir dir;
    fs::path card;
};

TEST_F(GeometryCommand, UsesTheBootSectorThatTheFileStartsAgreeWith) {
    if (!have("mkfs.vfat") || !have("mcopy")) GTEST_SKIP() << "mkfs.vfat or mtools is not installed";
    makeFatCard();
    const CliResult text = runCli({"scan", "--stats", card.string()});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_THAT(text.out, HasSubstr("10000003-"));
    EXPECT_THAT(text.err, HasSubstr("cluster geometry: clusters of 32768 bytes on sectors "));
    EXPECT_THAT(text.err, HasSubstr("(boot_sector): the FAT16 boot sector gives clusters of 32 KiB, and all 4 "
                                    "file starts lie on that grid\n"));

    const CliResult json = runCli({"scan", "--json", "--stats", card.string()});
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(nlohmann::json::parse(json.out).size(), 4u);
    const auto stats = statsOf(json.err);
    const auto& grid = stats["cluster_geometry"];
    EXPECT_EQ(grid["source"], "boot_sector");
    EXPECT_EQ(grid["cluster_bytes"], 32768);
    EXPECT_EQ(grid["file_system"], "FAT16");
    EXPECT_EQ(grid["file_starts"], 4);
    EXPECT_EQ(grid["starts_off_grid"], 0);
    EXPECT_EQ(stats["volume_bytes"], 160ll << 20);
    const auto entries = nlohmann::json::parse(json.out);
    for (const auto& entry : entries)
        EXPECT_EQ((entry["start_sector"].get<std::int64_t>() - grid["grid_offset_sector"].get<std::int64_t>()) % 64, 0);
}

TEST_F(GeometryCommand, InfersTheGridWhenTheBootSectorIsGone) {
    if (!have("mkfs.vfat") || !have("mcopy")) GTEST_SKIP() << "mkfs.vfat or mtools is not installed";
    makeFatCard();
    const std::vector<std::uint8_t> wiped(512, 0);
    writeBytesAt(card, 0, wiped);
    const CliResult json = runCli({"scan", "--json", "--stats", card.string()});
    ASSERT_EQ(json.status, 0) << json.err;
    const auto grid = statsOf(json.err)["cluster_geometry"];
    EXPECT_EQ(grid["source"], "inferred");
    EXPECT_EQ(grid["cluster_bytes"], 32768);
    EXPECT_EQ(grid["file_system"], nullptr);
    EXPECT_THAT(grid["reason"].get<std::string>(), HasSubstr("no boot sector"));
}

TEST_F(GeometryCommand, SaysReassemblyIsSkippedForFilesAtIrregularStarts) {
    std::vector<PlantedFile> files;
    for (const std::int64_t sector : {101, 1234, 2999, 4321, 6007}) files.push_back({sector, simpleAvi(10'000)});
    const fs::path image = dir.file("irregular.img");
    makeImageWith(image, 4u << 20, files);
    const CliResult text = runCli({"scan", "--stats", image.string()});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_THAT(text.err, HasSubstr("cluster geometry: none: no boot sector; the 5 file starts lie on no grid of "
                                    "4 KiB or more; fragmented files are not reassembled\n"));
}

}  // namespace
}  // namespace vantrel::testing
