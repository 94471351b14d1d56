// Motion-JPEG recordings whose frames are longer than a cluster (640x480, about 50 KB a frame on
// 32 KiB clusters), stored in fragments on a FAT16 card made by mkfs.vfat: a cluster in the middle
// of a frame holds no chunk header, and where it lies alone between another recording's clusters
// only the frame's own codes place it. Two recordings whose clusters alternate one by one, and in
// runs of 1 to 8, come back byte for byte; a headerless cluster alone between another
// recording's is joined; with an exact copy of it elsewhere (two candidates that both decode)
// the file stops at its break, "damaged" there, its bytes up to it its own. Built on Linux only.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <random>

#include "AppFixtures.h"
#include "CliHarness.h"
#include "DiskImage.h"
#include "EncodedClip.h"
#include "LoopMount.h"
#include "TempDir.h"
#include "platform/BootSectorClusters.h"
#include "platform/DeviceTable.h"

namespace vantrel::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kClusterBytes = 32768;

struct Placed {
    std::vector<std::uint8_t> bytes;
    std::vector<std::int64_t> clusters;  // in file order
    std::int64_t clusterCount() const { return (static_cast<std::int64_t>(bytes.size()) + kClusterBytes - 1) / kClusterBytes; }
};

class LongFrameRecover : public ::testing::Test {
protected:
    void SetUp() override {
        platform::DeviceTable::instance().clear();
        if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
        ASSERT_EQ(runTool({"sh", "-c", "command -v mkfs.vfat"}), 0) << "mkfs.vfat is not installed";
        image = dir.file("card.img");
        createImage(image, 160ull << 20);
        ASSERT_EQ(runTool({"mkfs.vfat", "-F", "16", "-s", "64", image.string()}), 0);
        const auto layout = platform::bootSectorClusters(readBytesAt(image, 0, 512));
        ASSERT_TRUE(layout);
        ASSERT_EQ(layout->clusterSectors * 512, kClusterBytes);
        firstClusterSector = layout->firstClusterSector;
    }
    void TearDown() override { platform::DeviceTable::instance().clear(); }

    std::vector<std::uint8_t> record(int seconds) {
        RecordingSpec spec;
        spec.source = "testsrc2";
        spec.seconds = seconds;
        spec.width = 640;
        spec.height = 480;
        spec.noiseSeed = ++recordings;
        return encodeRecording(dir.file("rec" + std::to_string(recordings) + ".avi"), spec);
    }
    std::int64_t sectorOf(std::int64_t cluster) const { return firstClusterSector + cluster * (kClusterBytes / 512); }
    void writeCluster(std::int64_t cluster, std::span<const std::uint8_t> bytes) {
        writeBytesAt(image, static_cast<std::uint64_t>(sectorOf(cluster) * 512), bytes);
    }
    void write(const Placed& file) {
        for (std::size_t i = 0; i < file.clusters.size(); ++i) writeCluster(file.clusters[i], clusterOf(file, i));
    }
    static std::span<const std::uint8_t> clusterOf(const Placed& file, std::size_t i) {
        const std::size_t from = i * kClusterBytes;
        return std::span(file.bytes).subspan(from, std::min<std::size_t>(kClusterBytes, file.bytes.size() - from));
    }

    nlohmann::json scan() {
        const CliResult result = runCli({"scan", "--json", "--stats", image.string()});
        EXPECT_EQ(result.status, 0) << result.err;
        stats = result.err;
        return nlohmann::json::parse(result.out);
    }
    fs::path recover() {
        const fs::path out = dir.file("out");
        const CliResult result = runCli({"recover", image.string(), "-o", out.string()});
        EXPECT_EQ(result.status, 0) << result.err;
        return out;
    }
    nlohmann::json entryOf(const nlohmann::json& entries, const Placed& file) const {
        for (const auto& entry : entries)
            if (entry["start_sector"] == sectorOf(file.clusters.front())) return entry;
        return nullptr;
    }
    void expectWhole(const nlohmann::json& entries, const Placed& file, const fs::path& saved) {
        const nlohmann::json entry = entryOf(entries, file);
        ASSERT_FALSE(entry.is_null()) << entries.dump(1);
        std::int64_t runs = 1;
        for (std::size_t i = 1; i < file.clusters.size(); ++i)
            if (file.clusters[i] != file.clusters[i - 1] + 1) ++runs;
        EXPECT_EQ(entry["state"], "complete") << entry.dump() << "\n" << stats;
        EXPECT_EQ(entry["fragments"], runs) << entry.dump();
        const std::vector<std::uint8_t> recovered = readWholeFile(saved / entry["name"].get<std::string>());
        ASSERT_GE(recovered.size(), file.bytes.size()) << entry.dump();
        EXPECT_TRUE(std::equal(file.bytes.begin(), file.bytes.end(), recovered.begin())) << entry.dump();
    }

