// Recordings stored in fragments come back whole: real ffmpeg recordings (MJPEG with PCM
// sound, MPEG-4 with MP3) laid cluster by cluster on a FAT16 volume of 32 KiB clusters made
// by mkfs.vfat, an exFAT volume of 128 KiB clusters made by mkfs.exfat and an NTFS volume of
// 64 KiB clusters made by mkntfs (each grid read from its boot sector), as a file system
// leaves them after months of recording and deleting: two fragments around random bytes or
// another recording, three and more fragments, the header cluster after the data, two
// recordings whose clusters alternate, and a recording never closed split in two; and real
// FAT32 and exFAT cards after deleting, refilling and formatting again. And where
// the bytes do not tell, no join: two candidates that both continue, a fragment overwritten
// by random bytes or by another recording; without a boot sector, the grid the recordings'
// starts give, or none (no reassembly) where they share none. Built on Linux only.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <sstream>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <thread>

#include "AppFixtures.h"
#include "CliHarness.h"
#include "DiskImage.h"
#include "EncodedClip.h"
#include "LoopMount.h"
#include "RiffLayout.h"
#include "TempDir.h"
#include "app/CommandLine.h"
#include "app/RecoverPass.h"
#include "app/RecoverSave.h"
#include "app/ScanOutcome.h"
#include "carve/FourCc.h"
#include "disk/Geometry.h"
#include "platform/BootSectorClusters.h"
#include "platform/DeviceTable.h"
#include "platform/OpenFolder.h"
#include "session/RecoverySession.h"
#include "playable/PlayableCopy.h"

namespace vantrel::testing {
namespace {

namespace fs = std::filesystem;

bool have(const std::string& tool) { return runTool({"sh", "-c", "command -v " + tool}) == 0; }

enum class CardKind { fat16Of32KiB, exfatOf128KiB, ntfsOf64KiB };

struct Card {
    fs::path image;
    std::int64_t firstClusterSector = 0;
    std::int64_t clusterSectors = 0;
    std::string fileSystem;  // as the boot sector names it
    std::int64_t clusterBytes() const { return clusterSectors * 512; }
    std::int64_t sectorOf(std::int64_t cluster) const { return firstClusterSector + cluster * clusterSectors; }
};

// One recording and where its clusters lie, in file order.
struct Placed {
    std::vector<std::uint8_t> bytes;
    std::vector<std::int64_t> clusters;
    std::int64_t clusterCount(const Card& card) const {
        return (static_cast<std::int64_t>(bytes.size()) + card.clusterBytes() - 1) / card.clusterBytes();
    }
};

// In a test of real recordings on a card: `name` is a new card of the kind; the test skips
// where ffmpeg or the card's formatting tool is missing.
#define CARD_FOR_RECORDINGS_OR_SKIP(name, kind)                                     \
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";                   \
    const auto name##Made = makeCard(kind);                                         \
    if (!name##Made) GTEST_SKIP() << formattingToolOf(kind) << " is not installed"; \
    const Card& name = *name##Made

class FragmentedRecover : public ::testing::Test {
protected:
    void SetUp() override { platform::DeviceTable::instance().clear(); }
    void TearDown() override { platform::DeviceTable::instance().clear(); }

    static const char* formattingToolOf(CardKind kind) {
        return kind == CardKind::fat16Of32KiB ? "mkfs.vfat" : kind == CardKind::ntfsOf64KiB ? "mkntfs" : "mkfs.exfat";
    }
    // Empty when the machine lacks the tool (the test then skips).
    std::optional<Card> makeCard(CardKind kind) {
        Card card;
        card.image = dir.file(kind == CardKind::fat16Of32KiB    ? "fat16.img"
                              : kind == CardKind::exfatOf128KiB ? "exfat.img"
                                                                : "ntfs.img");
        if (kind == CardKind::fat16Of32KiB) {
            if (!have(formattingToolOf(kind))) return std::nullopt;
            createImage(card.image, 160ull << 20);
            EXPECT_EQ(runTool({"mkfs.vfat", "-F", "16", "-s", "64", card.image.string()}), 0);
        } else if (kind == CardKind::ntfsOf64KiB) {
            // NTFS counts its clusters from the volume's first sector, boot sector included.
            if (!have(formattingToolOf(kind))) return std::nullopt;
            createImage(card.image, 128ull << 20);
            EXPECT_EQ(runTool({"mkntfs", "-F", "-f", "-q", "-c", "65536", card.image.string()}), 0);
        } else {
            if (!have(formattingToolOf(kind))) return std::nullopt;
            createImage(card.image, 256ull << 20);
            EXPECT_EQ(runTool({"mkfs.exfat", "-c", "128K", card.image.string()}), 0);
        }
        const auto layout = platform::bootSectorClusters(readBytesAt(card.image, 0, 512));
        EXPECT_TRUE(layout);
        if (!layout) return std::nullopt;
        card.firstClusterSector = layout->firstClusterSector;
        card.clusterSectors = layout->clusterSectors;
        card.fileSystem = layout->fileSystem;
        return card;
    }

    RecordingSpec specFor(const Card& card, RecordingKind kind, const std::string& source, bool toPipe = false) {
        RecordingSpec spec;
        spec.kind = kind;
        spec.source = source;
        spec.toPipe = toPipe;
        // Enough clusters to be cut in three and more: about 30 of either size.
        const bool large = card.clusterSectors > 64;
        spec.seconds = kind == RecordingKind::mjpegPcm ? (large ? 8 : 4) : (large ? 20 : 12);
        spec.width = large || kind == RecordingKind::mpeg4Mp3 ? 640 : 320;
        spec.height = large || kind == RecordingKind::mpeg4Mp3 ? 480 : 240;
        return spec;
    }

    std::vector<std::uint8_t> record(RecordingSpec spec) {
        spec.noiseSeed = ++recordings;
        return encodeRecording(dir.file("rec" + std::to_string(recordings) + ".avi"), spec);
    }

    static void writeClusters(const Card& card, const Placed& file) {
        for (std::size_t i = 0; i < file.clusters.size(); ++i) {
            const std::size_t from = i * static_cast<std::size_t>(card.clusterBytes());
            if (from >= file.bytes.size()) break;
            const std::size_t count = std::min(file.bytes.size() - from, static_cast<std::size_t>(card.clusterBytes()));
            writeBytesAt(card.image, static_cast<std::uint64_t>(card.sectorOf(file.clusters[i]) * 512),
                         std::span(file.bytes).subspan(from, count));
        }
    }
    static void writeRandomClusters(const Card& card, std::int64_t first, std::int64_t count, std::uint32_t seed) {
        std::mt19937 random(seed);
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(card.clusterBytes() * count));
        for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
        writeBytesAt(card.image, static_cast<std::uint64_t>(card.sectorOf(first) * 512), bytes);
    }
    // Clusters from first on, count of them.
    static std::vector<std::int64_t> run(std::int64_t first, std::int64_t count) {
        std::vector<std::int64_t> clusters;
        for (std::int64_t k = 0; k < count; ++k) clusters.push_back(first + k);
        return clusters;
    }
    // Four recordings of both kinds at starts 201, 199 and 277 clusters apart, so that no grid
    // wider than the card's own holds them all; the first in two fragments with random
    // clusters (of the seed) between them; the card's boot sector gone.
    std::array<Placed, 4> layFourWithoutBootSector(const Card& card, std::uint32_t randomSeed) {
        Placed a{record(specFor(card, RecordingKind::mjpegPcm, "testsrc")), {}};
        const std::int64_t aCount = a.clusterCount(card);
        a.clusters = joined({run(100, aCount / 2), run(100 + aCount / 2 + 4, aCount - aCount / 2)});
        writeRandomClusters(card, 100 + aCount / 2, 4, randomSeed);
        Placed b{record(specFor(card, RecordingKind::mpeg4Mp3, "testsrc2")), {}};
        b.clusters = run(301, b.clusterCount(card));
        Placed c{record(specFor(card, RecordingKind::mjpegPcm, "testsrc2")), {}};
        c.clusters = run(500, c.clusterCount(card));
        Placed d{record(specFor(card, RecordingKind::mpeg4Mp3, "testsrc")), {}};
        d.clusters = run(777, d.clusterCount(card));
        for (const Placed* file : {&a, &b, &c, &d}) writeClusters(card, *file);
        writeBytesAt(card.image, 0, std::vector<std::uint8_t>(512, 0));
        return {std::move(a), std::move(b), std::move(c), std::move(d)};
    }
    static std::vector<std::int64_t> joined(std::initializer_list<std::vector<std::int64_t>> runs) {
        std::vector<std::int64_t> all;
        for (const auto& r : runs) all.insert(all.end(), r.begin(), r.end());
        return all;
    }

    nlohmann::json scanJson(const Card& card) {
        const CliResult result = runCli({"scan", "--json", "--stats", card.image.string()});
        EXPECT_EQ(result.status, 0) << result.err;
        lastStats = result.err;
        return nlohmann::json::parse(result.out);
    }

    // The entry that begins at the file's first cluster; null when there is none.
    static nlohmann::json entryOf(const nlohmann::json& entries, const Card& card, const Placed& file) {
        for (const auto& entry : entries)
            if (entry["start_sector"] == card.sectorOf(file.clusters.front())) return entry;
        return nullptr;
    }

    // The entry is the file whole: its fragments as the runs of its clusters, complete, and a
    // recovery writes the recording byte for byte (the sector it ends in filled from the card).
    void expectWhole(const Card& card, const nlohmann::json& entries, const Placed& file, const fs::path& saved,
                     const std::string& state = "complete") {
        const nlohmann::json entry = entryOf(entries, card, file);
        ASSERT_FALSE(entry.is_null()) << "no entry at the file's first cluster\n" << entries.dump(1);
        std::int64_t runs = 1;
        for (std::size_t i = 1; i < static_cast<std::size_t>(file.clusterCount(card)); ++i)
            if (file.clusters[i] != file.clusters[i - 1] + 1) ++runs;
        EXPECT_EQ(entry["state"], state) << entry.dump() << "\n" << lastStats;
        EXPECT_EQ(entry["fragments"], runs) << entry.dump() << "\n" << lastStats;
        EXPECT_EQ(entry["damaged_at_byte"], nullptr);
        const std::vector<std::uint8_t> recovered = readWholeFile(saved / entry["name"].get<std::string>());
        ASSERT_GE(recovered.size(), file.bytes.size()) << entry.dump();
        EXPECT_EQ(recovered.size(), entry["bytes"].get<std::size_t>());
        EXPECT_TRUE(std::equal(file.bytes.begin(), file.bytes.end(), recovered.begin())) << entry.dump();
    }

    fs::path recoverAll(const Card& card, std::vector<std::string> extra = {}) {
        const fs::path out = dir.file("out" + std::to_string(++recoveries));
        std::vector<std::string> arguments = {"recover", card.image.string(), "-o", out.string()};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        const CliResult result = runCli(arguments);
        EXPECT_EQ(result.status, 0) << result.err;
        return out;
    }

    // Records the files and writes them into the folder at once, in turns of 1 to 3 clusters
    // each (a fixed sequence), each turn flushed so that the file system places it then.
    void copyTogether(const Card& card, const fs::path& folder, const std::vector<std::string>& names,
                      const RecordingSpec& spec, std::map<std::string, std::vector<std::uint8_t>>& onCard) {
        std::vector<std::vector<std::uint8_t>> bytes;
        // Closed however the test ends: an open file would keep the card from unmounting.
        std::vector<std::unique_ptr<FILE, int (*)(FILE*)>> files;
        for (const std::string& name : names) {
            bytes.push_back(record(spec));
            onCard[name] = bytes.back();
            files.emplace_back(std::fopen((folder / name).c_str(), "wbx"), &std::fclose);
            ASSERT_NE(files.back(), nullptr) << name;
        }
        const auto clusterBytes = static_cast<std::size_t>(card.clusterBytes());
        std::vector<std::size_t> written(names.size(), 0);
        std::mt19937 random(17);
        for (bool left = true; left;) {
            left = false;
            for (std::size_t i = 0; i < names.size(); ++i) {
                const std::size_t count = std::min(bytes[i].size() - written[i], clusterBytes * (1 + random() % 3));
                ASSERT_EQ(std::fwrite(bytes[i].data() + written[i], 1, count, files[i].get()), count);
                ASSERT_EQ(std::fflush(files[i].get()), 0);
                written[i] += count;
                left = left || written[i] < bytes[i].size();
            }
        }
        for (auto& file : files) EXPECT_EQ(std::fclose(file.release()), 0);
    }

