// The verdict of whole scans over images holding recordings made by ffmpeg, and hand-made
// OpenDML files: entries of exactly the right sectors, and states, frames and facts that agree
// with what ffprobe reads.
#include <gtest/gtest.h>

#include <cstring>

#include "DiskImage.h"
#include "EncodedClip.h"
#include "HeaderListBytes.h"
#include "RiffLayout.h"
#include "TempDir.h"
#include "carve/AviCarver.h"
#include "disk/Geometry.h"
#include "disk/VolumeSizer.h"
#include "model/FoundFileList.h"
#include "platform/DeviceTable.h"
#include "session/PumpedScanPace.h"

namespace vantrel {
namespace {

using testing::Bytes;

struct Planted {
    std::int64_t sector;
    Bytes bytes;
};

// The sectors the walk gives a file that is followed by bytes that are no chunk: up to the
// size field of the id after it.
std::int64_t sectorsOfFile(std::size_t bytes) { return static_cast<std::int64_t>((bytes + 4) / 512 + 1); }

std::int64_t videoChunks(const std::vector<testing::MoviChunk>& chunks, std::size_t beforeByte = SIZE_MAX) {
    std::int64_t count = 0;
    for (const auto& chunk : chunks)
        if (chunk.headerByte < beforeByte && (chunk.id.substr(2) == "dc" || chunk.id.substr(2) == "db")) ++count;
    return count;
}

class VerdictScan : public ::testing::Test {
protected:
    void SetUp() override {
        platform::DeviceTable::instance().clear();
        if (!testing::haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    }
    void TearDown() override { platform::DeviceTable::instance().clear(); }

    // An image of random-looking filler (sparse zeros when sparse) with the files planted.
    void makeVolume(std::int64_t sectors, const std::vector<Planted>& files, bool sparse = false) {
        image = dir.file("volume.img");
        testing::createImage(image, static_cast<std::uint64_t>(sectors * kSectorBytes));
        if (!sparse) testing::writeBytesAt(image, 0, testing::patternBytes(static_cast<std::size_t>(sectors * kSectorBytes), 11));
        for (const Planted& file : files)
            testing::writeBytesAt(image, static_cast<std::uint64_t>(file.sector * kSectorBytes), file.bytes);
        ASSERT_FALSE(platform::DeviceTable::instance().attachImage(image.string()).has_value());
        VolumeSizer(reader).selectDrive(state, "C");
        ASSERT_EQ(state.totalSectors, sectors);
    }

    void scan(const std::function<void()>& dispatch = {}) {
        beginScan(state);
        list.clearAll();
        ThrottledPump pump(dispatch, std::chrono::microseconds(0), 1);
        PumpedScanPace pace(pump, state);
        const ScanTotals totals = carver.run(state, list, pace);
        EXPECT_TRUE(totals.volumeOpened);
    }

    // The facts ffprobe reads agree with the entry's.
    void expectFactsOf(const std::filesystem::path& clip, const EntryVerdict& verdict) {
        const testing::ProbedVideo probed = testing::probeVideo(clip);
        EXPECT_EQ(verdict.facts.width, probed.width);
        EXPECT_EQ(verdict.facts.height, probed.height);
        ASSERT_TRUE(verdict.facts.framesPerSecond.has_value());
        EXPECT_DOUBLE_EQ(*verdict.facts.framesPerSecond, probed.framesPerSecond);
        EXPECT_EQ(verdict.facts.videoCodec, probed.codecTag);
    }

    testing::TempDir dir;
    std::filesystem::path image;
    SectorReader reader;
    AviCarver carver{reader};
    ScanState state;
    FoundFileList list{state};
};

TEST_F(VerdictScan, IntactRecordingIsCompleteWithTheFramesSizeRateAndCodecFfprobeReads) {
    const auto clip = dir.file("intact.avi");
    const Bytes bytes = testing::encodeClip(clip, 3, false);
    makeVolume(8192, {{300, bytes}});
    scan();
    ASSERT_EQ(list.entryCount(), 1);
    EXPECT_EQ(list.entryLength(0), sectorsOfFile(bytes.size()));
    const EntryVerdict& verdict = list.entryVerdict(0);
    EXPECT_EQ(verdict.state, EntryState::complete);
    EXPECT_FALSE(verdict.damagedAtByte.has_value());
    EXPECT_EQ(verdict.frames, testing::probeVideo(clip).packets);
    EXPECT_EQ(verdict.frames, videoChunks(testing::moviChunksOf(bytes)));
    expectFactsOf(clip, verdict);
    ASSERT_TRUE(verdict.durationSeconds().has_value());
    EXPECT_DOUBLE_EQ(*verdict.durationSeconds(), 3.0);
}

// A recording written to a pipe: its movi size is 0xFFFFFFFF and there is no idx1. The same
// with its sizes set to 0, and one that ends at the volume's last byte. Each entry holds
// exactly the recording's sectors.
TEST_F(VerdictScan, RecordingNeverClosedEndsAtItsLastChunk) {
    const auto clip = dir.file("pipe.avi");
    const Bytes piped = testing::encodeClip(clip, 4, true);
    const std::size_t moviType = testing::moviTypeByte(piped);
    ASSERT_EQ(std::memcmp(piped.data() + moviType - 4, "\xFF\xFF\xFF\xFF", 4), 0) << "ffmpeg left the movi size unwritten";
    const std::int64_t frames = testing::probeVideo(clip).packets;
    ASSERT_GT(frames, 30);
    ASSERT_EQ(videoChunks(testing::moviChunksOf(piped)), frames);

    Bytes zeroSizes = piped;
    testing::putLe32(zeroSizes, 4, 0);
    testing::putLe32(zeroSizes, moviType - 4, 0);

    struct Case {
        const char* what;
        const Bytes& bytes;
        bool atVolumeEnd;
    };
    const Case cases[] = {{"movi size 0xFFFFFFFF", piped, false},
                          {"sizes 0", zeroSizes, false},
                          {"running to the volume's end", piped, true}};
    for (const Case& c : cases) {
        platform::DeviceTable::instance().clear();
        const std::int64_t start = 700;
        const std::int64_t sectors = c.atVolumeEnd ? start + static_cast<std::int64_t>((c.bytes.size() + 511) / 512) : 8192;
        makeVolume(sectors, {{start, c.bytes}, {sectors - 2000 > start + 1000 ? sectors - 2000 : 0, {}}});
        if (c.atVolumeEnd) {
            // What follows the recording in its last sector reads as zeros: no chunk.
            std::filesystem::resize_file(image, static_cast<std::uint64_t>(start * 512) + c.bytes.size());
        }
        scan();
        ASSERT_EQ(list.entryCount(), 1) << c.what;
        EXPECT_EQ(list.entryStart(0), start);
        const std::int64_t expected = std::min(sectorsOfFile(c.bytes.size()), sectors - start);
        EXPECT_EQ(list.entryLength(0), expected) << c.what;
        const EntryVerdict& verdict = list.entryVerdict(0);
        EXPECT_EQ(verdict.state, EntryState::unfinalised) << c.what;
        EXPECT_EQ(verdict.frames, frames) << c.what;
        expectFactsOf(clip, verdict);
    }
}

// Power lost in the middle of a frame: the last chunk's header declares more than was written.
// Its declared size still fits in the volume, so it is stepped over and the list ends where
// the filler after it shows no chunk.
TEST_F(VerdictScan, RecordingCutMidFrameEndsAfterTheCutFramesDeclaredSize) {
    const auto clip = dir.file("pipe.avi");
    const Bytes piped = testing::encodeClip(clip, 4, true);
    const auto chunks = testing::moviChunksOf(piped);
    std::size_t cutChunk = chunks.size() / 2;
    while (chunks[cutChunk].id.substr(2) != "dc") ++cutChunk;
    const testing::MoviChunk& cut = chunks[cutChunk];
    ASSERT_GT(cut.sizeBytes, 100u);
    const Bytes bytes(piped.begin(), piped.begin() + static_cast<std::ptrdiff_t>(cut.headerByte + 8 + cut.sizeBytes / 2));

    makeVolume(8192, {{500, bytes}});
    scan();
    ASSERT_EQ(list.entryCount(), 1);
    const std::size_t listEnd = cut.headerByte + 8 + cut.sizeBytes + cut.sizeBytes % 2;
    EXPECT_EQ(list.entryLength(0), sectorsOfFile(listEnd));
    const EntryVerdict& verdict = list.entryVerdict(0);
    EXPECT_EQ(verdict.state, EntryState::unfinalised);
    EXPECT_EQ(verdict.frames, videoChunks(chunks, cut.headerByte + 1));
}

// A file split in two fragments, the second somewhere else: the entry is measured by its
// sizes as before, and is damaged at the first chunk header past the split.
TEST_F(VerdictScan, FileSplitInTwoFragmentsIsDamagedAtTheFirstChunkHeaderPastTheSplit) {
    const auto clip = dir.file("intact.avi");
    const Bytes bytes = testing::encodeClip(clip, 4, false);
    const auto chunks = testing::moviChunksOf(bytes);
    const std::size_t moviEnd = testing::moviTypeByte(bytes) + 4 + [&] {
        std::uint32_t size = 0;
        for (int i = 3; i >= 0; --i) size = size << 8 | bytes[testing::moviTypeByte(bytes) - 4 + static_cast<std::size_t>(i)];
        return size - 4;
    }();
    // A sector boundary in the middle of the movi list that no chunk header straddles.
    std::size_t split = (bytes.size() / 2) / 512 * 512;
    const auto straddled = [&](std::size_t at) {
        for (const auto& chunk : chunks)
            if (chunk.headerByte < at && at < chunk.headerByte + 8) return true;
        return false;
    };
    while (straddled(split)) split += 512;
    std::size_t firstPast = 0;
    for (const auto& chunk : chunks)
        if (chunk.headerByte >= split) {
            firstPast = chunk.headerByte;
            break;
        }
    ASSERT_GT(firstPast, 0u);

    const Bytes first(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(split));
    const Bytes second(bytes.begin() + static_cast<std::ptrdiff_t>(split), bytes.end());
    makeVolume(8192, {{400, first}, {5000, second}});
    scan();
    ASSERT_EQ(list.entryCount(), 1);
    EXPECT_EQ(list.entryStart(0), 400);
    // The walk steps over the movi list by its size and finds filler where "idx1" was.
    EXPECT_EQ(list.entryLength(0), sectorsOfFile(moviEnd));
    const EntryVerdict& verdict = list.entryVerdict(0);
    EXPECT_EQ(verdict.state, EntryState::damaged);
    EXPECT_EQ(verdict.damagedAtByte, static_cast<std::int64_t>(firstPast));
    EXPECT_EQ(verdict.frames, videoChunks(chunks, firstPast));
    expectFactsOf(clip, verdict);
}

// Files that cross the boundary between two chunks of the scan: the finished one is judged
// from both chunks, the one never closed is measured by reading ahead.
TEST_F(VerdictScan, FilesAcrossAChunkBoundaryAreJudgedAsAnywhereElse) {
    const auto intactClip = dir.file("intact.avi");
    const auto pipeClip = dir.file("pipe.avi");
    const Bytes intact = testing::encodeClip(intactClip, 3, false);
    const Bytes piped = testing::encodeClip(pipeClip, 3, true);
    const std::int64_t intactStart = kSectorsPerChunk - 300;
    const std::int64_t pipeStart = 2 * kSectorsPerChunk - 200;
    makeVolume(2 * kSectorsPerChunk + 2000, {{intactStart, intact}, {pipeStart, piped}}, true);
    scan();
    ASSERT_EQ(list.entryCount(), 2);
    EXPECT_EQ(list.entryLength(0), sectorsOfFile(intact.size()));
    EXPECT_EQ(list.entryLength(1), sectorsOfFile(piped.size()));
    EXPECT_EQ(list.entryVerdict(0).state, EntryState::complete);
    EXPECT_EQ(list.entryVerdict(0).frames, testing::probeVideo(intactClip).packets);
    EXPECT_EQ(list.entryVerdict(1).state, EntryState::unfinalised);
    EXPECT_EQ(list.entryVerdict(1).frames, testing::probeVideo(pipeClip).packets);
}

TEST_F(VerdictScan, StopBeforeTheFileEndsLeavesItsVerdictUnknown) {
    const Bytes intact = testing::encodeClip(dir.file("intact.avi"), 3, false);
    makeVolume(2 * kSectorsPerChunk, {{kSectorsPerChunk - 100, intact}}, true);
    scan([&] {
        if (list.entryCount() == 1 && !state.stopRequested) requestStop(state);
    });
    ASSERT_EQ(list.entryCount(), 1);
    EXPECT_EQ(list.entryVerdict(0).state, EntryState::unknown);
    EXPECT_FALSE(list.entryVerdict(0).frames.has_value());
}

// ---------------------------------------------------------------------------------------------
// Hand-made OpenDML files with three parts, each at a sector start.

Bytes typed(const std::string& id, const std::string& type, const Bytes& content) {
    Bytes data(type.begin(), type.end());
    data.insert(data.end(), content.begin(), content.end());
    return testing::chunk(id, data);
}

Bytes frames(int count, std::size_t frameBytes) {
    Bytes out;
    for (int i = 0; i < count; ++i) {
        const Bytes video = testing::chunk("00dc", testing::patternBytes(frameBytes, static_cast<std::uint32_t>(i)));
        const Bytes sound = testing::chunk("01wb", Bytes(101, 0x44));
        out.insert(out.end(), video.begin(), video.end());
        out.insert(out.end(), sound.begin(), sound.end());
    }
    return out;
}

// A part whose length is a whole number of sectors: "RIFF" size form, the chunks before, the
// movi list, the chunks after. A "JUNK" chunk at the end of the movi content fills the last
// sector, so that a continuation part holds its movi list alone, as OpenDML writers make it.
Bytes part(const std::string& form, const Bytes& before, const Bytes& moviContent, const Bytes& after) {
    const std::size_t fixed = 12 + before.size() + 12 + moviContent.size() + 8 + after.size();
    const Bytes fill = testing::chunk("JUNK", Bytes((512 - fixed % 512) % 512, 0));
    return typed("RIFF", form, testing::concat({before, typed("LIST", "movi", testing::concat({moviContent, fill})), after}));
}

TEST_F(VerdictScan, ThreePartOpenDmlFileIsOneEntryJudgedOverAllItsParts) {
    Bytes avih(56, 0);
    testing::putLe32(avih, 32, 320);
    testing::putLe32(avih, 36, 240);
    Bytes strh(56, 0);
    std::memcpy(strh.data(), "vidsMJPG", 8);
    testing::putLe32(strh, 20, 1);
    testing::putLe32(strh, 24, 25);
    const Bytes header = typed("LIST", "hdrl", [&] {
        Bytes content = testing::chunk("avih", avih);
        const Bytes stream = typed("LIST", "strl", testing::chunk("strh", strh));
        content.insert(content.end(), stream.begin(), stream.end());
        return content;
    }());
    const Bytes first = part("AVI ", header, frames(30, 4001), testing::chunk("idx1", Bytes(30 * 32, 0)));
    const Bytes second = part("AVIX", {}, frames(20, 3000), {});
    const Bytes third = part("AVIX", {}, frames(25, 2000), {});
    ASSERT_EQ(first.size() % 512, 0u);
    ASSERT_EQ(second.size() % 512, 0u);
    Bytes file = first;
    file.insert(file.end(), second.begin(), second.end());
    const std::size_t thirdByte = file.size();
    file.insert(file.end(), third.begin(), third.end());

    makeVolume(8192, {{1000, file}});
    scan();
    ASSERT_EQ(list.entryCount(), 1) << "no entry for the continuation parts";
    EXPECT_EQ(list.entryStart(0), 1000);
    EXPECT_EQ(list.entryLength(0), sectorsOfFile(file.size()));
    const EntryVerdict& verdict = list.entryVerdict(0);
    EXPECT_EQ(verdict.state, EntryState::complete);
    EXPECT_EQ(verdict.frames, 75);
    EXPECT_EQ(verdict.facts.width, 320);
    EXPECT_EQ(verdict.facts.videoCodec, "MJPG");
    EXPECT_DOUBLE_EQ(verdict.durationSeconds().value_or(0), 3.0);

    // The third part overwritten from its fifth chunk on: damaged there, frames up to it.
    const std::size_t fifthChunk = thirdByte + 12 + 12 + 4 * (8 + 2000 + 8 + 102);
    ASSERT_EQ(std::string(file.begin() + static_cast<std::ptrdiff_t>(fifthChunk),
                          file.begin() + static_cast<std::ptrdiff_t>(fifthChunk) + 4), "00dc");
    platform::DeviceTable::instance().clear();
    const Bytes overwrite(2000, 0x99);
    makeVolume(8192, {{1000, file}, {1000 + static_cast<std::int64_t>(fifthChunk / 512), {}}});
    testing::writeBytesAt(image, 1000 * 512 + fifthChunk, overwrite);
    scan();
    ASSERT_EQ(list.entryCount(), 1);
    EXPECT_EQ(list.entryVerdict(0).state, EntryState::damaged);
    EXPECT_EQ(list.entryVerdict(0).damagedAtByte, static_cast<std::int64_t>(fifthChunk));
    EXPECT_EQ(list.entryVerdict(0).frames, 30 + 20 + 4);
}

}  // namespace
}  // namespace vantrel