    // The clusters of the file that hold no chunk header of its movi list, each alone inside a
    // frame, after its first few.
    static std::vector<std::size_t> headerlessClusters(const Placed& file) {
        std::vector<bool> holdsHeader(static_cast<std::size_t>(file.clusterCount()), false);
        const std::size_t movi = moviTypeByte(file.bytes);
        for (std::size_t c = 0; c <= movi / kClusterBytes; ++c) holdsHeader[c] = true;
        for (const MoviChunk& chunk : moviChunksOf(file.bytes)) {
            holdsHeader[chunk.headerByte / kClusterBytes] = true;
            holdsHeader[(chunk.headerByte + 7) / kClusterBytes] = true;
        }
        std::vector<std::size_t> headerless;
        for (std::size_t c = 4; c + 2 < holdsHeader.size(); ++c)
            if (!holdsHeader[c]) headerless.push_back(c);
        return headerless;
    }

    // The file laid from firstCluster on with its cluster h alone between three clusters of
    // other's on either side: other's clusters 0 to 5 lie there, the rest of both after.
    void layAlone(Placed& file, Placed& other, std::size_t h, std::int64_t firstCluster) {
        std::int64_t next = firstCluster;
        for (std::size_t i = 0; i < h; ++i) file.clusters.push_back(next++);
        for (int i = 0; i < 3; ++i) other.clusters.push_back(next++);
        file.clusters.push_back(next++);
        for (int i = 0; i < 3; ++i) other.clusters.push_back(next++);
        for (std::int64_t i = static_cast<std::int64_t>(h) + 1; i < file.clusterCount(); ++i) file.clusters.push_back(next++);
        next += 2;
        for (std::int64_t i = 6; i < other.clusterCount(); ++i) other.clusters.push_back(next++);
    }

    TempDir dir;
    fs::path image;
    std::int64_t firstClusterSector = 0;
    std::string stats;
    int recordings = 0;
};

// Recorded at once: clusters alternating one by one (every cluster alone), then in runs of 1 to 8.
TEST_F(LongFrameRecover, TwoRecordingsWhoseClustersAlternateComeBackWhole) {
    Placed a{record(3), {}};
    Placed b{record(3), {}};
    ASSERT_GT(headerlessClusters(a).size(), 10u) << "frames no longer than a cluster";
    std::int64_t next = 100;
    for (std::int64_t i = 0; i < std::max(a.clusterCount(), b.clusterCount()); ++i) {
        if (i < a.clusterCount()) a.clusters.push_back(next++);
        if (i < b.clusterCount()) b.clusters.push_back(next++);
    }
    Placed c{record(3), {}};
    Placed d{record(3), {}};
    next += 10;
    std::mt19937 random(11);
    for (std::int64_t cLeft = c.clusterCount(), dLeft = d.clusterCount(); cLeft > 0 || dLeft > 0;) {
        for (Placed* file : {&c, &d}) {
            std::int64_t& left = file == &c ? cLeft : dLeft;
            const std::int64_t run = std::min<std::int64_t>(left, 1 + random() % 8);
            for (std::int64_t k = 0; k < run; ++k) file->clusters.push_back(next++);
            left -= run;
        }
    }
    for (const Placed* file : {&a, &b, &c, &d}) write(*file);

    const nlohmann::json entries = scan();
    const fs::path saved = recover();
    for (const Placed* file : {&a, &b, &c, &d}) expectWhole(entries, *file, saved);
}

// A headerless cluster alone between another recording's is joined; a copy of it on the card
// decodes as well, and the file then stops where its own bytes stop.
TEST_F(LongFrameRecover, AHeaderlessClusterAloneIsJoinedAndNotWhereACopyOfItDecodesAsWell) {
    Placed a{record(2), {}};
    Placed b{record(2), {}};
    const std::vector<std::size_t> headerless = headerlessClusters(a);
    ASSERT_FALSE(headerless.empty()) << "frames no longer than a cluster";
    const std::size_t h = headerless.front();
    layAlone(a, b, h, 100);
    write(a);
    write(b);
    {
        const nlohmann::json entries = scan();
        const fs::path saved = recover();
        expectWhole(entries, a, saved);
        expectWhole(entries, b, saved);
    }

    // The same cluster's bytes again a few clusters before the file's first, near its break.
    const std::int64_t copy = a.clusters.front() - 5;
    writeCluster(copy, clusterOf(a, h));
    const nlohmann::json entries = scan();
    const nlohmann::json entry = entryOf(entries, a);
    ASSERT_FALSE(entry.is_null()) << entries.dump(1);
    EXPECT_EQ(entry["state"], "damaged") << entry.dump() << "\n" << stats;
    EXPECT_EQ(entry["damaged_at_byte"], static_cast<std::int64_t>(h) * kClusterBytes) << entry.dump();
    EXPECT_EQ(entry["fragments"], 1) << entry.dump();
    fs::remove_all(dir.file("out"));
    const fs::path saved = recover();
    const std::vector<std::uint8_t> recovered = readWholeFile(saved / entry["name"].get<std::string>());
    ASSERT_GE(recovered.size(), h * kClusterBytes);
    EXPECT_TRUE(std::equal(a.bytes.begin(), a.bytes.begin() + static_cast<std::ptrdiff_t>(h * kClusterBytes), recovered.begin()));
}

}  // namespace
}  // namespace vantrel::testing
