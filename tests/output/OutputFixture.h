#pragma once
// A volume image of patterned sectors attached as C:, a found-file list over it and an
// output folder, for the save, preview and sample tests.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <vector>

#include "RiffLayout.h"
#include "TempDir.h"
#include "disk/Geometry.h"
#include "disk/ScanState.h"
#include "disk/SectorReader.h"
#include "model/FoundFileList.h"
#include "platform/DeviceTable.h"

namespace vantrel {

class OutputTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::DeviceTable::instance().clear();
        state.nextFileNumber = kFirstFileNumber;
    }
    void TearDown() override { platform::DeviceTable::instance().clear(); }

    void makeVolume(std::int64_t sectors, std::int64_t patternedSectors) {
        image = dir.file("volume.img");
        testing::makeSparseFile(image, static_cast<std::uint64_t>(sectors * kSectorBytes));
        content = testing::patternBytes(static_cast<std::size_t>(patternedSectors * kSectorBytes), 3);
        testing::writeAt(image, 0, content);
        ASSERT_FALSE(platform::DeviceTable::instance().attachImage(image.string()).has_value());
        outFolder = dir.path() / "out";
        std::filesystem::create_directory(outFolder);
    }
    std::vector<std::uint8_t> volumeBytes(std::int64_t sector, std::int64_t count) const {
        std::vector<std::uint8_t> out(static_cast<std::size_t>(count * kSectorBytes), 0);
        for (std::size_t i = 0; i < out.size(); ++i) {
            const auto at = static_cast<std::size_t>(sector * kSectorBytes) + i;
            if (at < content.size()) out[i] = content[at];
        }
        return out;
    }

    testing::TempDir dir;
    std::filesystem::path image, outFolder;
    std::vector<std::uint8_t> content;
    SectorReader reader;
    ScanState state;
    FoundFileList list{state};
};

}  // namespace vantrel
