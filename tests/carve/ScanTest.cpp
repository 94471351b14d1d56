// Whole scans of small images attached to the device table.
#include <gtest/gtest.h>

#include <cstring>

#include "HeaderListBytes.h"
#include "RiffLayout.h"
#include "TempDir.h"
#include "VanishingDrive.h"
#include "carve/AviCarver.h"
#include "disk/Geometry.h"
#include "disk/VolumeSizer.h"
#include "model/FoundFileList.h"
#include "platform/DeviceTable.h"
#include "session/PumpedScanPace.h"

namespace vantrel {
namespace {

using testing::RiffLayout;

struct Planted {
    std::int64_t sector;
    std::vector<std::uint8_t> bytes;
};

class ScanTest : public ::testing::Test {
protected:
    void SetUp() override { platform::DeviceTable::instance().clear(); }
    void TearDown() override { platform::DeviceTable::instance().clear(); }

    // An image without a partition table is one volume, the first letter: C.
    void makeVolume(std::int64_t sectors, const std::vector<Planted>& files) {
        image = dir.file("volume.img");
        testing::makeSparseFile(image, static_cast<std::uint64_t>(sectors * kSectorBytes));
        for (const Planted& file : files)
            testing::writeAt(image, static_cast<std::uint64_t>(file.sector * kSectorBytes), file.bytes);
        ASSERT_FALSE(platform::DeviceTable::instance().attachImage(image.string()).has_value());
        VolumeSizer(reader).selectDrive(state, "C");
        ASSERT_EQ(state.totalSectors, sectors);
    }

    ScanTotals scan(const std::function<void()>& dispatch = {}) {
        beginScan(state);
        list.clearAll();
        ThrottledPump pump(dispatch, std::chrono::microseconds(0), 1);
        PumpedScanPace pace(pump, state);
        return carver.run(state, list, pace);
    }

