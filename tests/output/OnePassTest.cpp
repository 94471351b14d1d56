// The one-pass recovery: files written from the chunks the scan reads, checked against the
// image's own sectors and against the reader's count of bytes read.
#include <gtest/gtest.h>

#include <map>

#include "DiskImage.h"
#include "RiffLayout.h"
#include "TempDir.h"
#include "carve/AviCarver.h"
#include "disk/Geometry.h"
#include "disk/VolumeSizer.h"
#include "model/FoundFileList.h"
#include "output/EntryCopier.h"
#include "output/OnePassWriter.h"
#include "output/SinkPassFile.h"
#include "platform/DeviceTable.h"
#include "session/PumpedScanPace.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

std::int64_t sectorsOf(const Bytes& file) { return static_cast<std::int64_t>((file.size() + 4) / kSectorBytes + 1); }

// Two chunks and a bit. Files lie back to back (A, B), across the chunk boundary (C), inside
// another (D inside C's movi list), in the middle of the second chunk (F) and up to the
// volume's last sector (E).
class OnePassTest : public ::testing::Test {
protected:
    static constexpr std::int64_t kVolumeSectors = 2 * kSectorsPerChunk + 500;

    void SetUp() override {
        platform::DeviceTable::instance().clear();
        image = dir.file("volume.img");
        testing::createImage(image, static_cast<std::uint64_t>(kVolumeSectors * kSectorBytes));
        const Bytes a = testing::simpleAvi(40'000);
        const Bytes b = testing::simpleAvi(30'000);
        const Bytes c = testing::simpleAvi(3'000'000);
        const Bytes d = testing::simpleAvi(200'000);
        const Bytes f = testing::simpleAvi(8'000'000);
        const Bytes e = testing::simpleAvi(20'000);
        planted = {{3, a}, {3 + sectorsOf(a), b}, {kSectorsPerChunk - 1000, c}, {kSectorsPerChunk + 500, d},
                   {150'000, f}, {kVolumeSectors - sectorsOf(e), e}};
        for (const auto& [sector, bytes] : planted)
            testing::writeBytesAt(image, static_cast<std::uint64_t>(sector * kSectorBytes), bytes);
        ASSERT_FALSE(platform::DeviceTable::instance().attachImage(image.string()).has_value());
        VolumeSizer(reader).selectDrive(state, "C");
        ASSERT_EQ(state.totalSectors, kVolumeSectors);
        fs::create_directories(outFolder);
    }
    void TearDown() override { platform::DeviceTable::instance().clear(); }

    // A whole scan with the writer listening; every listed entry gets a file named after it.
    ScanTotals scanWithWriter(OnePassWriter::Hooks hooks, const std::function<void()>& dispatch = {}) {
        if (!hooks.create)
            hooks.create = [this](std::int32_t index) {
                return std::make_unique<SinkPassFile>(joinOutputPath(outFolder, list.entryName(index)));
            };
        hooks.ended = [this, userEnded = hooks.ended](const PassFileEnd& end) {
            ends.push_back(end);
            if (userEnded) userEnded(end);
        };
        OnePassWriter writer(std::move(hooks));
        carver.setPassListener(&writer);
        beginScan(state);
        list.clearAll();
        ThrottledPump pump(dispatch, std::chrono::microseconds(0), 1);
        PumpedScanPace pace(pump, state);
        const ScanTotals totals = carver.run(state, list, pace);
        abandoned = writer.abandonOpenFiles();
        bytesWritten = writer.bytesWritten();
        carver.setPassListener(nullptr);
        return totals;
    }

    Bytes sectorsOfImage(std::int32_t index) const {
        return testing::readBytesAt(image, static_cast<std::uint64_t>(list.entryStart(index) * kSectorBytes),
                                    static_cast<std::uint64_t>(list.entryLength(index) * kSectorBytes));
    }
    Bytes savedFile(std::int32_t index) const {
        const fs::path path = joinOutputPath(outFolder, list.entryName(index));
        return fs::exists(path) ? testing::readBytesAt(path, 0, fs::file_size(path)) : Bytes{};
    }
    std::vector<std::string> folderNames() const {
        std::vector<std::string> names;
        for (const auto& item : fs::directory_iterator(outFolder)) names.push_back(item.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    testing::TempDir dir;
    fs::path image;
    fs::path outFolder = dir.file("out");
    std::vector<std::pair<std::int64_t, Bytes>> planted;
    SectorReader reader;
    AviCarver carver{reader};
    ScanState state;
    FoundFileList list{state};
    std::vector<PassFileEnd> ends;
    std::vector<std::int32_t> abandoned;
    std::int64_t bytesWritten = 0;
    std::int64_t scanReadBytes = 0;
};

TEST_F(OnePassTest, SavesEveryFileExactlyAndReadsEachByteOnce) {
    // What the scan alone reads: the volume once, and the few blocks its walks look ahead at.
    {
        SectorReader alone;
        AviCarver scanOnly(alone);
        ScanState aloneState = state;
        FoundFileList aloneList(aloneState);
        ThrottledPump pump({});
        PumpedScanPace pace(pump, aloneState);
        beginScan(aloneState);
        scanOnly.run(aloneState, aloneList, pace);
        scanReadBytes = alone.bytesReadTotal();
    }
    const std::int64_t volumeBytes = kVolumeSectors * kSectorBytes;

    const ScanTotals totals = scanWithWriter({});
    EXPECT_TRUE(totals.volumeOpened);
    ASSERT_EQ(list.entryCount(), static_cast<std::int32_t>(planted.size()));
    for (std::size_t i = 0; i < planted.size(); ++i) {
        SCOPED_TRACE(i);
        const auto index = static_cast<std::int32_t>(i);
        EXPECT_EQ(list.entryStart(index), planted[i].first);
        const Bytes saved = savedFile(index);
        EXPECT_EQ(static_cast<std::int64_t>(saved.size()), list.entryLength(index) * kSectorBytes);
        EXPECT_TRUE(saved == sectorsOfImage(index));
    }
    // The last file ends in the volume's last sector; the one across the boundary holds the nested one.
    EXPECT_EQ(list.entryStart(5) + list.entryLength(5), kVolumeSectors);
    EXPECT_LT(list.entryStart(2), kSectorsPerChunk);
    EXPECT_GT(list.entryStart(2) + list.entryLength(2), list.entryStart(3) + list.entryLength(3));
    ASSERT_EQ(ends.size(), planted.size());
    for (const PassFileEnd& end : ends) EXPECT_EQ(end.kind, PassFileEnd::Kind::saved);
    EXPECT_TRUE(abandoned.empty());

    std::int64_t entryBytes = 0;
    for (std::int32_t i = 0; i < list.entryCount(); ++i) entryBytes += list.entryLength(i) * kSectorBytes;
    EXPECT_EQ(bytesWritten, entryBytes);
    // The files cost no read of their own: the pass reads what the scan alone reads, which
    // is every byte of the volume once and the walks' look-ahead blocks.
    EXPECT_EQ(reader.bytesReadTotal(), scanReadBytes);
    EXPECT_GE(reader.bytesReadTotal(), volumeBytes);
    EXPECT_LE(reader.bytesReadTotal() - volumeBytes, 64 * 1024 * list.entryCount());

    // Reading the files back entry by entry, as the window's save does, would read them again.
    SectorReader again;
    for (std::int32_t i = 0; i < list.entryCount(); ++i) {
        FileSink sink(dir.file("again-" + std::to_string(i)));
        copyEntrySectors(again, "C", list.entryStart(i), list.entryLength(i), sink);
        sink.close();
    }
    EXPECT_EQ(again.bytesReadTotal(), entryBytes);
}

TEST_F(OnePassTest, UnreadableSectorsAreCountedOncePerFileThatHoldsThem) {
    // Sectors inside the nested file (and so inside the one around it), and inside A alone.
    platform::DeviceTable::instance().markUnreadable(0, (kSectorsPerChunk + 510) * kSectorBytes, 3 * kSectorBytes);
    platform::DeviceTable::instance().markUnreadable(0, 10 * kSectorBytes, kSectorBytes);
    const ScanTotals totals = scanWithWriter({});
    EXPECT_EQ(totals.unreadableSectors, 4);
    ASSERT_EQ(list.entryCount(), 6);
    std::map<std::int32_t, PassFileEnd> byEntry;
    for (const PassFileEnd& end : ends) byEntry[end.entryIndex] = end;
    const std::vector<std::pair<std::int64_t, std::int64_t>> want{{1, 10}, {0, -1}, {3, kSectorsPerChunk + 510},
                                                                  {3, kSectorsPerChunk + 510}, {0, -1}, {0, -1}};
    for (std::int32_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(byEntry[i].kind, PassFileEnd::Kind::saved);
        EXPECT_EQ(byEntry[i].unreadableSectors, want[static_cast<std::size_t>(i)].first);
        EXPECT_EQ(byEntry[i].firstUnreadableSector, want[static_cast<std::size_t>(i)].second);
        Bytes expected = sectorsOfImage(i);
        const std::int64_t start = list.entryStart(i);
        for (const std::int64_t lost : {std::int64_t{10}, kSectorsPerChunk + 510, kSectorsPerChunk + 511, kSectorsPerChunk + 512}) {
            if (lost < start || lost >= start + list.entryLength(i)) continue;
            std::fill_n(expected.begin() + (lost - start) * kSectorBytes, kSectorBytes, 0);
        }
        EXPECT_TRUE(savedFile(i) == expected);
    }
}

struct StopCase {
    const char* name;
    std::int32_t stopOnceListed;  // the stop comes at the first look in the second chunk after this many are listed
    std::int32_t listed;
    std::int32_t saved;  // the first ones listed
};

class OnePassStop : public OnePassTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(OnePassStop, KeepsTheFilesAlreadyWholeAndRemovesTheOpenOnes) {
    // A stop right after the first chunk: A and B are whole, C (across the boundary) is open.
    // A stop once F is listed (sector 150,000): C and D, which end before it, are whole too;
    // F is open.
    scanWithWriter({}, [&] {
        if (state.currentSector == kSectorsPerChunk && list.entryCount() >= GetParam().stopOnceListed)
            requestStop(state);
    });
    ASSERT_EQ(list.entryCount(), GetParam().listed);
    EXPECT_EQ(abandoned, std::vector<std::int32_t>{GetParam().listed - 1});
    std::vector<std::string> want;
    for (std::int32_t i = 0; i < GetParam().saved; ++i) {
        want.push_back(list.entryName(i));
        EXPECT_TRUE(savedFile(i) == sectorsOfImage(i));
    }
    std::sort(want.begin(), want.end());
    EXPECT_EQ(folderNames(), want);  // nothing else: no open file left behind, under any name
}

INSTANTIATE_TEST_SUITE_P(Stops, OnePassStop,
                         ::testing::Values(StopCase{"AfterTheFirstChunk", 3, 3, 2},
                                           StopCase{"InTheSecondChunk", 5, 5, 4}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(OnePassTest, FilesLeftOutOrFailedAreRemovedAndNeverLeftUnderTheirName) {
    // A file system that takes only so many bytes per file, as a full disk would.
    struct LimitedFile final : PassFile {
        LimitedFile(std::vector<Bytes>* store, std::int64_t limit) : store(store), limit(limit) { store->emplace_back(); }
        bool created() const override { return true; }
        bool write(std::span<const std::uint8_t> bytes) override {
            if (static_cast<std::int64_t>(mine().size() + bytes.size()) > limit) return false;
            mine().insert(mine().end(), bytes.begin(), bytes.end());
            return true;
        }
        bool finish() override { return finished = true; }
        void discard() override { mine().clear(); discarded = true; }
        bool truncate(std::int64_t byteCount) override {
            mine().resize(static_cast<std::size_t>(byteCount));
            return true;
        }
        void rename(const std::string&) override {}
        std::string error() const override { return "No space left on device"; }
        std::string savedName() const override { return "limited"; }
        Bytes& mine() { return store->back(); }
        std::vector<Bytes>* store;
        std::int64_t limit;
        bool finished = false;
        bool discarded = false;
    };
    std::vector<Bytes> store;
    OnePassWriter::Hooks hooks;
    hooks.create = [&](std::int32_t index) -> std::unique_ptr<PassFile> {
        if (index == 1) return nullptr;  // not asked for
        return std::make_unique<LimitedFile>(&store, 1'000'000);
    };
    hooks.keep = [](std::int32_t index) { return index != 5; };
    scanWithWriter(hooks);
    ASSERT_EQ(list.entryCount(), 6);
    std::map<std::int32_t, PassFileEnd::Kind> kinds;
    for (const PassFileEnd& end : ends) kinds[end.entryIndex] = end.kind;
    EXPECT_EQ(kinds.size(), 5u);
    EXPECT_EQ(kinds[0], PassFileEnd::Kind::saved);
    EXPECT_EQ(kinds[2], PassFileEnd::Kind::writeFailed);  // 3 MB does not fit
    EXPECT_EQ(kinds[3], PassFileEnd::Kind::saved);
    EXPECT_EQ(kinds[4], PassFileEnd::Kind::writeFailed);
    EXPECT_EQ(kinds[5], PassFileEnd::Kind::leftOut);
    for (const PassFileEnd& end : ends) {
        if (end.kind == PassFileEnd::Kind::writeFailed) {
            EXPECT_EQ(end.error, "No space left on device");
            EXPECT_TRUE(end.partialRemoved);
        }
    }
}

}  // namespace
}  // namespace vantrel
