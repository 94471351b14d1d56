#include "AppFixtures.h"

#include "DiskImage.h"
#include "RiffLayout.h"
#include "platform/DeviceTable.h"

namespace vantrel::testing {

void makeImageWith(const std::filesystem::path& image, std::uint64_t totalBytes, const std::vector<PlantedFile>& files) {
    createImage(image, totalBytes);
    writeBytesAt(image, 0, patternBytes(static_cast<std::size_t>(totalBytes), 7));
    for (const PlantedFile& file : files)
        writeBytesAt(image, static_cast<std::uint64_t>(file.startSector) * kImageSectorBytes, file.bytes);
}

std::vector<PlantedFile> makeThreeAviImage(const std::filesystem::path& image) {
    const std::vector<PlantedFile> listed{{64, simpleAvi(20'000)}, {2048, simpleAvi(1'100'000)}, {7000, simpleAvi(3'000)}};
    std::vector<PlantedFile> all = listed;
    all.push_back({1, simpleAvi(4'000)});
    all.push_back({6000, RiffLayout().chunk("LIST", 4'000).chunk("abcd", 64).bytes()});
    makeImageWith(image, 4u << 20, all);
    return listed;
}

std::vector<std::uint8_t> sectorsOf(const std::filesystem::path& image, std::int64_t startSector, std::int64_t sectorCount) {
    return readBytesAt(image, static_cast<std::uint64_t>(startSector) * kImageSectorBytes,
                       static_cast<std::uint64_t>(sectorCount) * kImageSectorBytes);
}

std::set<std::string> filesIn(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

void ThreeAviImageTest::SetUp() {
    platform::DeviceTable::instance().clear();
    image = dir.file("card.img");
    planted = makeThreeAviImage(image);
    output = dir.file("saved");
}

void ThreeAviImageTest::TearDown() { platform::DeviceTable::instance().clear(); }

bool beingWritten(const std::filesystem::path& folder, const std::string& name) {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
        const std::string found = entry.path().filename().string();
        if (found.starts_with(name + ".") && found.ends_with(".partial")) return true;
    }
    return false;
}

}  // namespace vantrel::testing
