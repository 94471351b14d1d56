#pragma once
// Images with AVI layouts planted at chosen sectors, for the command-line tests.

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TempDir.h"

namespace vantrel::testing {

struct PlantedFile {
    std::int64_t startSector = 0;
    std::vector<std::uint8_t> bytes;
};

// A 4 MiB image (8,192 sectors) of filler that holds no "R", with three AVIs that a scan
// accepts and two RIFF headers it must not list:
//   sector 1     a whole AVI, but in sectors 0 to 2
//   sector 64    simpleAvi(20,000)     -> 40 sectors,   10000000-(20KB).AVI
//   sector 2048  simpleAvi(1,100,000)  -> 2,149 sectors, 10000001-(1MB).AVI
//   sector 6000  a header whose walk makes two steps only
//   sector 7000  simpleAvi(3,000)      -> 6 sectors,    10000002-(3KB).AVI
// Returns the three listed files in order.
std::vector<PlantedFile> makeThreeAviImage(const std::filesystem::path& image);

// The names and sector counts the scan gives the three files of makeThreeAviImage.
inline const char* const kThreeAviNames[] = {"10000000-(20KB).AVI", "10000001-(1MB).AVI", "10000002-(3KB).AVI"};
inline constexpr std::int64_t kThreeAviSectorCounts[] = {40, 2149, 6};

// The names of the entries in a folder.
std::set<std::string> filesIn(const std::filesystem::path& folder);

// True while a file of that name is being written into the folder: its temporary file,
// "<name>.<tag>.partial", is there.
bool beingWritten(const std::filesystem::path& folder, const std::string& name);

// A test over the three-AVI image "card.img" in a folder of its own, with "saved" beside it
// as the output folder, and an empty device table before and after.
class ThreeAviImageTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    TempDir dir;
    std::filesystem::path image;
    std::filesystem::path output;
    std::vector<PlantedFile> planted;
};

// An image of totalBytes filler with the files planted at their sectors.
void makeImageWith(const std::filesystem::path& image, std::uint64_t totalBytes, const std::vector<PlantedFile>& files);

// The bytes [startSector * 512, (startSector + sectorCount) * 512) of the file.
std::vector<std::uint8_t> sectorsOf(const std::filesystem::path& image, std::int64_t startSector, std::int64_t sectorCount);

}  // namespace vantrel::testing
