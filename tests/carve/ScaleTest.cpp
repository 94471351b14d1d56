// Volumes past 2 TiB: sector numbers beyond 2^32 are found, named, saved and shown exactly as
// in a small image. The image is sparse, and the scan starts at the last chunks so the test
// reads a few hundred megabytes, not terabytes.
#include <gtest/gtest.h>

#include "RiffLayout.h"
#include "TempDir.h"
#include "carve/AviCarver.h"
#include "disk/Geometry.h"
#include "disk/VolumeSizer.h"
#include "model/FoundFileList.h"
#include "model/ProgressArithmetic.h"
#include "output/EntryCopier.h"
#include "platform/DeviceTable.h"
#include "session/PumpedScanPace.h"
#include "text/PercentText.h"

namespace vantrel {
namespace {

TEST(Scale, FileBeyondSectorTwoToTheThirtySecondIsFoundAndSavedWhole) {
    platform::DeviceTable::instance().clear();
    testing::TempDir dir;
    const auto image = dir.file("huge.img");
    const std::int64_t totalSectors = (std::int64_t{1} << 32) + 300'000;
    const std::int64_t start = (std::int64_t{1} << 32) + 1234;
    const auto file = testing::simpleAvi(3'000'000);
    try {
        testing::makeSparseFile(image, static_cast<std::uint64_t>(totalSectors * kSectorBytes));
    } catch (const std::exception&) {
        GTEST_SKIP() << "the file system here cannot hold a sparse file of 2 TiB";
    }
    testing::writeAt(image, static_cast<std::uint64_t>(start * kSectorBytes), file);
    ASSERT_FALSE(platform::DeviceTable::instance().attachImage(image.string()).has_value());

    SectorReader reader;
    ScanState state;
    ASSERT_EQ(VolumeSizer(reader).selectDrive(state, "C"), SizeSource::volumeReport);
    ASSERT_EQ(state.totalSectors, totalSectors);

    FoundFileList list(state);
    AviCarver carver(reader);
    beginScan(state);
    state.currentSector = (start / kSectorsPerChunk - 1) * kSectorsPerChunk;
    EXPECT_EQ(percentText(scanProgress(state.currentSector, state.totalSectors).percent), "99.99%");
    ThrottledPump pump({});
    PumpedScanPace pace(pump, state);
    const ScanTotals totals = carver.run(state, list, pace);

    EXPECT_TRUE(totals.volumeOpened);
    ASSERT_EQ(list.entryCount(), 1);
    const std::int64_t sectors = static_cast<std::int64_t>((file.size() + 4) / kSectorBytes + 1);
    EXPECT_EQ(list.entryStart(0), start);
    EXPECT_EQ(list.entryLength(0), sectors);
    EXPECT_EQ(list.entryName(0), "10000000-(2MB).AVI");
    EXPECT_EQ(list.positionStore().lineAt(0), "4294968530");
    const ProgressShare end = scanProgress(state.currentSector, state.totalSectors);
    // The last chunk passes the end by under 0.005 % of this volume, which rounds to 100.
    EXPECT_EQ(end.barPosition, 100);
    EXPECT_FALSE(end.done);
    EXPECT_EQ(percentText(end.percent), "100%");

    const auto saved = dir.file("saved.avi");
    ASSERT_TRUE(copyEntryToFile(reader, "C", list.entryStart(0), list.entryLength(0), saved).ok());
    const auto bytes = testing::readWholeFile(saved);
    ASSERT_EQ(bytes.size(), static_cast<std::size_t>(sectors * kSectorBytes));
    EXPECT_TRUE(std::equal(file.begin(), file.end(), bytes.begin()));
    platform::DeviceTable::instance().clear();
}

}  // namespace
}  // namespace vantrel