    TempDir dir;
    std::string lastStats;
    int recordings = 0;
    int recoveries = 0;
};

struct LayoutCase {
    const char* what;
    CardKind card;
    RecordingKind kind;
};

class FragmentLayouts : public FragmentedRecover, public ::testing::WithParamInterface<LayoutCase> {};

// Each layout on both cluster sizes and with both kinds of recording: every file comes back
// byte for byte with its count of fragments, and the contiguous ones as they always did.
TEST_P(FragmentLayouts, EveryRecordingComesBackWhole) {
    const LayoutCase& c = GetParam();
    CARD_FOR_RECORDINGS_OR_SKIP(card, c.card);

    // A: two fragments around 5 clusters of random bytes.
    Placed a{record(specFor(card, c.kind, "testsrc")), {}};
    const std::int64_t aCount = a.clusterCount(card);
    ASSERT_GE(aCount, 6) << "recordings too short for the layouts";
    a.clusters = joined({run(100, aCount / 2), run(100 + aCount / 2 + 5, aCount - aCount / 2)});
    writeRandomClusters(card, 100 + aCount / 2, 5, 1);
    // B: two fragments around C, another recording, whole in the gap.
    Placed b{record(specFor(card, c.kind, "testsrc2")), {}};
    Placed cFile{record(specFor(card, c.kind, "testsrc")), {}};
    const std::int64_t bCount = b.clusterCount(card);
    const std::int64_t cCount = cFile.clusterCount(card);
    const std::int64_t bFirst = 300;
    b.clusters = joined({run(bFirst, bCount / 3), run(bFirst + bCount / 3 + cCount, bCount - bCount / 3)});
    cFile.clusters = run(bFirst + bCount / 3, cCount);
    // D: four fragments, the third before the first.
    Placed d{record(specFor(card, c.kind, "testsrc2")), {}};
    const std::int64_t dCount = d.clusterCount(card);
    const std::int64_t q = dCount / 4;
    d.clusters = joined({run(600, q), run(700, q), run(560, q), run(800, dCount - 3 * q)});
    writeRandomClusters(card, 600 + q, 3, 2);
    // E: the header cluster after its data.
    Placed e{record(specFor(card, c.kind, "testsrc")), {}};
    const std::int64_t eCount = e.clusterCount(card);
    e.clusters = joined({run(900 + eCount - 1, 1), run(900, eCount - 1)});
    writeRandomClusters(card, 900 + eCount, 2, 3);
    // F and G: recorded at once, their clusters alternating in runs of 1 to 8.
    Placed f{record(specFor(card, c.kind, "testsrc")), {}};
    Placed g{record(specFor(card, c.kind, "testsrc2")), {}};
    {
        std::mt19937 random(7);
        std::int64_t next = 1100;
        std::int64_t fLeft = f.clusterCount(card);
        std::int64_t gLeft = g.clusterCount(card);
        while (fLeft > 0 || gLeft > 0) {
            for (Placed* file : {&f, &g}) {
                std::int64_t& left = file == &f ? fLeft : gLeft;
                const std::int64_t runLength = std::min<std::int64_t>(left, 1 + random() % 8);
                for (std::int64_t k = 0; k < runLength; ++k) file->clusters.push_back(next++);
                left -= runLength;
            }
        }
    }
    for (const Placed* file : {&a, &b, &cFile, &d, &e, &f, &g}) writeClusters(card, *file);

    const nlohmann::json entries = scanJson(card);
    const nlohmann::json grid = nlohmann::json::parse(lastStats.substr(lastStats.find("\n{") + 1))["cluster_geometry"];
    EXPECT_EQ(grid["source"], "boot_sector") << lastStats;
    EXPECT_EQ(grid["file_system"], card.fileSystem) << lastStats;
    EXPECT_EQ(grid["cluster_bytes"], card.clusterBytes()) << lastStats;
    const fs::path saved = recoverAll(card);
    expectWhole(card, entries, a, saved);
    expectWhole(card, entries, b, saved);
    expectWhole(card, entries, cFile, saved);
    expectWhole(card, entries, d, saved);
    expectWhole(card, entries, e, saved);
    expectWhole(card, entries, f, saved);
    expectWhole(card, entries, g, saved);
    EXPECT_EQ(entries.size(), 7u) << entries.dump(1);

    // As found, each is its first run and what follows it on the card, as before.
    const fs::path asFound = recoverAll(card, {"--as-found"});
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& file : fs::directory_iterator(asFound)) ++files;
    EXPECT_EQ(files, 7u);
    const nlohmann::json first = entryOf(entries, card, a);
    const std::vector<std::uint8_t> cut = readWholeFile(asFound / first["name"].get<std::string>());
    EXPECT_TRUE(cut == sectorsOf(card.image, first["start_sector"], static_cast<std::int64_t>(cut.size() / 512)));
    EXPECT_FALSE(cut.size() >= a.bytes.size() && std::equal(a.bytes.begin(), a.bytes.end(), cut.begin()));
}

INSTANTIATE_TEST_SUITE_P(
    Cards, FragmentLayouts,
    ::testing::Values(LayoutCase{"mjpeg_on_32KiB", CardKind::fat16Of32KiB, RecordingKind::mjpegPcm},
                      LayoutCase{"mpeg4_on_32KiB", CardKind::fat16Of32KiB, RecordingKind::mpeg4Mp3},
                      LayoutCase{"mjpeg_on_128KiB", CardKind::exfatOf128KiB, RecordingKind::mjpegPcm},
                      LayoutCase{"mpeg4_on_128KiB", CardKind::exfatOf128KiB, RecordingKind::mpeg4Mp3},
                      LayoutCase{"mjpeg_on_NTFS_64KiB", CardKind::ntfsOf64KiB, RecordingKind::mjpegPcm},
                      LayoutCase{"mpeg4_on_NTFS_64KiB", CardKind::ntfsOf64KiB, RecordingKind::mpeg4Mp3}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.what); });

// Where the chunk walk alone cannot tell the next fragment, the file's index does. Each case
// lays one MJPEG recording with sound in fragments and adds what misleads the walk:
//  - a copy of the next fragment's first cluster before it, the cluster after the copy
//    random: both continue the chunk stream and match the index in their own cluster, only
//    the true one goes on matching it;
//  - the same with the index itself cut by a break further on (the index must be followed
//    across its own break before it can decide, and the file ends in three fragments);
//  - right after the first fragment, a copy of the true next cluster with one of its frame
//    headers overwritten: the walk goes on into it and its first headers match the index,
//    but the break lies at its start.
enum class Misleading { copyBeforeTheNextFragment, copyAndTheIndexBroken, lookalikeAfterTheBreak };

struct MisleadingCase {
    const char* what;
    Misleading misleading;
};

class MisleadingBreaks : public FragmentedRecover, public ::testing::WithParamInterface<MisleadingCase> {};

TEST_P(MisleadingBreaks, TheIndexDecidesAndTheRecordingComesBackWhole) {
    CARD_FOR_RECORDINGS_OR_SKIP(card, CardKind::fat16Of32KiB);
    const Misleading misleading = GetParam().misleading;
    const std::int64_t cluster = card.clusterBytes();

    // A recording long enough for its index to cross a cluster boundary where a break can
    // be laid (the index of a few seconds is a few KB: the length is tried until it does).
    Placed a;
    std::int64_t indexBreak = 0;  // the file's byte of the boundary inside the index
    for (int seconds = 6; seconds <= 16 && indexBreak == 0; ++seconds) {
        RecordingSpec spec = specFor(card, RecordingKind::mjpegPcm, "testsrc2");
        spec.seconds = seconds;
        a.bytes = record(spec);
        const std::size_t movi = moviTypeByte(a.bytes);
        const std::int64_t moviEnd = static_cast<std::int64_t>(movi) +
                                     static_cast<std::int64_t>(le32(a.bytes.data() + movi - 4));
        const std::int64_t boundary = (moviEnd + 8 + 32) / cluster * cluster + cluster;
        if (misleading != Misleading::copyAndTheIndexBroken || boundary < static_cast<std::int64_t>(a.bytes.size()) - 32)
            indexBreak = boundary;
    }
    ASSERT_GT(indexBreak, 0) << "no recording whose index crosses a cluster boundary";
    const std::int64_t count = a.clusterCount(card);
    const std::int64_t firstRun = count / 3;
    const std::int64_t moviCut = count / 3;  // the next fragment's first cluster, of the file
    std::vector<std::uint8_t> nextCluster(a.bytes.begin() + moviCut * cluster, a.bytes.begin() + (moviCut + 1) * cluster);

    if (misleading == Misleading::copyAndTheIndexBroken) {
        const std::int64_t indexCluster = indexBreak / cluster;
        a.clusters = joined({run(100, firstRun), run(300, indexCluster - firstRun), run(700, count - indexCluster)});
        writeRandomClusters(card, 300 + indexCluster - firstRun, 2, 21);
    } else {
        a.clusters = joined({run(100, firstRun), run(300, count - firstRun)});
    }
    if (misleading == Misleading::lookalikeAfterTheBreak) {
        // The copy stands where the first fragment's next cluster would: its first headers
        // match, then a frame header that is not the file's.
        std::vector<std::uint8_t> lookalike = nextCluster;
        bool overwritten = false;
        bool headerBefore = false;
        for (const auto& chunk : moviChunksOf(a.bytes)) {
            const auto at = static_cast<std::int64_t>(chunk.headerByte) - moviCut * cluster;
            if (at < 0 || at + 8 > cluster) continue;
            if (headerBefore && chunk.id == "00dc") {
                std::memcpy(&lookalike[static_cast<std::size_t>(at)], "zzdc", 4);
                overwritten = true;
                break;
            }
            headerBefore = true;
        }
        ASSERT_TRUE(overwritten) << "no frame header after another in the cluster";
        writeBytesAt(card.image, static_cast<std::uint64_t>(card.sectorOf(100 + firstRun) * 512), lookalike);
        writeRandomClusters(card, 100 + firstRun + 1, 4, 22);
    } else {
        // The copy lies between the two fragments, nearer the first, the cluster after it random.
        writeBytesAt(card.image, static_cast<std::uint64_t>(card.sectorOf(200) * 512), nextCluster);
        writeRandomClusters(card, 201, 3, 23);
        writeRandomClusters(card, 100 + firstRun, 3, 24);
    }
    writeClusters(card, a);

    const nlohmann::json entries = scanJson(card);
    expectWhole(card, entries, a, recoverAll(card));
}

INSTANTIATE_TEST_SUITE_P(
    Breaks, MisleadingBreaks,
    ::testing::Values(MisleadingCase{"a_copy_before_the_next_fragment", Misleading::copyBeforeTheNextFragment},
                      MisleadingCase{"a_copy_and_the_index_broken", Misleading::copyAndTheIndexBroken},
                      MisleadingCase{"a_lookalike_after_the_break", Misleading::lookalikeAfterTheBreak}),
    [](const ::testing::TestParamInfo<MisleadingCase>& info) { return std::string(info.param.what); });

// Frames longer than a cluster (640x480 motion JPEG on 32 KiB clusters): a break right before
// a cluster that lies wholly inside a frame. Where that cluster stands right before the next
// one the index pins, the file is joined whole; where it lies alone elsewhere and random bytes
// or zeros stand before the pinned cluster, nothing says which cluster holds the frame's
// middle: the file stops at the break, damaged there, and what is saved is its own bytes.
enum class FrameMiddle {
    beforeThePinnedCluster,
    beforeThePinnedClusterNeverClosed,  // no index: the chunk walk alone pins the cluster
    aloneRandomBeforeThePinned,
    aloneZerosBeforeThePinned
};

struct FrameMiddleCase {
    const char* what;
    FrameMiddle middle;
};

class LongFrameBreaks : public FragmentedRecover, public ::testing::WithParamInterface<FrameMiddleCase> {};

TEST_P(LongFrameBreaks, TheFrameMiddleIsTakenOnlyWhereTheIndexPinsTheClusterAfterIt) {
    CARD_FOR_RECORDINGS_OR_SKIP(card, CardKind::fat16Of32KiB);
    const std::int64_t cluster = card.clusterBytes();
    const FrameMiddle where = GetParam().middle;
    RecordingSpec spec = specFor(card, RecordingKind::mjpegPcm, "testsrc2", where == FrameMiddle::beforeThePinnedClusterNeverClosed);
    spec.width = 640;
    spec.height = 480;
    Placed a{record(spec), {}};
    const std::int64_t count = a.clusterCount(card);

    // A cluster k with no header, inside a frame whose header lies in cluster k - 1.
    const std::vector<MoviChunk> chunks = moviChunksOf(a.bytes);
    std::int64_t middle = 0;
    for (std::size_t i = 0; i + 1 < chunks.size() && middle == 0; ++i) {
        const auto header = static_cast<std::int64_t>(chunks[i].headerByte);
        const auto next = static_cast<std::int64_t>(chunks[i + 1].headerByte);
        const std::int64_t k = header / cluster + 1;
        if (k >= 3 && chunks[i].id == "00dc" && next >= (k + 1) * cluster && k * cluster - header > 2048 &&
            k + 3 < count)
            middle = k;
    }
    ASSERT_GT(middle, 0) << "no cluster inside a frame";

    const bool beforeThePinned =
        where == FrameMiddle::beforeThePinnedCluster || where == FrameMiddle::beforeThePinnedClusterNeverClosed;
    if (beforeThePinned) {
        a.clusters = joined({run(100, middle), run(300, count - middle)});
    } else {
        a.clusters = joined({run(100, middle), run(250, 1), run(401, count - middle - 1)});
        writeRandomClusters(card, 249, 1, 41);
        writeRandomClusters(card, 251, 1, 42);
        if (where == FrameMiddle::aloneRandomBeforeThePinned) writeRandomClusters(card, 400, 1, 43);
    }
    writeRandomClusters(card, 100 + middle, 3, 44);
    writeClusters(card, a);

    const nlohmann::json entries = scanJson(card);
    const fs::path saved = recoverAll(card);
    if (beforeThePinned) {
        expectWhole(card, entries, a, saved,
                    where == FrameMiddle::beforeThePinnedCluster ? "complete" : "unfinalised");
        return;
    }
    const nlohmann::json entry = entryOf(entries, card, a);
    ASSERT_FALSE(entry.is_null());
    EXPECT_EQ(entry["state"], "damaged") << entry.dump() << lastStats;
    EXPECT_EQ(entry["damaged_at_byte"], middle * cluster) << entry.dump();
    const std::vector<std::uint8_t> recovered = readWholeFile(saved / entry["name"].get<std::string>());
    const auto own = static_cast<std::size_t>(middle * cluster);
    ASSERT_GE(recovered.size(), own);
    EXPECT_TRUE(std::equal(a.bytes.begin(), a.bytes.begin() + static_cast<std::ptrdiff_t>(own), recovered.begin()));
}

