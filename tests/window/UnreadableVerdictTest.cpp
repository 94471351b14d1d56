// The status panel tells of a file's sectors that could not be read: a recording whose chunks
// are whole but whose rescue copy never read one of its sectors is damaged there.

#include <gtest/gtest.h>

#include "EncodedClip.h"
#include "HandlersFixture.h"
#include "RecordingImage.h"
#include "disk/Geometry.h"
#include "platform/DeviceTable.h"
#include "window/VerdictText.h"

namespace vantrel::window::testing {
namespace {

TEST_F(HandlersTest, AFileWithSectorsNeverReadShowsAsDamagedWhereTheyBegin) {
    if (!vantrel::testing::haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    platform::DeviceTable& table = platform::DeviceTable::instance();
    table.clear();
    const std::filesystem::path copy = dir.file("copy.img");
    constexpr std::uint64_t kImageBytes = 2u << 20;
    const auto planted = vantrel::testing::makeRecordingImage(copy, kImageBytes, {{100, 2}, {2000, 2}}, dir.path());
    // One sector inside a frame's data of the first recording was never read: its chunk headers
    // are all there, so its chunks alone look whole.
    std::uint64_t holeSector = 0;
    for (const auto& chunk : vantrel::testing::moviChunksOf(planted[0].bytes)) {
        const std::uint64_t dataFirst = 100 * 512 + chunk.headerByte + 8;
        const std::uint64_t sector = (dataFirst + 511) / 512;
        if ((sector + 1) * 512 <= dataFirst + chunk.sizeBytes) {
            holeSector = sector;
            break;
        }
    }
    ASSERT_GT(holeSector, 100u);
    const std::string text = "0 + 1\n0 " + std::to_string(holeSector * 512) + " +\n" + std::to_string(holeSector * 512) +
                             " 512 -\n" + std::to_string((holeSector + 1) * 512) + " " +
                             std::to_string(kImageBytes - (holeSector + 1) * 512) + " +\n";
    const std::filesystem::path map = dir.file("copy.map");
    vantrel::testing::writeWholeFile(map, std::vector<std::uint8_t>(text.begin(), text.end()));
    ASSERT_EQ(table.attachImage(copy.string(), map.string()), std::nullopt);
    openWindow();
    scanToEnd();
    ASSERT_EQ(handlers->foundFiles().entryCount(), 2);

    handlers->chooseEntry(0);
    EntryVerdict verdict = handlers->foundFiles().entryVerdict(0);
    ASSERT_EQ(verdict.state, EntryState::complete) << "its chunks alone look whole";
    const std::int64_t bytes = handlers->foundFiles().entryLength(0) * kSectorBytes;
    EXPECT_NE(face.verdictSummary, verdictSummary(verdict, bytes));
    verdict.state = EntryState::damaged;
    verdict.damagedAtByte = static_cast<std::int64_t>(holeSector - 100) * 512;
    EXPECT_EQ(face.verdictSummary, verdictSummary(verdict, bytes));

    handlers->chooseEntry(1);
    EXPECT_EQ(handlers->foundFiles().entryVerdict(1).state, EntryState::complete);
    EXPECT_EQ(face.verdictSummary,
              verdictSummary(handlers->foundFiles().entryVerdict(1), handlers->foundFiles().entryLength(1) * kSectorBytes));
}

}  // namespace
}  // namespace vantrel::window::testing