    testing::TempDir dir;
    std::filesystem::path image;
    SectorReader reader;
    AviCarver carver{reader};
    ScanState state;
    FoundFileList list{state};
};

std::int64_t sectorsOf(const std::vector<std::uint8_t>& file) {
    return static_cast<std::int64_t>((file.size() + 4) / kSectorBytes + 1);
}

TEST_F(ScanTest, ListsAcceptedFilesInOrderAndSkipsTheRest) {
    const auto first = testing::simpleAvi(40'000);
    const auto big = testing::simpleAvi(1'500'000);
    const auto nested = testing::simpleAvi(10'000);
    const auto twoSteps = RiffLayout().chunk("LIST", 4000).chunk("abcd", 4000).bytes();
    const auto tiny = RiffLayout().chunk("LIST", 100).chunk("LIST", 100).bytes();  // 1 sector
    auto offSector = testing::simpleAvi(20'000);
    offSector.insert(offSector.begin(), 100, 0x11);  // header 100 bytes into its sector

    makeVolume(6000, {{0, testing::simpleAvi(20'000)}, {3, first}, {200, twoSteps}, {300, tiny},
                      {400, offSector}, {1000, big}, {1500, nested}});
    const ScanTotals totals = scan();

    EXPECT_TRUE(totals.volumeOpened);
    EXPECT_EQ(totals.unreadableSectors, 0);
    ASSERT_EQ(list.entryCount(), 3);
    EXPECT_EQ(list.entryStart(0), 3);
    EXPECT_EQ(list.entryLength(0), sectorsOf(first));
    EXPECT_EQ(list.entryName(0), "10000000-(" + std::to_string(sectorsOf(first) / 2) + "KB).AVI");
    EXPECT_EQ(list.entryStart(1), 1000);
    EXPECT_EQ(list.entryLength(1), sectorsOf(big));
    EXPECT_EQ(list.entryName(1), "10000001-(1MB).AVI");
    EXPECT_EQ(list.entryStart(2), 1500);  // inside the file at 1000, listed all the same
    EXPECT_EQ(list.entryLength(2), sectorsOf(nested));
    EXPECT_EQ(state.currentSector, kSectorsPerChunk);
}

TEST_F(ScanTest, FileWithContinuationPartAcrossAChunkBoundaryIsOneEntry) {
    const auto file = RiffLayout().chunk("LIST", 5000).chunk("LIST", 3'000'000).chunk("idx1", 4000)
                          .avixPart(2'000'000).bytes();
    const std::int64_t start = kSectorsPerChunk - 3000;  // the AVIX part starts in the next chunk
    makeVolume(kSectorsPerChunk + 8000, {{start, file}});
    scan();
    ASSERT_EQ(list.entryCount(), 1);
    EXPECT_EQ(list.entryStart(0), start);
    EXPECT_EQ(list.entryLength(0), sectorsOf(file));
    EXPECT_GE(list.entryLength(0) * kSectorBytes, static_cast<std::int64_t>(file.size()));
    EXPECT_EQ(state.currentSector, 2 * kSectorsPerChunk);
}

TEST_F(ScanTest, EntryNeverReachesPastTheVolumeEnd) {
    const auto cut = RiffLayout().chunk("LIST", 4000).chunkDeclaring("LIST", 50'000'000, 4000).bytes();
    makeVolume(2000, {{1900, cut}});
    scan();
    ASSERT_EQ(list.entryCount(), 1);
    EXPECT_EQ(list.entryStart(0), 1900);
    EXPECT_EQ(list.entryLength(0), 100);
}

TEST_F(ScanTest, StopFromInsideThePumpKeepsWhatWasFound) {
    makeVolume(3 * kSectorsPerChunk, {{10, testing::simpleAvi(8000)}, {50, testing::simpleAvi(8000)},
                                      {90'000, testing::simpleAvi(8000)}, {150'000, testing::simpleAvi(8000)}});
    // The pump runs before every sector test: the stop arrives at the 1,000th sector of the
    // first chunk, after the first two files and before the other two.
    int dispatches = 0;
    const ScanTotals totals = scan([&] {
        if (++dispatches == 1000) requestStop(state);
    });
    EXPECT_EQ(list.entryCount(), 2);
    EXPECT_EQ(totals.chunksRead, 1);
    EXPECT_EQ(state.currentSector, kStopSentinel + kSectorsPerChunk);
}

// A hit whose walk runs on through the next chunks: its chunks (top-level, or the content of a
// movi list of unwritten size) chain on every 64 sectors, so past the chunk at hand each step
// reads from the volume. A stop asked for while the walk reads there ends the walk at once:
// the hit is not listed, and the scan reads little more.
TEST_F(ScanTest, StopWhileAHitIsWalkedEndsTheWalkAndDoesNotListTheHit) {
    constexpr std::uint32_t kLinkBytes = 64 * 512;
    const auto text = [](std::vector<std::uint8_t>& bytes, const std::string& letters) {
        for (const char c : letters) bytes.push_back(static_cast<std::uint8_t>(c));
    };
    const auto le32 = [](std::vector<std::uint8_t>& bytes, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    };
    // Both headers lead to byte 24 of sector 10 + 64, where the chain of JUNK chunks begins.
    std::vector<std::uint8_t> topLevel;
    text(topLevel, "RIFF");
    le32(topLevel, 504);
    text(topLevel, "AVI JUNK");
    le32(topLevel, kLinkBytes + 4);
    std::vector<std::uint8_t> unwritten;
    text(unwritten, "RIFF");
    le32(unwritten, 504);
    text(unwritten, "AVI LIST");
    le32(unwritten, 0);
    text(unwritten, "moviJUNK");
    le32(unwritten, kLinkBytes - 8);
    struct Case {
        const char* what;
        std::vector<std::uint8_t> header;
    };
    const Case cases[] = {{"top-level chunks", topLevel}, {"the content of a movi list of unwritten size", unwritten}};
    for (const Case& c : cases) {
        const std::int64_t sectors = 3 * kSectorsPerChunk;
        std::vector<Planted> planted{{10, c.header}};
        for (std::int64_t s = 10 + 64; s + 64 < sectors; s += 64) {
            std::vector<std::uint8_t> link(24, 0x11);
            text(link, "JUNK");
            le32(link, kLinkBytes - 8);
            planted.push_back({s, link});
        }
        makeVolume(sectors, planted);
        const std::int64_t bytesBefore = reader.bytesReadTotal();
        const auto bytesRead = [&] { return reader.bytesReadTotal() - bytesBefore; };
        std::int64_t bytesAtStop = -1;
        // The scan itself reads its chunk a piece at a time, far less than this before the
        // hit's walk begins; what is read beyond it is the walk's.
        constexpr std::int64_t kStopAfterBytes = 4 * 1024 * 1024;
        const ScanTotals totals = scan([&] {
            if (!state.stopRequested && bytesRead() > kStopAfterBytes) {
                bytesAtStop = bytesRead();
                requestStop(state);
            }
        });
        EXPECT_EQ(list.entryCount(), 0) << c.what << ": the walk was cut, its hit is not listed";
        EXPECT_EQ(totals.chunksRead, 1) << c.what;
        ASSERT_GE(bytesAtStop, 0) << c.what;
        EXPECT_LE(bytesRead(), kStopAfterBytes + 4 * 1024 * 1024)
            << c.what << ": the walk ended soon after it began to read past the chunk";
        platform::DeviceTable::instance().clear();
    }
}

TEST_F(ScanTest, StopEndsEvenAVolumeLargerThanTheSentinel) {
    makeVolume(1000, {{10, testing::simpleAvi(8000)}});
    state.totalSectors = 2 * kStopSentinel;  // as a very large volume would report
    int chunks = 0;
    const ScanTotals totals = scan([&] {
        if (state.currentSector >= 3 * kSectorsPerChunk) requestStop(state);
        ++chunks;
    });
    EXPECT_TRUE(state.stopRequested);
    EXPECT_LE(totals.chunksRead, 4);
}

TEST_F(ScanTest, TotalOfZeroScansNothing) {
    makeVolume(1000, {{10, testing::simpleAvi(8000)}});
    state.totalSectors = 0;
    const ScanTotals totals = scan();
    EXPECT_EQ(totals.chunksRead, 0);
    EXPECT_EQ(list.entryCount(), 0);
}

TEST_F(ScanTest, ScanningTwiceNumbersFromTheStartAgain) {
    makeVolume(1000, {{10, testing::simpleAvi(8000)}, {100, testing::simpleAvi(8000)}});
    scan();
    scan();
    ASSERT_EQ(list.entryCount(), 2);
    EXPECT_EQ(list.entryName(0).substr(0, 8), "10000000");
    EXPECT_EQ(list.entryName(1).substr(0, 8), "10000001");
}

TEST_F(ScanTest, DriveThatCannotBeOpenedIsReportedNotScanned) {
    makeVolume(1000, {});
    state.driveLetter = "Q";
    const ScanTotals totals = scan();
    EXPECT_FALSE(totals.volumeOpened);
    EXPECT_EQ(totals.chunksRead, 0);
    EXPECT_EQ(list.entryCount(), 0);
}

// The device goes away during the first chunk (the drive table forgets it; the chunk's open
// device still reads, but fails where the walk of the file at sector 99,990 reads on into the
// next chunk). That walk cannot measure its file: the scan ends there, at the hit, rather than
// list a file cut short by the zeros of a device that is gone.
TEST_F(ScanTest, ADeviceGoneWhereAWalkReadsPastTheChunkEndsTheScanAtThatHit) {
    const std::int64_t crossing = kSectorsPerChunk - 10;
    image = dir.file("volume.img");
    testing::makeSparseFile(image, static_cast<std::uint64_t>((kSectorsPerChunk + 30'000) * kSectorBytes));
    for (const Planted& file : std::vector<Planted>{{64, testing::simpleAvi(8000)},
                                                    {crossing, testing::simpleAvi(20'000)},
                                                    {kSectorsPerChunk + 20'000, testing::simpleAvi(8000)}})
        testing::writeAt(image, static_cast<std::uint64_t>(file.sector * kSectorBytes), file.bytes);
    const int drive = testing::attachAtVanishingLetter(image, dir.file("placeholder.img"));
    ASSERT_GE(drive, 0);
    VolumeSizer(reader).selectDrive(state, testing::kVanishingLetter);
    platform::DeviceTable::instance().markUnreadable(drive, kSectorsPerChunk * kSectorBytes, 64 * kSectorBytes);
    const ScanTotals totals = scan([] { platform::DeviceTable::instance().clear(); });
    EXPECT_FALSE(totals.volumeOpened);
    ASSERT_EQ(list.entryCount(), 1);
    EXPECT_EQ(list.entryStart(0), 64);
    EXPECT_EQ(state.currentSector, crossing);
}

TEST_F(ScanTest, UnreadableSectorsAreCountedAndTheRestIsStillFound) {
    makeVolume(4000, {{10, testing::simpleAvi(8000)}, {3000, testing::simpleAvi(8000)}});
    platform::DeviceTable::instance().markUnreadable(0, 1000 * kSectorBytes, 8 * kSectorBytes);
    const ScanTotals totals = scan();
    EXPECT_EQ(totals.unreadableSectors, 8);
    EXPECT_EQ(totals.firstUnreadableSector, 1000);
    EXPECT_EQ(list.entryCount(), 2);
}

// A header in every sector whose JUNK chunk reaches 1,000 sectors on, past the piece the scan
// holds: the walks of the first thousand hits each stride through the whole volume side by
// side. Made one after another, each step of each read its own block, opening the volume
// every time (about 16,000 opens here, 535,000 for 256 MiB); made together, the furthest
// behind first, they ask for blocks in rising order and share the reads ahead.
TEST_F(ScanTest, FactsAreReadFromAHeaderListThatSpansBlocksAndPieces) {
    using testing::Bytes;
    using testing::chunk;
    // The video stream's list lies 20 KB into the header list, blocks past its start, and its
    // header ends its sector: its stream header lies in the next. The second file starts ten
    // sectors before a piece of the scan ends, so that its header list runs on into bytes the
    // scan has not read yet.
    const Bytes headerList =
        testing::list("hdrl", {testing::mainHeader(720, 576), chunk("JUNK", Bytes(20'372, 0x11)),
                               testing::list("strl", {testing::streamHeader("vids", nullptr, 1, 25),
                                                      testing::bitmapFormat("XVID")})});
    const Bytes movi = testing::list("movi", {chunk("00dc", Bytes(3'000, 0x22)), chunk("00dc", Bytes(1'000, 0x33))});
    const auto file = RiffLayout().raw(headerList).raw(movi).chunk("idx1", 32).bytes();
    constexpr std::int64_t kPieceSectors = 512;
    makeVolume(2'000, {{3, file}, {kPieceSectors - 10, file}});
    scan();

    ASSERT_EQ(list.entryCount(), 2);
    for (std::int32_t i = 0; i < 2; ++i) {
        const EntryVerdict verdict = list.entryVerdict(i);
        EXPECT_EQ(verdict.state, EntryState::complete) << "entry " << i;
        EXPECT_EQ(verdict.frames, 2) << "entry " << i;
        EXPECT_EQ(verdict.facts.width, 720) << "entry " << i;
        EXPECT_EQ(verdict.facts.height, 576) << "entry " << i;
        EXPECT_EQ(verdict.facts.framesPerSecond, 25.0) << "entry " << i;
        EXPECT_EQ(verdict.facts.videoCodec, "XVID") << "entry " << i;  // from the format, past the header
    }
}

TEST_F(ScanTest, ChainsStridingPastThePieceShareTheirReads) {
    constexpr std::int64_t kSectors = 16'384;
    constexpr std::int64_t kStride = 1000;
    std::vector<Planted> headers;
    for (std::int64_t s = 0; s < kSectors; ++s) {
        std::vector<std::uint8_t> sector(20, 0);
        std::memcpy(sector.data(), "RIFF", 4);
        std::memcpy(sector.data() + 8, "AVI JUNK", 8);
        const auto junkSize = static_cast<std::uint32_t>(kStride * kSectorBytes - 8);
        for (std::size_t i = 0; i < 4; ++i) {
            sector[4 + i] = static_cast<std::uint8_t>(504u >> (8 * i));
            sector[16 + i] = static_cast<std::uint8_t>(junkSize >> (8 * i));
        }
        headers.push_back({s, sector});
    }
    makeVolume(kSectors, headers);
    const std::int64_t opensBefore = reader.volumeOpensTotal();
    scan();
    // Every hit whose chain makes a second step is listed, and runs to the volume's end.
    ASSERT_EQ(list.entryCount(), kSectors - kStride - 3);
    for (std::int32_t i = 0; i < list.entryCount(); ++i) {
        ASSERT_EQ(list.entryStart(i), i + 3);
        ASSERT_EQ(list.entryLength(i), kSectors - (i + 3)) << "hit at " << i + 3;
    }
    EXPECT_LE(reader.volumeOpensTotal() - opensBefore, kSectors / 64);
}

TEST_F(ScanTest, ChainsJumpingFarAheadReadThroughTheVolumeTheScanHoldsOpen) {
    // The hits of the first chunk jump into the second; there, each sector's chunk ends at
    // byte 12 of a pseudo-random later sector, whose chunk jumps on the same way. Each walk of
    // the first chunk reads far past it before it meets an earlier walk.
    constexpr std::int64_t kFarFirst = kSectorsPerChunk;
    constexpr std::int64_t kSectors = kFarFirst + 16'384;
    constexpr std::int64_t kNearHits = 8'192;
    const auto scramble = [](std::int64_t s, std::int64_t range) {
        return static_cast<std::int64_t>((static_cast<std::uint64_t>(s) * 2654435761u) % static_cast<std::uint64_t>(range));
    };
    const auto target = [&](std::int64_t s) {
        return s < kFarFirst ? kFarFirst + scramble(s, kSectors - kFarFirst) : s + 1 + scramble(s, kSectors - s);
    };
    std::vector<Planted> headers;
    const auto plant = [&](std::int64_t s) {
        std::vector<std::uint8_t> sector(20, 0);
        std::memcpy(sector.data(), "RIFF", 4);
        std::memcpy(sector.data() + 8, "AVI JUNK", 8);
        const auto junkSize = static_cast<std::uint32_t>((target(s) - s) * kSectorBytes - 8);
        for (std::size_t i = 0; i < 4; ++i) {
            sector[4 + i] = static_cast<std::uint8_t>(504u >> (8 * i));
            sector[16 + i] = static_cast<std::uint8_t>(junkSize >> (8 * i));
        }
        headers.push_back({s, sector});
    };
    for (std::int64_t s = 0; s < kNearHits; ++s) plant(s);
    for (std::int64_t s = kFarFirst; s < kSectors; ++s) plant(s);
    makeVolume(kSectors, headers);
    const std::int64_t opensBefore = reader.volumeOpensTotal();
    scan();
    // Every chain runs on to the volume's end; a hit whose first jump leaves the volume makes
    // too few steps to be listed.
    std::vector<std::int64_t> expectedStarts;
    for (const Planted& header : headers)
        if (header.sector > 2 && header.sector < kSectors - 5 && target(header.sector) < kSectors)
            expectedStarts.push_back(header.sector);
    ASSERT_EQ(list.entryCount(), static_cast<std::int32_t>(expectedStarts.size()));
    for (std::int32_t i = 0; i < list.entryCount(); ++i) {
        ASSERT_EQ(list.entryStart(i), expectedStarts[static_cast<std::size_t>(i)]);
        ASSERT_EQ(list.entryLength(i), kSectors - list.entryStart(i)) << "hit at " << list.entryStart(i);
    }
    // Thousands of reads far ahead, and the volume opened once for each chunk.
    EXPECT_LE(reader.volumeOpensTotal() - opensBefore, 2);
}

}  // namespace
}  // namespace vantrel