INSTANTIATE_TEST_SUITE_P(
    Frames, LongFrameBreaks,
    ::testing::Values(FrameMiddleCase{"right_before_the_pinned_cluster", FrameMiddle::beforeThePinnedCluster},
                      FrameMiddleCase{"right_before_the_pinned_cluster_never_closed",
                                      FrameMiddle::beforeThePinnedClusterNeverClosed},
                      FrameMiddleCase{"alone_random_before_the_pinned", FrameMiddle::aloneRandomBeforeThePinned},
                      FrameMiddleCase{"alone_zeros_before_the_pinned", FrameMiddle::aloneZerosBeforeThePinned}),
    [](const ::testing::TestParamInfo<FrameMiddleCase>& info) { return std::string(info.param.what); });

// Two runs that match the index as far as it is followed (the rest of the file found twice):
// nothing tells them apart, and the file stops at its break, damaged there.
TEST_F(FragmentedRecover, TwoRunsThatBothMatchTheIndexLeaveTheFileAtItsBreak) {
    CARD_FOR_RECORDINGS_OR_SKIP(card, CardKind::fat16Of32KiB);
    Placed a{record(specFor(card, RecordingKind::mjpegPcm, "testsrc")), {}};
    const std::int64_t count = a.clusterCount(card);
    a.clusters = joined({run(100, count / 2), run(400, count - count / 2)});
    writeRandomClusters(card, 100 + count / 2, 3, 31);
    writeClusters(card, a);
    Placed copy{std::vector<std::uint8_t>(a.bytes.begin() + (count / 2) * card.clusterBytes(), a.bytes.end()),
                run(700, count - count / 2)};
    writeClusters(card, copy);

    const nlohmann::json entries = scanJson(card);
    const nlohmann::json entry = entryOf(entries, card, a);
    ASSERT_FALSE(entry.is_null());
    EXPECT_EQ(entry["state"], "damaged") << entry.dump() << lastStats;
    EXPECT_EQ(entry["fragments"], 1);
    EXPECT_EQ(entry["damaged_at_byte"], (count / 2) * card.clusterBytes()) << entry.dump();
}

// A recording never closed (written to a pipe: no sizes, no index) split in two comes back
// whole and still unfinalised; with a copy of its second fragment elsewhere, two candidates
// continue its chunk stream and nothing decides between them: it stops at its break, damaged.
TEST_F(FragmentedRecover, ARecordingNeverClosedSplitInTwoIsJoinedOnlyWhenOneClusterContinuesIt) {
    CARD_FOR_RECORDINGS_OR_SKIP(card, CardKind::fat16Of32KiB);
    Placed open{record(specFor(card, RecordingKind::mjpegPcm, "testsrc2", true)), {}};
    const std::int64_t count = open.clusterCount(card);
    open.clusters = joined({run(200, count / 2), run(200 + count / 2 + 7, count - count / 2)});
    writeRandomClusters(card, 200 + count / 2, 7, 4);
    writeClusters(card, open);
    writeRandomClusters(card, 200 + count + 7, 2, 5);

    const nlohmann::json entries = scanJson(card);
    expectWhole(card, entries, open, recoverAll(card), "unfinalised");
    // The table tells the count of fragments where there is more than one.
    const CliResult table = runCli({"scan", card.image.string()});
    EXPECT_NE(table.out.find("unfinalised, 2 fragments"), std::string::npos) << table.out;

    // The second fragment twice: no index, two candidates.
    Placed copy{std::vector<std::uint8_t>(open.bytes.begin() + (count / 2) * card.clusterBytes(), open.bytes.end()),
                run(600, count - count / 2)};
    writeClusters(card, copy);
    const nlohmann::json again = scanJson(card);
    const nlohmann::json entry = entryOf(again, card, open);
    ASSERT_FALSE(entry.is_null());
    EXPECT_EQ(entry["state"], "damaged") << entry.dump();
    EXPECT_EQ(entry["fragments"], 1);
    EXPECT_EQ(entry["damaged_at_byte"], (count / 2) * card.clusterBytes()) << entry.dump();
}

// A recording never closed whose last piece is a single cluster it ends inside: the chunk
// walk over that cluster cannot chain on to the cluster's end, yet it is the only cluster that
// continues the stream. It is joined when what follows its last chunk there is no header (the
// zeros a card holds past a file's end); where a header-like id stands there instead, the
// cluster may hold more than this file, and nothing is joined.
enum class TailAfterLastChunk { zeros, aHeaderLikeId };

struct LastPieceCase {
    const char* what;
    TailAfterLastChunk tail;
    CardKind card = CardKind::fat16Of32KiB;
};

class NeverClosedLastPiece : public FragmentedRecover, public ::testing::WithParamInterface<LastPieceCase> {};

TEST_P(NeverClosedLastPiece, IsJoinedOnlyWhenNoHeaderFollowsItsLastChunk) {
    CARD_FOR_RECORDINGS_OR_SKIP(card, GetParam().card);
    Placed open{record(specFor(card, RecordingKind::mjpegPcm, "testsrc", true)), {}};
    const std::int64_t count = open.clusterCount(card);
    ASSERT_GE(count, 4);
    const std::vector<MoviChunk> chunks = moviChunksOf(open.bytes);
    ASSERT_FALSE(chunks.empty());
    const std::int64_t streamEnd = static_cast<std::int64_t>(chunks.back().headerByte + 8 + chunks.back().sizeBytes +
                                                             chunks.back().sizeBytes % 2);
    // The stream ends well inside the last cluster, and that cluster holds headers of its own.
    ASSERT_EQ(streamEnd / card.clusterBytes(), count - 1);
    ASSERT_LT(streamEnd % card.clusterBytes(), card.clusterBytes() - 64);
    ASSERT_GT(static_cast<std::int64_t>(chunks.back().headerByte), (count - 1) * card.clusterBytes());
    open.clusters = joined({run(200, count - 1), run(300, 1)});
    writeClusters(card, open);
    writeRandomClusters(card, 200 + count - 1, 1, 51);
    writeRandomClusters(card, 301, 1, 52);

    if (GetParam().tail == TailAfterLastChunk::zeros) {
        const nlohmann::json entries = scanJson(card);
        expectWhole(card, entries, open, recoverAll(card), "unfinalised");
        return;
    }
    // A frame's header, its size never written, right after the last chunk.
    const std::uint8_t unfinished[8] = {'0', '0', 'd', 'c', 0xFF, 0xFF, 0xFF, 0xFF};
    writeBytesAt(card.image, static_cast<std::uint64_t>(card.sectorOf(300) * 512 + streamEnd % card.clusterBytes()),
                 unfinished);
    const nlohmann::json entry = entryOf(scanJson(card), card, open);
    ASSERT_FALSE(entry.is_null());
    EXPECT_EQ(entry["fragments"], 1) << entry.dump() << lastStats;
    EXPECT_EQ(entry["state"], "unfinalised") << entry.dump();
    EXPECT_LT(entry["sector_count"].get<std::int64_t>() * 512, count * card.clusterBytes() - card.clusterBytes() / 2);
}

INSTANTIATE_TEST_SUITE_P(Tails, NeverClosedLastPiece,
                         ::testing::Values(LastPieceCase{"zeros", TailAfterLastChunk::zeros},
                                           LastPieceCase{"zeros_on_128KiB", TailAfterLastChunk::zeros,
                                                         CardKind::exfatOf128KiB},
                                           LastPieceCase{"a_header_like_id", TailAfterLastChunk::aHeaderLikeId}),
                         [](const ::testing::TestParamInfo<LastPieceCase>& info) { return std::string(info.param.what); });

// Where in bytes[from, from + count) the first header-like id stands, as the cluster index
// sees it; -1 when none does.
std::int64_t firstIdLike(const std::vector<std::uint8_t>& bytes, std::size_t from, std::size_t count) {
    const auto digit = [](std::uint8_t c) { return c >= '0' && c <= '9'; };
    for (std::size_t at = from; at + 4 <= std::min(bytes.size(), from + count); ++at) {
        const std::uint8_t* id = bytes.data() + at;
        const bool stream = digit(id[0]) && digit(id[1]) &&
                            ((id[2] == 'd' && (id[3] == 'c' || id[3] == 'b')) || (id[2] == 'w' && id[3] == 'b') ||
                             (id[2] == 'p' && id[3] == 'c') || (id[2] == 't' && id[3] == 'x'));
        if (stream || (id[0] == 'i' && id[1] == 'x' && digit(id[2]) && digit(id[3])))
            return static_cast<std::int64_t>(at - from);
    }
    return -1;
}

// The recording with its movi list moved on by shiftBytes (even): the padding chunk writers
// put right before it grows by that much, as it does between one writer and another.
std::vector<std::uint8_t> withMoviMovedOn(const std::vector<std::uint8_t>& file, std::uint32_t shiftBytes) {
    const std::size_t moviList = moviTypeByte(file) - 8;
    std::size_t at = 12;
    std::size_t junk = 0;
    while (at < moviList) {
        std::uint32_t size = 0;
        std::memcpy(&size, file.data() + at + 4, 4);
        junk = at;
        at += 8 + size + size % 2;
    }
    EXPECT_EQ(at, moviList);
    EXPECT_EQ(std::memcmp(file.data() + junk, "JUNK", 4), 0);
    std::vector<std::uint8_t> moved(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(moviList));
    std::uint32_t junkSize = 0;
    std::memcpy(&junkSize, moved.data() + junk + 4, 4);
    junkSize += shiftBytes;
    std::memcpy(moved.data() + junk + 4, &junkSize, 4);
    moved.insert(moved.end(), shiftBytes, 0);
    moved.insert(moved.end(), file.begin() + static_cast<std::ptrdiff_t>(moviList), file.end());
    return moved;
}

// A cluster k of the file (from the third on, with at least after clusters after it) whose
// first header lies whole in it, at leastOffset or further, and is the first header-like id
// there: the one with the lowest offset when lowest, else the first; none: cluster -1.
struct BreakPlace {
    std::int64_t cluster = -1;
    std::int64_t headerOffset = -1;  // of its first header in the cluster
};
BreakPlace breakPlaceIn(const std::vector<std::uint8_t>& file, std::int64_t clusterBytes, std::int64_t after,
                        std::int64_t leastOffset, bool lowest) {
    const std::vector<MoviChunk> chunks = moviChunksOf(file);
    const std::int64_t count = (static_cast<std::int64_t>(file.size()) + clusterBytes - 1) / clusterBytes;
    BreakPlace best;
    for (std::int64_t k = 2; k + after < count; ++k) {
        auto next = std::find_if(chunks.begin(), chunks.end(), [&](const MoviChunk& c) {
            return static_cast<std::int64_t>(c.headerByte) >= k * clusterBytes;
        });
        if (next == chunks.end()) break;
        const std::int64_t offset = static_cast<std::int64_t>(next->headerByte) - k * clusterBytes;
        if (offset < leastOffset || offset + 8 > clusterBytes) continue;
        if (firstIdLike(file, static_cast<std::size_t>(k * clusterBytes), static_cast<std::size_t>(clusterBytes)) != offset)
            continue;
        if (best.cluster < 0 || (lowest && offset < best.headerOffset)) best = {k, offset};
        if (!lowest) break;
    }
    return best;
}

// Clusters of other recordings pass a chunk walk of a recording never closed when they use
// the same ids. Two that must never be taken for its continuation, each standing where its
// next header must and chaining on to its cluster's end: a cluster of an MPEG-4 recording
// (its header lost) written at once with the motion-JPEG one, whose frames do not open with
// the JPEG start marker; and the header cluster of another motion-JPEG recording that the
// scan found, placed elsewhere or right after the break, where the walk over the clusters as
// found would run on into it. Either way the recording comes back whole from its own clusters.
enum class Lookalike { anMpeg4Cluster, anotherEntrysHeaderCluster, anotherEntrysHeaderClusterRightAfter };

struct LookalikeCase {
    const char* what;
    Lookalike lookalike;
};

class NeverClosedLookalikes : public FragmentedRecover, public ::testing::WithParamInterface<LookalikeCase> {};

TEST_P(NeverClosedLookalikes, AreNeverTakenForTheRecordingsContinuation) {
    CARD_FOR_RECORDINGS_OR_SKIP(card, CardKind::fat16Of32KiB);
    const std::int64_t clusterBytes = card.clusterBytes();
    Placed open{record(specFor(card, RecordingKind::mjpegPcm, "testsrc", true)), {}};
    const std::int64_t count = open.clusterCount(card);

    if (GetParam().lookalike != Lookalike::anMpeg4Cluster) {
        // Another recording never closed, its first frame moved on to where this one's next
        // header must stand after its break.
        const std::vector<std::uint8_t> other = record(specFor(card, RecordingKind::mjpegPcm, "testsrc2", true));
        const std::int64_t firstFrame = firstIdLike(other, 0, static_cast<std::size_t>(clusterBytes));
        ASSERT_EQ(firstFrame, static_cast<std::int64_t>(moviTypeByte(other) + 4));
        const BreakPlace place = breakPlaceIn(open.bytes, clusterBytes, 2, firstFrame, false);
        ASSERT_GE(place.cluster, 0) << "no place to break the recording";
        Placed entry{withMoviMovedOn(other, static_cast<std::uint32_t>(place.headerOffset - firstFrame)), {}};
        ASSERT_EQ(firstIdLike(entry.bytes, 0, static_cast<std::size_t>(clusterBytes)), place.headerOffset);
        const std::int64_t entryCount = entry.clusterCount(card);
        const bool rightAfter = GetParam().lookalike == Lookalike::anotherEntrysHeaderClusterRightAfter;
        entry.clusters = run(rightAfter ? 200 + place.cluster : 500, entryCount);
        open.clusters = joined({run(200, place.cluster), run(rightAfter ? 200 + place.cluster + entryCount : 300,
                                                             count - place.cluster)});
        writeClusters(card, open);
        writeClusters(card, entry);
        if (!rightAfter) writeRandomClusters(card, 200 + place.cluster, 2, 61);
        writeRandomClusters(card, open.clusters.back() + 1, 1, 62);

        const nlohmann::json entries = scanJson(card);
        const fs::path saved = recoverAll(card);
        expectWhole(card, entries, open, saved, "unfinalised");
        expectWhole(card, entries, entry, saved, "unfinalised");
        return;
    }

    // The MPEG-4 recording moved on so that one of its clusters, m, has its first header, a
    // frame, where this one's next header must stand after its first break.
    const BreakPlace place = breakPlaceIn(open.bytes, clusterBytes, 8, 16, true);
    ASSERT_GE(place.cluster, 0) << "no place to break the recording";
    const std::vector<std::uint8_t> mpeg4 = record(specFor(card, RecordingKind::mpeg4Mp3, "testsrc2", true));
    const std::vector<MoviChunk> frames = moviChunksOf(mpeg4);
    std::vector<std::uint8_t> lookalike;
    std::int64_t m = -1;
    for (const MoviChunk& chunk : frames) {
        const auto h = static_cast<std::int64_t>(chunk.headerByte);
        if (chunk.id != "00dc" || chunk.sizeBytes < 64 || h < clusterBytes + place.headerOffset) continue;
        if (firstIdLike(mpeg4, static_cast<std::size_t>(h - place.headerOffset),
                        static_cast<std::size_t>(place.headerOffset)) >= 0)
            continue;
        const std::int64_t shift = ((place.headerOffset - h) % clusterBytes + clusterBytes) % clusterBytes;
        lookalike = withMoviMovedOn(mpeg4, static_cast<std::uint32_t>(shift));
        m = (h + shift) / clusterBytes;
        break;
    }
    ASSERT_GE(m, 1) << "no MPEG-4 frame with room before it";
    ASSERT_EQ(firstIdLike(lookalike, static_cast<std::size_t>(m * clusterBytes), static_cast<std::size_t>(clusterBytes)),
              place.headerOffset);
    Placed mpeg{lookalike, {}};
    const std::int64_t mpegCount = mpeg.clusterCount(card);
    ASSERT_GT(mpegCount, m + 6);
    // Written at once: runs of either recording in turn, the MPEG-4 one's cluster m right
    // before the rest of the motion-JPEG one.
    const std::int64_t k = place.cluster;
    open.clusters = joined({run(200, k), run(200 + k + m + 1, 5), run(200 + k + m + 1 + 5 + 4, count - k - 5)});
    mpeg.clusters = joined({run(200 + k, m + 1), run(200 + k + m + 1 + 5, 4),
                            run(200 + k + m + 1 + 5 + 4 + count - k - 5, mpegCount - m - 5)});
    writeClusters(card, open);
    writeClusters(card, mpeg);
    writeRandomClusters(card, 200 + k, 1, 63);  // the MPEG-4 recording's header is lost
    writeRandomClusters(card, mpeg.clusters.back() + 1, 1, 64);

    const nlohmann::json entries = scanJson(card);
    expectWhole(card, entries, open, recoverAll(card), "unfinalised");
}

INSTANTIATE_TEST_SUITE_P(
    Clusters, NeverClosedLookalikes,
    ::testing::Values(LookalikeCase{"an_mpeg4_cluster", Lookalike::anMpeg4Cluster},
                      LookalikeCase{"another_entrys_header_cluster", Lookalike::anotherEntrysHeaderCluster},
                      LookalikeCase{"another_entrys_header_cluster_right_after_the_break",
                                    Lookalike::anotherEntrysHeaderClusterRightAfter}),
    [](const ::testing::TestParamInfo<LookalikeCase>& info) { return std::string(info.param.what); });

// A recording never closed whose clusters as found run on into another recording's header
// cluster, its own rest lost: it ended where its own bytes stop, and neither its length nor
// its saved file takes in the other recording's frames.
TEST_F(FragmentedRecover, ARecordingNeverClosedEndsBeforeAnotherFilesHeaderCluster) {
    CARD_FOR_RECORDINGS_OR_SKIP(card, CardKind::fat16Of32KiB);
    const std::int64_t clusterBytes = card.clusterBytes();
    Placed open{record(specFor(card, RecordingKind::mjpegPcm, "testsrc", true)), {}};
    const std::vector<std::uint8_t> other = record(specFor(card, RecordingKind::mjpegPcm, "testsrc2", true));
    const std::int64_t firstFrame = firstIdLike(other, 0, static_cast<std::size_t>(clusterBytes));
    const BreakPlace place = breakPlaceIn(open.bytes, clusterBytes, 2, firstFrame, false);
    ASSERT_GE(place.cluster, 0) << "no place to break the recording";
    Placed entry{withMoviMovedOn(other, static_cast<std::uint32_t>(place.headerOffset - firstFrame)), {}};
    entry.clusters = run(200 + place.cluster, entry.clusterCount(card));
    open.clusters = run(200, place.cluster);
    writeClusters(card, open);
    writeClusters(card, entry);
    writeRandomClusters(card, entry.clusters.back() + 1, 1, 91);

    const nlohmann::json entries = scanJson(card);
    const nlohmann::json first = entryOf(entries, card, open);
    ASSERT_FALSE(first.is_null());
    EXPECT_EQ(first["fragments"], 1) << first.dump();
    EXPECT_EQ(first["state"], "unfinalised") << first.dump();
    EXPECT_LE(first["sector_count"].get<std::int64_t>() * 512, place.cluster * clusterBytes) << first.dump();
    const fs::path saved = recoverAll(card);
    expectWhole(card, entries, entry, saved, "unfinalised");
    const std::vector<std::uint8_t> recovered = readWholeFile(saved / first["name"].get<std::string>());
    const auto own = static_cast<std::size_t>(place.cluster * clusterBytes);
    ASSERT_LE(recovered.size(), own);
    EXPECT_TRUE(std::equal(recovered.begin(), recovered.end(), open.bytes.begin()));
}

// A closed recording whose movi list lies whole in its first fragment and whose index is cut
// by the break: the scan finds its movi list whole, its end says the index is cut, and the
// rest of the index is found where its entries go on naming the file's chunks.
TEST_F(FragmentedRecover, ABreakInsideTheIndexIsJoined) {
    CARD_FOR_RECORDINGS_OR_SKIP(card, CardKind::fat16Of32KiB);
    const std::int64_t clusterBytes = card.clusterBytes();
    // A length whose index crosses a cluster boundary far enough from its ends.
    Placed a;
    std::int64_t boundary = 0;
    for (int seconds = 10; seconds < 20 && boundary == 0; ++seconds) {
        RecordingSpec spec = specFor(card, RecordingKind::mjpegPcm, "testsrc");
        spec.seconds = seconds;
        a.bytes = record(spec);
        const auto size = static_cast<std::int64_t>(a.bytes.size());
        const std::int64_t index = size - static_cast<std::int64_t>(
                                              std::search(a.bytes.rbegin(), a.bytes.rend(), std::begin("1xdi"),
                                                          std::begin("1xdi") + 4) - a.bytes.rbegin()) - 4;
        const std::int64_t next = (index / clusterBytes + 1) * clusterBytes;
        if (next - index > 256 && size - next > 256) boundary = next / clusterBytes;
    }
    ASSERT_GT(boundary, 0) << "no recording whose index crosses a cluster boundary";
    const std::int64_t count = a.clusterCount(card);
    a.clusters = joined({run(200, boundary), run(400, count - boundary)});
    writeClusters(card, a);
    writeRandomClusters(card, 200 + boundary, 1, 81);
    writeRandomClusters(card, 400 + count - boundary, 1, 82);

    const nlohmann::json entries = scanJson(card);
    expectWhole(card, entries, a, recoverAll(card), "complete");
}

// A fragment partly overwritten by another file: the file is joined up to where its own bytes
// stop and is damaged exactly at that cluster boundary; a damaged file that cannot be joined
// at all is damaged at the boundary where its first fragment ends, not where the scan met the
// first header that did not belong.
TEST_F(FragmentedRecover, AFileStopsAtTheClusterBoundaryWhereItsOwnBytesStop) {
    CARD_FOR_RECORDINGS_OR_SKIP(card, CardKind::exfatOf128KiB);
    Placed a{record(specFor(card, RecordingKind::mjpegPcm, "testsrc")), {}};
    const std::int64_t count = a.clusterCount(card);
    ASSERT_GE(count, 6);
    a.clusters = joined({run(100, 2), run(120, count - 2)});
    writeClusters(card, a);
    writeRandomClusters(card, 102, 3, 6);
    writeRandomClusters(card, 121, 1, 7);  // the second fragment's second cluster is gone
    Placed b{record(specFor(card, RecordingKind::mjpegPcm, "testsrc2")), {}};
    b.clusters = run(300, b.clusterCount(card) - 1);  // its last cluster was never found
    writeClusters(card, b);
    writeRandomClusters(card, 300 + b.clusterCount(card) - 1, 1, 8);

    const nlohmann::json entries = scanJson(card);
    const nlohmann::json first = entryOf(entries, card, a);
    ASSERT_FALSE(first.is_null());
    EXPECT_EQ(first["state"], "damaged") << first.dump();
    EXPECT_EQ(first["fragments"], 2) << first.dump();
    EXPECT_EQ(first["damaged_at_byte"], 3 * card.clusterBytes()) << first.dump() << lastStats;
    EXPECT_EQ(first["extents"][1][0], card.sectorOf(120));
    EXPECT_EQ(first["sector_count"], 3 * card.clusterSectors);
    const nlohmann::json second = entryOf(entries, card, b);
    ASSERT_FALSE(second.is_null());
    EXPECT_EQ(second["state"], "damaged");
    EXPECT_EQ(second["fragments"], 1);
    EXPECT_EQ(second["damaged_at_byte"], (b.clusterCount(card) - 1) * card.clusterBytes()) << second.dump();

    // Saved, the joined file is its fragments up to the break: the recording's own bytes.
    const fs::path saved = recoverAll(card);
    const std::vector<std::uint8_t> recovered = readWholeFile(saved / first["name"].get<std::string>());
    const auto own = static_cast<std::size_t>(3 * card.clusterBytes());
    ASSERT_GE(recovered.size(), own);
    EXPECT_TRUE(std::equal(a.bytes.begin(), a.bytes.begin() + static_cast<std::ptrdiff_t>(own), recovered.begin()));
}

class OverwrittenFragments : public FragmentedRecover, public ::testing::WithParamInterface<LayoutCase> {};

// Recordings deleted and partly overwritten by a later one, which a scan finds whole: each
// deleted one stops at the cluster boundary where its own bytes stop and is damaged there,
// whether the later recording took the middle of a file in one piece or the start of a
// file's second fragment (its true continuation is gone, and nothing else may stand in).
TEST_P(OverwrittenFragments, AFileStopsWhereAnotherRecordingTookItsClusters) {
    const LayoutCase& c = GetParam();
    CARD_FOR_RECORDINGS_OR_SKIP(card, c.card);

    // A: one piece, clusters 10 on taken by B.
    Placed a{record(specFor(card, c.kind, "testsrc")), {}};
    const std::int64_t aCount = a.clusterCount(card);
    a.clusters = run(100, aCount);
    RecordingSpec shorter = specFor(card, c.kind, "testsrc2");
    shorter.seconds /= 4;
    Placed b{record(shorter), {}};
    b.clusters = run(110, b.clusterCount(card));
    ASSERT_GE(aCount, 12) << "recordings too short for the layout";
    // D: two fragments around random bytes; E was written over its second fragment's first
    // clusters.
    Placed d{record(specFor(card, c.kind, "testsrc2")), {}};
    const std::int64_t dCount = d.clusterCount(card);
    const std::int64_t dFirst = dCount / 2;
    d.clusters = joined({run(400, dFirst), run(400 + dFirst + 3, dCount - dFirst)});
    writeRandomClusters(card, 400 + dFirst, 3, 21);
    Placed e{record(shorter), {}};
    e.clusters = run(400 + dFirst + 3, e.clusterCount(card));
    ASSERT_LT(e.clusterCount(card), dCount - dFirst) << "E must leave a tail of D behind it";
    for (const Placed* file : {&a, &b, &d, &e}) writeClusters(card, *file);

    const nlohmann::json entries = scanJson(card);
    const fs::path saved = recoverAll(card);
    expectWhole(card, entries, b, saved);
    expectWhole(card, entries, e, saved);
    EXPECT_EQ(entries.size(), 4u) << entries.dump(1);
    struct Cut {
        const Placed& file;
        std::int64_t ownClusters;
    };
    for (const Cut& cut : {Cut{a, 10}, Cut{d, dFirst}}) {
        const nlohmann::json entry = entryOf(entries, card, cut.file);
        ASSERT_FALSE(entry.is_null()) << entries.dump(1);
        EXPECT_EQ(entry["state"], "damaged") << entry.dump() << lastStats;
        EXPECT_EQ(entry["fragments"], 1) << entry.dump() << lastStats;
        EXPECT_EQ(entry["damaged_at_byte"], cut.ownClusters * card.clusterBytes()) << entry.dump() << lastStats;
        const std::vector<std::uint8_t> recovered = readWholeFile(saved / entry["name"].get<std::string>());
        const auto own = static_cast<std::size_t>(cut.ownClusters * card.clusterBytes());
        ASSERT_GE(recovered.size(), own);
        EXPECT_TRUE(std::equal(cut.file.bytes.begin(), cut.file.bytes.begin() + static_cast<std::ptrdiff_t>(own),
                               recovered.begin()));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cards, OverwrittenFragments,
    ::testing::Values(LayoutCase{"mjpeg_on_32KiB", CardKind::fat16Of32KiB, RecordingKind::mjpegPcm},
                      LayoutCase{"mpeg4_on_128KiB", CardKind::exfatOf128KiB, RecordingKind::mpeg4Mp3}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.what); });

// The card's boot sector gone (overwritten, or a card read from its data area on): the grid
// is inferred from where the recordings start, and a recording in two fragments is rebuilt on
// it as on the card's own.
TEST_F(FragmentedRecover, WithoutABootSectorTheGridTheFileStartsShareRebuildsAFragmentedFile) {
    CARD_FOR_RECORDINGS_OR_SKIP(card, CardKind::fat16Of32KiB);
    auto [a, b, cFile, d] = layFourWithoutBootSector(card, 31);

    const nlohmann::json entries = scanJson(card);
    const nlohmann::json grid = nlohmann::json::parse(lastStats.substr(lastStats.find("\n{") + 1))["cluster_geometry"];
    EXPECT_EQ(grid["source"], "inferred") << lastStats;
    EXPECT_EQ(grid["cluster_bytes"], card.clusterBytes()) << lastStats;
    EXPECT_EQ(grid["grid_offset_sector"], card.firstClusterSector % card.clusterSectors) << lastStats;
    const fs::path saved = recoverAll(card);
    for (const Placed* file : {&a, &b, &cFile, &d}) expectWhole(card, entries, *file, saved);
}

// No boot sector and recordings at starts that share no grid of 4 KiB or more: reassembly is
// not run and `--stats` says why; the fragmented recording stays as found, damaged, in one
// piece, and the others are saved as always.
TEST_F(FragmentedRecover, AtIrregularStartsAFragmentedFileIsLeftAsFoundAndTheStatsSayWhy) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    Card card;  // sectors as clusters: the layout lies on no grid
    card.image = dir.file("irregular.img");
    card.clusterSectors = 1;
    createImage(card.image, 48ull << 20);
    const Card sizes{{}, 0, 64};  // recordings as for a card of 32 KiB clusters
    std::vector<Placed> whole;
    const std::int64_t starts[] = {1001, 10'007, 20'011, 30'013};
    for (const std::int64_t start : starts) {
        Placed file{record(specFor(sizes, whole.size() % 2 ? RecordingKind::mpeg4Mp3 : RecordingKind::mjpegPcm,
                                   "testsrc")),
                    {}};
        file.clusters = run(start, file.clusterCount(card));
        whole.push_back(std::move(file));
        ASSERT_LT(start * 512 + static_cast<std::int64_t>(whole.back().bytes.size()), 40'009 * 512);
        writeBytesAt(card.image, static_cast<std::uint64_t>(start * 512), whole.back().bytes);
    }
    // The fragmented one: its first 301 sectors at 40,009, random bytes after them, the rest
    // at 60,017.
    const std::vector<std::uint8_t> split = record(specFor(sizes, RecordingKind::mjpegPcm, "testsrc2"));
    const std::size_t firstBytes = 301 * 512;
    ASSERT_GT(split.size(), 2 * firstBytes);
    writeBytesAt(card.image, 40'009 * 512, std::span(split).first(firstBytes));
    {
        std::mt19937 random(41);
        std::vector<std::uint8_t> noise(64 * 1024);
        for (auto& byte : noise) byte = static_cast<std::uint8_t>(random());
        writeBytesAt(card.image, (40'009 + 301) * 512, noise);
    }
    writeBytesAt(card.image, 60'017 * 512, std::span(split).subspan(firstBytes));

    const nlohmann::json entries = scanJson(card);
    const nlohmann::json stats = nlohmann::json::parse(lastStats.substr(lastStats.find("\n{") + 1));
    EXPECT_EQ(stats["cluster_geometry"]["source"], "none") << lastStats;
    EXPECT_EQ(stats["reassembly"]["ran"], false) << lastStats;
    EXPECT_EQ(stats["reassembly"]["why"], "no cluster geometry") << lastStats;
    const CliResult text = runCli({"scan", "--stats", card.image.string()});
    EXPECT_NE(text.err.find("\nreassembly: not run: no cluster geometry"), std::string::npos) << text.err;

    const fs::path saved = recoverAll(card);
    ASSERT_EQ(entries.size(), 5u) << entries.dump(1);
    for (const Placed& file : whole) expectWhole(card, entries, file, saved);
    const nlohmann::json cut = entryOf(entries, card, Placed{split, {40'009}});
    ASSERT_FALSE(cut.is_null()) << entries.dump(1);
    EXPECT_EQ(cut["state"], "damaged") << cut.dump();
    EXPECT_EQ(cut["fragments"], 1) << cut.dump();
    const std::vector<std::uint8_t> recovered = readWholeFile(saved / cut["name"].get<std::string>());
    EXPECT_EQ(recovered, sectorsOf(card.image, 40'009, cut["sector_count"])) << "saved as found";
    ASSERT_GE(recovered.size(), firstBytes);
    EXPECT_TRUE(std::equal(split.begin(), split.begin() + static_cast<std::ptrdiff_t>(firstBytes), recovered.begin()));
}

// Two recordings whose clusters alternate, as a two-channel dashcam leaves them, and one whose
// content breaks where nothing continues it. The pass writes each only up to its break, and
// completes it once its fragments are known: every byte of the files is written about once,
// not once as found and again rebuilt; the one left unjoined is saved as found, as
// --as-found saves it.
TEST_F(FragmentedRecover, AFileFoundInFragmentsIsWrittenOnceAndOneLeftUnjoinedAsFound) {
    CARD_FOR_RECORDINGS_OR_SKIP(card, CardKind::fat16Of32KiB);
    Placed f{record(specFor(card, RecordingKind::mjpegPcm, "testsrc")), {}};
    Placed g{record(specFor(card, RecordingKind::mjpegPcm, "testsrc2")), {}};
    {
        std::mt19937 random(26);
        std::int64_t next = 100;
        std::int64_t fLeft = f.clusterCount(card);
        std::int64_t gLeft = g.clusterCount(card);
        while (fLeft > 0 || gLeft > 0) {
            for (Placed* file : {&f, &g}) {
                std::int64_t& left = file == &f ? fLeft : gLeft;
                const std::int64_t runLength = std::min<std::int64_t>(left, 1 + random() % 8);
                for (std::int64_t k = 0; k < runLength; ++k) file->clusters.push_back(next++);
                left -= runLength;
            }
        }
    }
    // H: its first two clusters, then random bytes; the rest of it is nowhere on the card.
    Placed h{record(specFor(card, RecordingKind::mjpegPcm, "testsrc")), run(900, 2)};
    const std::int64_t hCount = h.clusterCount(card);
    writeRandomClusters(card, 902, hCount, 12);
    for (const Placed* file : {&f, &g, &h}) writeClusters(card, *file);

    ASSERT_EQ(platform::DeviceTable::instance().attachImage(card.image.string()), std::nullopt);
    RecoverySession session;
    FoundFileList list(session.scanState());
    const ListAttachment attachment(session, list);
    ASSERT_EQ(session.selectDrive("C"), SizeSource::volumeReport);
    const fs::path out = dir.file("once");
    fs::create_directories(out);
    std::ostringstream console;
    app::RecoverPassOptions options;
    options.folder = std::make_shared<const platform::OpenFolder>(out);
    const app::RecoverPassOutcome pass =
        app::runRecoverPass(session, options, app::Console{console, console, false, [] { return false; }}, [] { return false; });
    ASSERT_EQ(list.entryCount(), 3) << console.str();
    EXPECT_TRUE(pass.save.failures.empty()) << console.str();

    std::int64_t savedBytes = 0;
    std::int64_t rebuiltBytes = 0;
    for (std::int32_t i = 0; i < list.entryCount(); ++i) {
        const std::vector<std::uint8_t> saved = readWholeFile(out / list.entryName(i));
        EXPECT_EQ(static_cast<std::int64_t>(saved.size()), list.entryLength(i) * kSectorBytes) << list.entryName(i);
        savedBytes += static_cast<std::int64_t>(saved.size());
        if (list.entryFragmentCount(i) > 1) rebuiltBytes += static_cast<std::int64_t>(saved.size());
        for (const Placed* file : {&f, &g}) {
            if (list.entryStart(i) != card.sectorOf(file->clusters.front())) continue;
            EXPECT_EQ(list.entryVerdict(i).state, EntryState::complete);
            ASSERT_GE(saved.size(), file->bytes.size());
            EXPECT_TRUE(std::equal(file->bytes.begin(), file->bytes.end(), saved.begin())) << list.entryName(i);
        }
    }
    // Written once: what the pass cut off again after a break (another file's bytes before the
    // header that did not belong) is less than a cluster a file.
    EXPECT_GE(pass.bytesWritten, savedBytes);
    EXPECT_LT(pass.bytesWritten, savedBytes + 3 * card.clusterBytes());
    // Read: the card once, the rebuilt files' fragments past their first once more, and the
    // unjoined file past its break.
    const auto volumeBytes = static_cast<std::int64_t>(fs::file_size(card.image));
    EXPECT_LE(session.reader().bytesReadTotal(), volumeBytes + volumeBytes / 10 + savedBytes);
    EXPECT_GT(rebuiltBytes, 0);

    // H as found, byte for byte the file --as-found saves under the same name.
    const fs::path asFound = recoverAll(card, {"--as-found"});
    std::int32_t unjoined = -1;
    for (std::int32_t i = 0; i < list.entryCount(); ++i)
        if (list.entryStart(i) == card.sectorOf(900)) unjoined = i;
    ASSERT_GE(unjoined, 0);
    EXPECT_EQ(list.entryFragmentCount(unjoined), 1);
    EXPECT_EQ(list.entryVerdict(unjoined).state, EntryState::damaged);
    const std::string name = list.entryName(unjoined);
    ASSERT_TRUE(fs::exists(asFound / name)) << name;
    EXPECT_TRUE(readWholeFile(out / name) == readWholeFile(asFound / name));
    EXPECT_TRUE(readWholeFile(out / name) ==
                sectorsOf(card.image, list.entryStart(unjoined), list.entryLength(unjoined)));
}

// On a terminal, the files completed after the scan show their progress on the scan's line
// once its reading is done: reassembly as it begins, then the files completed of those to
// complete and the bytes written for them; the line is erased before the report. So do the files written again from
// their fragments where the card has no boot sector (the pass wrote them as found). Not on a
// terminal: no line at all.
TEST_F(FragmentedRecover, TheCompletionAfterTheScanShowsItsProgressOnATerminalOnly) {
    CARD_FOR_RECORDINGS_OR_SKIP(card, CardKind::fat16Of32KiB);
    Placed a{record(specFor(card, RecordingKind::mjpegPcm, "testsrc2")), {}};
    a.clusters = joined({run(100, 2), run(110, a.clusterCount(card) - 2)});
    writeRandomClusters(card, 102, 8, 31);
    // Its first two clusters, then random bytes: held and completed as found.
    Placed h{record(specFor(card, RecordingKind::mjpegPcm, "testsrc")), run(900, 2)};
    writeRandomClusters(card, 902, h.clusterCount(card), 32);
    // Two more, so that without the boot sector the files' starts give the card's grid.
    Placed b{record(specFor(card, RecordingKind::mpeg4Mp3, "testsrc2")), {}};
    b.clusters = run(301, b.clusterCount(card));
    Placed d{record(specFor(card, RecordingKind::mpeg4Mp3, "testsrc")), {}};
    d.clusters = run(777, d.clusterCount(card));
    for (const Placed* file : {&a, &h, &b, &d}) writeClusters(card, *file);
    const std::vector<std::uint8_t> bootSector = readBytesAt(card.image, 0, 512);

    struct Case {
        const char* what;
        bool bootSector;
        bool terminal;
        const char* completed;  // how the count of files to complete reads
    };
    for (const Case& c : {Case{"held files, a terminal", true, true, "[0-2] of 2 completed"},
                          Case{"held files, not a terminal", true, false, ""},
                          Case{"no boot sector: written again, a terminal", false, true, "[01] of 1 completed"}}) {
        SCOPED_TRACE(c.what);
        if (!c.bootSector) writeBytesAt(card.image, 0, std::vector<std::uint8_t>(512, 0));
        platform::DeviceTable::instance().clear();
        const fs::path out = dir.file("out" + std::to_string(++recoveries));
        std::ostringstream standardOut;
        std::ostringstream standardError;
        const app::Console console{standardOut, standardError, c.terminal, [] { return false; }};
        ASSERT_EQ(app::runCommandLine({"recover", card.image.string(), "-o", out.string()}, console), 0)
            << standardError.str();
        EXPECT_THAT(standardOut.str(), ::testing::HasSubstr("saved 4 of 4 files"));
        const std::string err = standardError.str();
        if (!c.terminal) {
            EXPECT_EQ(err.find('\r'), std::string::npos) << err;
            continue;
        }
        EXPECT_THAT(err, ::testing::HasSubstr("\rrecovering "));
        // Told at once when the reading is done: two files broke, none is rebuilt yet.
        EXPECT_THAT(err, ::testing::HasSubstr("\rreassembling  2 to rebuild"));
        // Drawn at least once every file is handed over (the line is free again after the scan).
        EXPECT_THAT(err, ::testing::ContainsRegex(std::string("\rcompleting [0-9.]+%  [-0-9.]+ MB/s  written "
                                                              "[0-9.]+ [kMG]?B  ") +
                                                  c.completed + "  [-:0-9]+ left"));
        // Erased before the report: the last carriage return ends a line of blanks.
        const std::size_t lastReturn = err.rfind('\r');
        ASSERT_NE(lastReturn, std::string::npos);
        const std::size_t returnBefore = err.rfind('\r', lastReturn - 1);
        ASSERT_NE(returnBefore, std::string::npos);
        EXPECT_EQ(err.find_first_not_of(' ', returnBefore + 1), lastReturn) << err;
        EXPECT_THAT(err.substr(lastReturn + 1), ::testing::StartsWith("scanned " + card.image.string()));
    }
    // A scan tells its reassembly the same way.
    platform::DeviceTable::instance().clear();
    writeBytesAt(card.image, 0, bootSector);
    std::ostringstream scanOut;
    std::ostringstream scanError;
    ASSERT_EQ(app::runCommandLine({"scan", card.image.string()}, app::Console{scanOut, scanError, true, [] { return false; }}), 0);
    EXPECT_THAT(scanError.str(), ::testing::HasSubstr("\rscanning "));
    EXPECT_THAT(scanError.str(), ::testing::HasSubstr("\rreassembling  2 to rebuild"));
}

// The source goes away once the scan is over, while the files it held back are completed from
// it: a file rebuilt from fragments is already saved (waited for, or not: then it may be in
// the middle of its completion), the one left unjoined is completed as found after that.
//  - Cut short, the image still opens and the sectors past its end read as zeros: that file
//    is saved with them and named for it, as a file cut short during the scan is.
//  - Cut short and removed (a card pulled out), nothing can be read any more: the run ends
//    with the error of a source gone, and nothing of the files it could not finish stays.
//  - A loop device detached while the completion holds it open (the rebuilt file saved: the
//    thread that wrote it keeps its device open) stays until it is let go: every file comes
//    back whole, and the device is gone once the run is over. (Detached
//    while nothing holds it, the device is free at once, and another test running beside
//    this one may bind it to its own image before the completion opens it again.)
// Either way every file saved before stays, whole, and no partial file is left.
enum class Going {
    cutShort,            // the image cut inside the file left unjoined
    cutShortAndRemoved,  // its name goes too: it cannot be opened again
    loopDetached,        // the source is a loop device over the image, detached
};

struct GoneCase {
    const char* what;
    Going going;
    bool waitForRebuilt;  // the source goes only once the rebuilt file is saved
    // The unjoined file: saved, with zeros from the start of this cluster on (-1: none); or
    // not saved.
    bool unjoinedSaved;
    std::int64_t zerosFromCluster;
    app::ExitCode code;
};

class SourceGoneWhileCompleting : public FragmentedRecover, public ::testing::WithParamInterface<GoneCase> {};

TEST_P(SourceGoneWhileCompleting, KeepsTheFilesSavedAndLeavesNothingUnfinished) {
    const GoneCase& c = GetParam();
    CARD_FOR_RECORDINGS_OR_SKIP(card, CardKind::fat16Of32KiB);
    Placed whole{record(specFor(card, RecordingKind::mjpegPcm, "testsrc")), {}};
    whole.clusters = run(20, whole.clusterCount(card));
    Placed second{record(specFor(card, RecordingKind::mjpegPcm, "testsrc2")), {}};
    second.clusters = joined({run(100, 2), run(110, second.clusterCount(card) - 2)});
    writeRandomClusters(card, 102, 8, 41);
    // Its first two clusters, then random bytes: held, and completed as found after the scan.
    Placed unjoined{record(specFor(card, RecordingKind::mjpegPcm, "testsrc")), run(900, 2)};
    writeRandomClusters(card, 902, unjoined.clusterCount(card), 42);
    for (const Placed* file : {&whole, &second, &unjoined}) writeClusters(card, *file);
    LoopDevice loop;
    if (c.going == Going::loopDetached) {
        if (::geteuid() != 0) GTEST_SKIP() << "loop devices need root";
        if (const auto refused = loop.attach(card.image, {}, true)) GTEST_SKIP() << *refused;
    }
    const std::string loopPath = loop.path();
    const fs::path source = c.going == Going::loopDetached ? fs::path(loopPath) : card.image;

    ASSERT_EQ(platform::DeviceTable::instance().attachImage(source.string()), std::nullopt);
    RecoverySession session;
    FoundFileList list(session.scanState());
    const ListAttachment attachment(session, list);
    ASSERT_EQ(session.selectDrive("C"), SizeSource::volumeReport);
    // The card as it was, for what the saved files must hold.
    const std::vector<std::uint8_t> before = sectorsOf(card.image, 0, session.scanState().totalSectors);
    const fs::path out = dir.file("saved");
    fs::create_directories(out);
    const auto entryAt = [&](const Placed& file) {
        for (std::int32_t i = 0; i < list.entryCount(); ++i)
            if (list.entryStart(i) == card.sectorOf(file.clusters.front())) return i;
        return -1;
    };
    bool gone = false;
    // Asked once more after the scan, before the files left are completed.
    const auto goAwayAfterTheScan = [&] {
        if (gone || session.isScanning()) return false;
        gone = true;
        if (c.waitForRebuilt) {
            const std::int32_t index = entryAt(second);
            EXPECT_GE(index, 0);
            for (int tries = 0; index >= 0 && tries < 2000 && !fs::exists(out / list.entryName(index)); ++tries)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        switch (c.going) {
        case Going::cutShort:
            fs::resize_file(source, static_cast<std::uintmax_t>(card.sectorOf(903) * kSectorBytes));
            break;
        case Going::cutShortAndRemoved: {
            // The name first, then the bytes: no read in between finds it cut short but there.
            const int image = ::open(source.c_str(), O_WRONLY);
            EXPECT_GE(image, 0);
            EXPECT_TRUE(fs::remove(source));
            EXPECT_EQ(::ftruncate(image, 0), 0);
            ::close(image);
            break;
        }
        case Going::loopDetached:
            loop.detach();
            break;
        }
        return false;
    };
    std::ostringstream console;
    const app::Console quiet{console, console, false, [] { return false; }};
    app::RecoverPassOptions options;
    options.folder = std::make_shared<const platform::OpenFolder>(out);
    const app::RecoverPassOutcome pass = app::runRecoverPass(session, options, quiet, goAwayAfterTheScan);
    ASSERT_TRUE(gone);
    ASSERT_EQ(list.entryCount(), 3) << console.str();
    // What the command tells, as `vantrel recover` tells it.
    const app::ResolvedSource shown{"C", source.string(), source.string(), SizeSource::volumeReport};
    const app::ScanVerdict verdict = app::judgeScan(shown, session.scanState(), pass.scan);
    const app::ExitCode code = app::reportSave(pass.save, session, shown, out, quiet, verdict.code);
    const std::string told = console.str();
    EXPECT_EQ(code, c.code) << told;

    for (const std::string& name : filesIn(out)) EXPECT_FALSE(name.ends_with(".partial")) << name;
    const auto savedBytes = [&](std::int32_t index) { return readWholeFile(out / list.entryName(index)); };
    // The entry's bytes on the card as it was, in file order.
    const auto cardBytes = [&](std::int32_t index) {
        std::vector<std::uint8_t> bytes;
        for (const SectorRange& extent : list.entryExtents(index))
            bytes.insert(bytes.end(), before.begin() + extent.firstSector * kSectorBytes,
                         before.begin() + (extent.firstSector + extent.sectorCount) * kSectorBytes);
        return bytes;
    };
    // Saved in the scan's pass, and rebuilt before the source went (or in one piece, in the pass).
    const std::int32_t wholeIndex = entryAt(whole);
    ASSERT_GE(wholeIndex, 0);
    EXPECT_EQ(savedBytes(wholeIndex), cardBytes(wholeIndex));
    const std::int32_t secondIndex = entryAt(second);
    ASSERT_GE(secondIndex, 0);
    EXPECT_EQ(list.entryFragmentCount(secondIndex), 2);
    if (c.waitForRebuilt || fs::exists(out / list.entryName(secondIndex)))
        EXPECT_EQ(savedBytes(secondIndex), cardBytes(secondIndex)) << told;

    const std::int32_t unjoinedIndex = entryAt(unjoined);
    ASSERT_GE(unjoinedIndex, 0);
    const std::string unjoinedName = list.entryName(unjoinedIndex);
    if (!c.unjoinedSaved) {
        EXPECT_THAT(told, ::testing::HasSubstr(source.string() + " (" + source.string() +
                                               ") could not be opened for reading; nothing more was saved"));
        EXPECT_FALSE(fs::exists(out / unjoinedName)) << told;
    } else {
        // Its own bytes and what followed them, zeros from where the source had none.
        const std::int64_t start = list.entryStart(unjoinedIndex);
        const std::int64_t sectorCount = list.entryLength(unjoinedIndex);
        std::vector<std::uint8_t> expected = cardBytes(unjoinedIndex);
        if (c.zerosFromCluster >= 0) {
            const std::int64_t zeroSector = card.sectorOf(c.zerosFromCluster);
            std::fill(expected.begin() + (zeroSector - start) * kSectorBytes, expected.end(), 0);
            EXPECT_THAT(told, ::testing::HasSubstr(unjoinedName + " was saved with " +
                                                   std::to_string(start + sectorCount - zeroSector) + " of its " +
                                                   std::to_string(sectorCount) +
                                                   " sectors unreadable, as zeros (the first is sector " +
                                                   std::to_string(zeroSector) + ")"));
        }
        EXPECT_EQ(savedBytes(unjoinedIndex), expected);
        EXPECT_THAT(told, ::testing::HasSubstr("saved 3 of 3 files"));
    }
    if (c.going == Going::loopDetached) {
        // Let go of by the run, the device is detached: no loop device shows the card any more
        // (the device itself may already serve another test's image).
        std::string bound;
        EXPECT_EQ(runTool({"losetup", "-j", card.image.string()}, &bound), 0);
        EXPECT_EQ(bound, "") << loopPath;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SourceGoneWhileCompleting,
    ::testing::Values(
        GoneCase{"cut_short", Going::cutShort, true, true, 903, app::ExitCode::doneWithFailures},
        GoneCase{"cut_short_and_removed", Going::cutShortAndRemoved, true, false, -1,
                 app::ExitCode::sourceUnreadable},
        GoneCase{"cut_short_and_removed_at_once", Going::cutShortAndRemoved, false, false, -1,
                 app::ExitCode::sourceUnreadable},
        GoneCase{"loop_device_detached_while_held_open", Going::loopDetached, true, true, -1,
                 app::ExitCode::done}),
    [](const auto& info) { return std::string(info.param.what); });

// Without a boot sector the pass writes a fragmented file as found, and it is written again
// from its fragments after the scan, when the grid the files' starts give is known. A source
// gone by then cannot give the fragments: the file the pass saved stays as it was, beside the
// error of a source gone; it is not removed for a file that cannot be written.
TEST_F(FragmentedRecover, WithoutABootSectorASourceGoneAfterTheScanKeepsTheFileSavedAsFound) {
    CARD_FOR_RECORDINGS_OR_SKIP(card, CardKind::fat16Of32KiB);
    layFourWithoutBootSector(card, 51);
    const fs::path source = card.image;

    ASSERT_EQ(platform::DeviceTable::instance().attachImage(source.string()), std::nullopt);
    RecoverySession session;
    FoundFileList list(session.scanState());
    const ListAttachment attachment(session, list);
    ASSERT_EQ(session.selectDrive("C"), SizeSource::volumeReport);
    const fs::path out = dir.file("saved");
    fs::create_directories(out);
    // What the folder holds once the scan is over, the source gone right then.
    std::map<std::string, std::vector<std::uint8_t>> savedByThePass;
    bool gone = false;
    const auto goAwayAfterTheScan = [&] {
        if (gone || session.isScanning()) return false;
        gone = true;
        for (const std::string& name : filesIn(out)) savedByThePass[name] = readWholeFile(out / name);
        const int image = ::open(source.c_str(), O_WRONLY);
        EXPECT_GE(image, 0);
        EXPECT_TRUE(fs::remove(source));
        EXPECT_EQ(::ftruncate(image, 0), 0);
        ::close(image);
        return false;
    };
    std::ostringstream console;
    const app::Console quiet{console, console, false, [] { return false; }};
    app::RecoverPassOptions options;
    options.folder = std::make_shared<const platform::OpenFolder>(out);
    const app::RecoverPassOutcome pass = app::runRecoverPass(session, options, quiet, goAwayAfterTheScan);
    ASSERT_TRUE(gone);
    ASSERT_EQ(pass.scan.result.geometry.source, GeometrySource::inferred);
    std::int32_t rebuilt = -1;
    for (std::int32_t i = 0; i < list.entryCount(); ++i)
        if (list.entryFragmentCount(i) > 1) rebuilt = i;
    ASSERT_GE(rebuilt, 0) << "nothing was found in fragments";
    const app::ResolvedSource shown{"C", source.string(), source.string(), SizeSource::volumeReport};
    const app::ScanVerdict verdict = app::judgeScan(shown, session.scanState(), pass.scan);
    const app::ExitCode code = app::reportSave(pass.save, session, shown, out, quiet, verdict.code);
    const std::string told = console.str();

    EXPECT_EQ(savedByThePass.size(), 4u) << told;
    std::map<std::string, std::vector<std::uint8_t>> savedAtTheEnd;
    for (const std::string& name : filesIn(out)) savedAtTheEnd[name] = readWholeFile(out / name);
    EXPECT_TRUE(savedAtTheEnd == savedByThePass) << told;
    EXPECT_EQ(code, app::ExitCode::sourceUnreadable) << told;
    EXPECT_THAT(told, ::testing::HasSubstr(source.string() + " (" + source.string() +
                                           ") could not be opened for reading; nothing more was saved"));
    // Told as it is: not saved from its fragments, kept as found; the others saved.
    const std::string name = list.entryName(rebuilt);
    EXPECT_THAT(told, ::testing::HasSubstr(name + " was not written from its fragments; the file saved as found "
                                                  "stays as " + name + " (what --as-found saves)"));
    EXPECT_THAT(told, ::testing::Not(::testing::HasSubstr("saved " + name)));
    EXPECT_THAT(told, ::testing::HasSubstr("saved 3 of 4 files"));
}

// A Ctrl-C while the files found in fragments are written after the scan (or during reassembly,
// before them) stops that writing:
// the files made whole by then stay, the others are removed with nothing left of them, and the
// run tells that it was interrupted (status 1). The files held back on a boot sector's grid
// are given up at their next write; without a boot sector, where the pass wrote a fragmented
// file as found to write it again from its fragments, the file as found stays, told as such.
TEST_F(FragmentedRecover, ACtrlCWhileTheFilesAreCompletedStopsThemAndKeepsTheOnesWhole) {
    CARD_FOR_RECORDINGS_OR_SKIP(card, CardKind::fat16Of32KiB);
    Placed whole{record(specFor(card, RecordingKind::mjpegPcm, "testsrc")), {}};
    whole.clusters = run(20, whole.clusterCount(card));
    Placed rebuilt{record(specFor(card, RecordingKind::mjpegPcm, "testsrc2")), {}};
    rebuilt.clusters = joined({run(100, 2), run(110, rebuilt.clusterCount(card) - 2)});
    writeRandomClusters(card, 102, 8, 61);
    Placed unjoined{record(specFor(card, RecordingKind::mjpegPcm, "testsrc")), run(900, 2)};
    writeRandomClusters(card, 902, unjoined.clusterCount(card), 62);
    // A fourth start, so that without the boot sector the starts give the card's grid.
    Placed other{record(specFor(card, RecordingKind::mpeg4Mp3, "testsrc2")), {}};
    other.clusters = run(301, other.clusterCount(card));
    for (const Placed* file : {&whole, &rebuilt, &unjoined, &other}) writeClusters(card, *file);
    const std::vector<std::uint8_t> bootSector = readBytesAt(card.image, 0, 512);

    for (const auto& [withBootSector, fromTheFirstLook] :
         std::vector<std::pair<bool, bool>>{{true, false}, {true, true}, {false, false}, {false, true}}) {
        SCOPED_TRACE(withBootSector ? "held files" : "no boot sector: written again after the scan");
        SCOPED_TRACE(fromTheFirstLook ? "from the look right after the scan (reassembly)" : "from the look after it");
        writeBytesAt(card.image, 0, withBootSector ? bootSector : std::vector<std::uint8_t>(512, 0));
        platform::DeviceTable::instance().clear();
        ASSERT_EQ(platform::DeviceTable::instance().attachImage(card.image.string()), std::nullopt);
        RecoverySession session;
        FoundFileList list(session.scanState());
        const ListAttachment attachment(session, list);
        ASSERT_EQ(session.selectDrive("C"), SizeSource::volumeReport);
        const std::vector<std::uint8_t> cardBytes = sectorsOf(card.image, 0, session.scanState().totalSectors);
        const fs::path out = dir.file("out" + std::to_string(++recoveries));
        fs::create_directories(out);
        // At the look right after the scan (a Ctrl-C during reassembly), or only at the next.
        int looksAfterTheScan = 0;
        const auto ctrlCOnceTheScanIsOver = [&] {
            return !session.isScanning() && (++looksAfterTheScan > 1 || fromTheFirstLook);
        };
        std::ostringstream console;
        const app::Console quiet{console, console, false, [] { return false; }};
        app::RecoverPassOptions options;
        options.folder = std::make_shared<const platform::OpenFolder>(out);
        const app::RecoverPassOutcome pass = app::runRecoverPass(session, options, quiet, ctrlCOnceTheScanIsOver);
        ASSERT_GT(looksAfterTheScan, 1);
        ASSERT_EQ(list.entryCount(), 4) << console.str();
        const app::ResolvedSource shown{"C", card.image.string(), card.image.string(), SizeSource::volumeReport};
        const app::ScanVerdict verdict = app::judgeScan(shown, session.scanState(), pass.scan);
        const app::ExitCode code = app::reportSave(pass.save, session, shown, out, quiet, verdict.code);
        const std::string told = console.str();
        EXPECT_EQ(code, app::ExitCode::doneWithFailures) << told;
        EXPECT_THAT(told, ::testing::HasSubstr("vantrel: interrupted; "));

        // Every file in the folder is one the report names, whole; none is partial.
        std::int32_t rebuiltIndex = -1;
        for (std::int32_t i = 0; i < list.entryCount(); ++i)
            if (list.entryFragmentCount(i) > 1) rebuiltIndex = i;
        ASSERT_GE(rebuiltIndex, 0);
        const auto bytesOf = [&](std::span<const SectorRange> extents) {
            std::vector<std::uint8_t> bytes;
            for (const SectorRange& extent : extents)
                bytes.insert(bytes.end(), cardBytes.begin() + extent.firstSector * kSectorBytes,
                             cardBytes.begin() + (extent.firstSector + extent.sectorCount) * kSectorBytes);
            return bytes;
        };
        std::int32_t savedCount = 0;
        for (std::int32_t i = 0; i < list.entryCount(); ++i) {
            const std::string name = list.entryName(i);
            const bool reported = told.find("saved " + name + "  ") != std::string::npos;
            savedCount += reported ? 1 : 0;
            if (!withBootSector && i == rebuiltIndex) {
                // Kept as the pass saved it: the sectors as found from its start.
                EXPECT_FALSE(reported) << told;
                EXPECT_THAT(told, ::testing::HasSubstr(name + " was not written from its fragments; the file saved as "
                                                              "found stays as "));
                continue;
            }
            EXPECT_EQ(reported, fs::exists(out / name)) << name << "\n" << told;
            if (reported) EXPECT_EQ(readWholeFile(out / name), bytesOf(list.entryExtents(i))) << name;
        }
        for (const std::string& name : filesIn(out)) EXPECT_FALSE(name.ends_with(".partial")) << name;
        EXPECT_THAT(told, ::testing::HasSubstr("saved " + std::to_string(savedCount) + " of 4 files"));
        // The files saved in the scan's pass all stay.
        for (const Placed* file : {&whole, &other}) {
            bool saved = false;
            for (std::int32_t i = 0; i < list.entryCount(); ++i)
                if (list.entryStart(i) == card.sectorOf(file->clusters.front())) saved = fs::exists(out / list.entryName(i));
            EXPECT_TRUE(saved) << told;
        }
    }
}

// A file-size limit stands in for a disk that fills up while a file found in fragments is
// completed after the scan: the file is named as not saved and nothing of it stays, under its
// finished name or a partial one; a small file beside it is saved whole.
TEST_F(FragmentedRecover, AFragmentedFileThatDoesNotFitLeavesNothingBehind) {
    CARD_FOR_RECORDINGS_OR_SKIP(card, CardKind::fat16Of32KiB);
    Placed a{record(specFor(card, RecordingKind::mjpegPcm, "testsrc2")), {}};
    const std::int64_t count = a.clusterCount(card);
    a.clusters = joined({run(200, 2), run(210, count - 2)});
    writeRandomClusters(card, 202, 8, 13);
    writeClusters(card, a);
    const std::vector<std::uint8_t> small = simpleAvi(40'000);
    writeBytesAt(card.image, static_cast<std::uint64_t>(card.sectorOf(100) * 512), small);

    const nlohmann::json entries = scanJson(card);
    const nlohmann::json entry = entryOf(entries, card, a);
    ASSERT_FALSE(entry.is_null());
    ASSERT_EQ(entry["fragments"], 2) << entry.dump();
    const std::string name = entry["name"];
    // Room for its first fragment and past it, not for all of it.
    const auto limitBytes = static_cast<rlim_t>(6 * card.clusterBytes());
    ASSERT_GT(a.bytes.size(), limitBytes);
    const auto limitFileSize = [limitBytes] {
        std::signal(SIGXFSZ, SIG_IGN);  // the write then fails with EFBIG instead of killing us
        const rlimit limit{limitBytes, limitBytes};
        return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    };
    const fs::path out = dir.file("limited");
    const CliResult result = runCliInChild({"recover", card.image.string(), "-o", out.string()}, limitFileSize);
    ASSERT_NE(result.status, kChildSetupFailed);
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_THAT(result.err, ::testing::HasSubstr(name + " was not saved: File too large; its partial file was removed"));
    std::string smallName;
    for (const auto& listed : entries)
        if (listed["start_sector"] == card.sectorOf(100)) smallName = listed["name"];
    ASSERT_FALSE(smallName.empty());
    EXPECT_EQ(filesIn(out), (std::set<std::string>{smallName}));
    const std::vector<std::uint8_t> saved = readWholeFile(out / smallName);
    ASSERT_GE(saved.size(), small.size());
    EXPECT_TRUE(std::equal(small.begin(), small.end(), saved.begin()));
}

// Ctrl-C once the scan has passed a file that broke, while a later one is being written: the
// held file is whole as found by then and is saved as found (no reassembly ran), as
// --as-found saves it; the one being written is removed, and no partial file stays.
TEST_F(FragmentedRecover, ACtrlCAfterAFileThatBrokeSavesItAsFoundAndRemovesTheOneBeingWritten) {
    CARD_FOR_RECORDINGS_OR_SKIP(card, CardKind::fat16Of32KiB);
    Placed a{record(specFor(card, RecordingKind::mjpegPcm, "testsrc2")), {}};
    const std::int64_t count = a.clusterCount(card);
    a.clusters = joined({run(100, 2), run(110, count - 2)});
    writeRandomClusters(card, 102, 8, 14);
    writeClusters(card, a);
    Placed b{record(specFor(card, RecordingKind::mjpegPcm, "testsrc")), {}};
    b.clusters = run(2000, b.clusterCount(card));
    writeClusters(card, b);

    const fs::path asFound = recoverAll(card, {"--as-found"});
    std::string firstName;
    for (const std::string& name : filesIn(asFound))
        if (name.starts_with("10000000-")) firstName = name;
    ASSERT_FALSE(firstName.empty());

    const fs::path out = dir.file("stopped");
    const auto secondIsBeingWritten = [&] {
        std::error_code ignored;
        for (const auto& file : fs::directory_iterator(out, ignored)) {
            const std::string name = file.path().filename().string();
            if (name.starts_with("10000001-") && name.ends_with(".partial")) return true;
        }
        return false;
    };
    const CliResult result = runCli({"recover", card.image.string(), "-o", out.string()}, secondIsBeingWritten);
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_THAT(result.err, ::testing::HasSubstr("interrupted; the 1 file being written was removed"));
    EXPECT_EQ(filesIn(out), (std::set<std::string>{firstName})) << result.err;
    EXPECT_TRUE(readWholeFile(out / firstName) == readWholeFile(asFound / firstName));
}

// How many runs of clusters mtools gave a file ("::/NAME <3-33> <96-131>": two).
int fatRunsOf(const fs::path& image, const std::string& name) {
    std::string chain;
    EXPECT_EQ(runTool({"mshowfat", "-i", image.string(), "::" + name}, &chain), 0) << chain;
    return static_cast<int>(std::count(chain.begin(), chain.end(), '<'));
}

// A real FAT32 card of 32 KiB clusters through a season of use: recordings copied in with
// mtools, some deleted, longer ones copied into the holes (the free-cluster hint reset, as a
// camera that looks for free clusters from the start does), then a quick format. Every
// recording still on the card comes back byte for byte, with as many fragments as the file
// system gave it.
TEST_F(FragmentedRecover, AFat32CardAfterDeletingRefillingAndFormattingGivesEveryRecordingBack) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    if (!have("mkfs.vfat") || !have("mcopy") || !have("mshowfat")) GTEST_SKIP() << "mkfs.vfat or mtools is missing";
    Card card;
    card.image = dir.file("fat32.img");
    createImage(card.image, 2200ull << 20);  // FAT32 needs 65,525 clusters; sparse
    ASSERT_EQ(runTool({"mkfs.vfat", "-F", "32", "-s", "64", card.image.string()}), 0);
    card.clusterSectors = 64;

    std::map<std::string, std::vector<std::uint8_t>> onCard;
    const auto copyIn = [&](const std::string& name, RecordingSpec spec) {
        spec.noiseSeed = ++recordings;
        const fs::path file = dir.file(name);
        onCard[name] = encodeRecording(file, spec);
        ASSERT_EQ(runTool({"mcopy", "-i", card.image.string(), file.string(), "::" + name}), 0);
    };
    RecordingSpec small = specFor(card, RecordingKind::mjpegPcm, "testsrc");
    for (int i = 1; i <= 6; ++i) copyIn("R" + std::to_string(i) + ".AVI", small);
    for (const char* gone : {"R2.AVI", "R4.AVI"}) {
        ASSERT_EQ(runTool({"mdel", "-i", card.image.string(), std::string("::") + gone}), 0);
        onCard.erase(gone);
    }
    // FSInfo's next-free hint (sector 1, byte 492) unknown: allocation starts from the front.
    writeBytesAt(card.image, 512 + 492, std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0xFF});
    RecordingSpec longer = specFor(card, RecordingKind::mjpegPcm, "testsrc2");
    longer.seconds = 6;
    copyIn("L1.AVI", longer);
    RecordingSpec mpeg4 = specFor(card, RecordingKind::mpeg4Mp3, "testsrc");
    mpeg4.seconds = 30;
    copyIn("L2.AVI", mpeg4);
    std::map<std::string, int> runs;
    for (const auto& [name, bytes] : onCard) runs[name] = fatRunsOf(card.image, name);
    EXPECT_GE(runs["L1.AVI"], 2) << "the refill did not fragment the longer recording";
    ASSERT_EQ(runTool({"mkfs.vfat", "-F", "32", "-s", "64", card.image.string()}), 0);

    const nlohmann::json entries = scanJson(card);
    const fs::path saved = recoverAll(card);
    for (const auto& [name, bytes] : onCard) {
        bool found = false;
        for (const auto& entry : entries) {
            const std::vector<std::uint8_t> file = readWholeFile(saved / entry["name"].get<std::string>());
            if (file.size() < bytes.size() || !std::equal(bytes.begin(), bytes.end(), file.begin())) continue;
            found = true;
            EXPECT_EQ(entry["state"], "complete") << name << " " << entry.dump();
            EXPECT_EQ(entry["fragments"], runs[name]) << name << " " << entry.dump();
        }
        EXPECT_TRUE(found) << name << " did not come back whole\n" << entries.dump(1) << "\n" << lastStats;
    }
}

// Where each cluster of a file lies on the card, in file order, found by its bytes (every
// cluster of these recordings differs from every other); -1 where none holds it, or more than one.
std::vector<std::int64_t> clustersHolding(const Card& card, const std::vector<std::uint8_t>& volume,
                                          const std::vector<std::uint8_t>& file) {
    const auto clusterBytes = static_cast<std::size_t>(card.clusterBytes());
    const auto heapByte = static_cast<std::size_t>(card.firstClusterSector * 512);
    constexpr std::size_t keyBytes = 32;
    std::map<std::string, std::vector<std::int64_t>> byFirstBytes;
    for (std::size_t at = heapByte; at + clusterBytes <= volume.size(); at += clusterBytes)
        byFirstBytes[std::string(volume.begin() + static_cast<std::ptrdiff_t>(at),
                                 volume.begin() + static_cast<std::ptrdiff_t>(at + keyBytes))]
            .push_back(static_cast<std::int64_t>((at - heapByte) / clusterBytes));
    std::vector<std::int64_t> clusters;
    for (std::size_t from = 0; from < file.size(); from += clusterBytes) {
        const std::size_t count = std::min(clusterBytes, file.size() - from);
        const auto begin = file.begin() + static_cast<std::ptrdiff_t>(from);
        std::vector<std::int64_t> holding;
        if (count >= keyBytes) {
            const auto found = byFirstBytes.find(std::string(begin, begin + static_cast<std::ptrdiff_t>(keyBytes)));
            if (found != byFirstBytes.end())
                for (const std::int64_t cluster : found->second)
                    if (std::equal(begin, begin + static_cast<std::ptrdiff_t>(count),
                                   volume.begin() + static_cast<std::ptrdiff_t>(card.sectorOf(cluster) * 512)))
                        holding.push_back(cluster);
        }
        clusters.push_back(holding.size() == 1 ? holding.front() : -1);
    }
    return clusters;
}

int runsOf(const std::vector<std::int64_t>& clusters) {
    int runs = clusters.empty() ? 0 : 1;
    for (std::size_t i = 1; i < clusters.size(); ++i)
        if (clusters[i] != clusters[i - 1] + 1) ++runs;
    return runs;
}

// A real exFAT card of 128 KiB clusters through the same season: made by mkfs.exfat, mounted
// through FUSE (the exFAT driver of exfat-fuse, on a loop device), recordings of both kinds
// copied in, every other one deleted, two longer ones copied in after (the driver takes the
// first free clusters, so they fill the holes and fragment), two more written at once as a
// two-channel camera does (their clusters alternate), and two such never closed, unmounted and
// formatted again.
// Where each file's clusters lay is read back from the card by their bytes before the format,
// so the count of fragments expected is the file system's own, not the test's plan.
TEST_F(FragmentedRecover, AnExfatCardAfterDeletingRefillingAndFormattingGivesEveryRecordingBack) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    if (!have("mkfs.exfat") || !have("mount.exfat-fuse")) GTEST_SKIP() << "exfatprogs or exfat-fuse is missing";
    if (!fs::exists("/dev/fuse")) GTEST_SKIP() << "this kernel has no FUSE device";
    Card card;
    card.image = dir.file("exfat-cycle.img");
    createImage(card.image, 48ull << 20);
    const std::vector<std::string> format = {"mkfs.exfat", "-c", "128K", card.image.string()};
    ASSERT_EQ(runTool(format), 0);
    const auto layout = platform::bootSectorClusters(readBytesAt(card.image, 0, 512));
    ASSERT_TRUE(layout);
    ASSERT_EQ(layout->clusterSectors, 256);
    card.firstClusterSector = layout->firstClusterSector;
    card.clusterSectors = layout->clusterSectors;

    std::map<std::string, std::vector<std::uint8_t>> onCard;
    {
        LoopDevice loop;
        TestMount mounted;  // declared after its device: taken down first, even when a check fails
        if (const auto refused = loop.attach(card.image)) GTEST_SKIP() << *refused;
        const fs::path folder = dir.file("card");
        if (const auto refused = mounted.mountWith({"mount.exfat-fuse", loop.path()}, folder)) FAIL() << *refused;
        const auto copyIn = [&](const std::string& name, RecordingSpec spec) {
            spec.noiseSeed = ++recordings;
            const fs::path file = dir.file(name);
            onCard[name] = encodeRecording(file, spec);
            fs::copy_file(file, folder / name);
        };
        RecordingSpec mjpeg = specFor(card, RecordingKind::mjpegPcm, "testsrc");
        mjpeg.seconds = 2;
        RecordingSpec mpeg4 = specFor(card, RecordingKind::mpeg4Mp3, "testsrc2");
        mpeg4.seconds = 12;
        for (const char* name : {"R1.AVI", "R2.AVI", "R3.AVI", "R4.AVI", "R5.AVI", "R6.AVI", "R7.AVI"})
            copyIn(name, name[1] == '3' || name[1] == '6' ? mpeg4 : mjpeg);
        for (const char* gone : {"R2.AVI", "R4.AVI", "R6.AVI"}) {
            ASSERT_TRUE(fs::remove(folder / gone));
            onCard.erase(gone);
        }
        RecordingSpec longer = specFor(card, RecordingKind::mjpegPcm, "testsrc2");
        longer.seconds = 5;
        copyIn("L1.AVI", longer);
        mpeg4.seconds = 20;
        copyIn("L2.AVI", mpeg4);
        // Two channels recorded at once: the two files grow in turns, a run of 1 to 3 clusters
        // each, and the driver gives each run the next free clusters, so their clusters alternate.
        RecordingSpec channel = specFor(card, RecordingKind::mjpegPcm, "testsrc");
        channel.seconds = 3;
        copyTogether(card, folder, {"D1.AVI", "D2.AVI"}, channel, onCard);
        channel.toPipe = true;  // and two that were never closed (the power went)
        copyTogether(card, folder, {"P1.AVI", "P2.AVI"}, channel, onCard);
        mounted.unmount();  // the driver writes everything back before the unmount returns
        loop.detach();
    }

    const std::vector<std::uint8_t> volume = readBytesAt(card.image, 0, fs::file_size(card.image));
    std::map<std::string, Placed> placed;
    for (const auto& [name, bytes] : onCard) {
        Placed file{bytes, clustersHolding(card, volume, bytes)};
        EXPECT_EQ(std::count(file.clusters.begin(), file.clusters.end(), -1), 0) << name << " is not on the card";
        placed[name] = std::move(file);
    }
    ASSERT_FALSE(HasFailure());
    EXPECT_GE(runsOf(placed["L1.AVI"].clusters), 2) << "the refill did not fragment the MJPEG recording";
    EXPECT_GE(runsOf(placed["L2.AVI"].clusters), 2) << "the refill did not fragment the MPEG-4 recording";
    EXPECT_GE(runsOf(placed["D1.AVI"].clusters), 4) << "the two channels' clusters do not alternate";
    EXPECT_GE(runsOf(placed["D2.AVI"].clusters), 4) << "the two channels' clusters do not alternate";
    EXPECT_GE(runsOf(placed["P1.AVI"].clusters), 4) << "the two channels' clusters do not alternate";
    EXPECT_GE(runsOf(placed["P2.AVI"].clusters), 4) << "the two channels' clusters do not alternate";
    EXPECT_EQ(runsOf(placed["R1.AVI"].clusters), 1);
    ASSERT_EQ(runTool(format), 0);

    const nlohmann::json entries = scanJson(card);
    const fs::path saved = recoverAll(card);
    for (const auto& [name, file] : placed) {
        SCOPED_TRACE(name);  // P1 and P2 were never closed: whole, but still unfinalised
        expectWhole(card, entries, file, saved, name[0] == 'P' ? "unfinalised" : "complete");
    }
    // The deleted recordings' clusters were all taken again: nothing else is on the card.
    EXPECT_EQ(entries.size(), placed.size()) << entries.dump(1);
}

// The same recording never closed, split in two and joined: beside it as found, its playable
// copy holds its chunks with the sizes, counts and index a player needs.
// A file found whole only once its fragments are joined, with a sector in its second fragment
// that the copy of the card never read: rebuilt, it is still not complete, so --complete-only
// leaves it out like any file holding such a sector.
TEST_F(FragmentedRecover, ARebuiltFileWithASectorNeverReadIsNotSavedAsComplete) {
    CARD_FOR_RECORDINGS_OR_SKIP(card, CardKind::fat16Of32KiB);
    Placed file{record(specFor(card, RecordingKind::mjpegPcm, "testsrc2")), {}};
    const std::int64_t count = file.clusterCount(card);
    file.clusters = joined({run(200, count / 2), run(200 + count / 2 + 5, count - count / 2)});
    writeRandomClusters(card, 200 + count / 2, 5, 11);
    writeClusters(card, file);

    // Whole without the map: joined and complete.
    const nlohmann::json entries = scanJson(card);
    expectWhole(card, entries, file, recoverAll(card, {"--complete-only"}));

    const std::int64_t neverRead = card.sectorOf(file.clusters[static_cast<std::size_t>(count / 2 + 1)]) + 3;
    const std::int64_t imageBytes = static_cast<std::int64_t>(fs::file_size(card.image));
    const fs::path map = dir.file("card.map");
    writeWholeFile(map, [&] {
        const std::string text = "# current_pos  current_status  current_pass\n0x0  +  1\n0 " +
                                 std::to_string(neverRead * 512) + " +\n" +
                                 std::to_string(neverRead * 512) + " 512 -\n" + std::to_string(neverRead * 512 + 512) +
                                 " " + std::to_string(imageBytes - neverRead * 512 - 512) + " +\n";
        return std::vector<std::uint8_t>(text.begin(), text.end());
    }());
    const fs::path out = dir.file("mapped");
    const CliResult result =
        runCli({"recover", card.image.string(), "--mapfile", map.string(), "-o", out.string(), "--complete-only"});
    const std::string name = entryOf(entries, card, file)["name"];
    EXPECT_FALSE(fs::exists(out / name)) << result.out << result.err;

    // Saved all the same without --complete-only: the recording, with zeros in that sector,
    // and told as such.
    const fs::path all = dir.file("mapped-all");
    const CliResult saved = runCli({"recover", card.image.string(), "--mapfile", map.string(), "-o", all.string()});
    EXPECT_THAT(saved.err, ::testing::HasSubstr(name + " was saved with 1 of its")) << saved.err;
    std::vector<std::uint8_t> expected = file.bytes;
    const std::size_t zeroFrom = static_cast<std::size_t>((count / 2 + 1) * card.clusterBytes() + 3 * 512);
    std::fill(expected.begin() + static_cast<std::ptrdiff_t>(zeroFrom),
              expected.begin() + static_cast<std::ptrdiff_t>(zeroFrom + 512), 0);
    const std::vector<std::uint8_t> recovered = readWholeFile(all / name);
    ASSERT_GE(recovered.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), recovered.begin()));
}

TEST_F(FragmentedRecover, ARecordingJoinedFromFragmentsGetsAPlayableCopy) {
    CARD_FOR_RECORDINGS_OR_SKIP(card, CardKind::fat16Of32KiB);
    Placed open{record(specFor(card, RecordingKind::mjpegPcm, "testsrc2", true)), {}};
    const std::int64_t count = open.clusterCount(card);
    open.clusters = joined({run(200, count / 2), run(200 + count / 2 + 7, count - count / 2)});
    writeRandomClusters(card, 200 + count / 2, 7, 4);
    writeClusters(card, open);
    writeRandomClusters(card, 200 + count + 7, 2, 5);

    const nlohmann::json entries = scanJson(card);
    const fs::path saved = recoverAll(card, {"--playable"});
    expectWhole(card, entries, open, saved, "unfinalised");
    const std::string name = entryOf(entries, card, open)["name"];
    const fs::path copyPath = saved / "playable" / name;
    ASSERT_TRUE(fs::exists(copyPath));

    // The recording as ffmpeg wrote it and its copy: the same chunks, byte for byte.
    const fs::path original = dir.file("original.avi");
    writeWholeFile(original, open.bytes);
    playable::FileByteSource originalSource(original);
    const playable::PlayableCopy originalCopy = playable::PlayableCopy::read(originalSource);
    playable::FileByteSource copySource(copyPath);
    const playable::PlayableCopy judged = playable::PlayableCopy::read(copySource);
    EXPECT_FALSE(judged.needsCopy());
    ASSERT_EQ(judged.chunkCount(), originalCopy.chunkCount());
    const std::vector<std::uint8_t> copyBytes = readWholeFile(copyPath);
    for (std::size_t i = 0; i < judged.structure().chunks.size(); ++i) {
        const playable::StreamChunk& from = originalCopy.structure().chunks[i];
        const playable::StreamChunk& to = judged.structure().chunks[i];
        ASSERT_EQ(from.sizeBytes, to.sizeBytes);
        ASSERT_TRUE(std::equal(open.bytes.begin() + from.headerByte, open.bytes.begin() + from.headerByte + 8 + from.sizeBytes,
                               copyBytes.begin() + to.headerByte))
            << "chunk " << i;
    }
    EXPECT_EQ(probeVideo(copyPath).packets, originalCopy.videoFrames());
}

}  // namespace
}  // namespace vantrel::testing
