// The scan's engine (walks made together, the walk memory, shared lists, the verdict walks fed
// by the scan's pieces, the block source) held against the plain walk of every hit alone
// (PlainAviWalk.h), which shares nothing with it but the rules: over recordings as cameras
// write them, recordings never closed, cut, padded and continued, chains of headers in every
// sector, and pseudo-random variants of all of them.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "HeaderListBytes.h"
#include "PlainAviWalk.h"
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

void putLe32At(Bytes& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

Bytes text(const char* four) { return Bytes(four, four + 4); }

// A recording as a camera writes it: a header list, a movi list of frames and sound, an index;
// movi's size left unwritten (0 or 0xFFFFFFFF) for one never closed; continuation parts after.
struct Recording {
    int frames = 12;
    std::uint32_t frameBytes = 900;
    bool oddFrames = false;
    std::optional<std::uint32_t> moviSizeField;  // as written instead of the true size
    int continuationParts = 0;
};

Bytes recording(const Recording& r) {
    const Bytes header = testing::list("hdrl", {testing::mainHeader(640, 480),
                                               testing::list("strl", {testing::streamHeader("vids", "MJPG", 1, 25),
                                                                      testing::bitmapFormat("MJPG")}),
                                               testing::list("strl", {testing::streamHeader("auds", nullptr, 1, 8000)})});
    Bytes movi = text("movi");
    for (int i = 0; i < r.frames; ++i) {
        const std::uint32_t size = r.frameBytes + (r.oddFrames && i % 2 == 0 ? 1 : 0);
        const Bytes frame = testing::chunk("00dc", Bytes(size, static_cast<std::uint8_t>(i + 1)));
        const Bytes sound = testing::chunk("01wb", Bytes(64, 0x55));
        movi.insert(movi.end(), frame.begin(), frame.end());
        movi.insert(movi.end(), sound.begin(), sound.end());
    }
    Bytes moviList = testing::chunk("LIST", movi);
    if (r.moviSizeField) putLe32At(moviList, 4, *r.moviSizeField);
    Bytes body = text("AVI ");
    for (const Bytes& part : {header, testing::chunk("JUNK", Bytes(301, 0)), moviList,
                              testing::chunk("idx1", Bytes(16 * static_cast<std::size_t>(r.frames), 0x10))})
        body.insert(body.end(), part.begin(), part.end());
    Bytes file = testing::chunk("RIFF", body);
    for (int part = 0; part < r.continuationParts; ++part) {
        Bytes avix = text("AVIX");
        const Bytes partMovi = testing::list("movi", {testing::chunk("00dc", Bytes(700, 0x21)), testing::chunk("01wb", Bytes(40, 0))});
        avix.insert(avix.end(), partMovi.begin(), partMovi.end());
        const Bytes riff = testing::chunk("RIFF", avix);
        file.insert(file.end(), riff.begin(), riff.end());
    }
    return file;
}

void plantAt(Bytes& volume, std::int64_t sector, const Bytes& bytes) {
    const auto at = static_cast<std::size_t>(sector * kSectorBytes);
    if (at >= volume.size()) return;
    std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), volume.size() - at)),
              volume.begin() + static_cast<std::ptrdiff_t>(at));
}

// The same pattern at the start of every sector from the third on.
Bytes everySector(std::int64_t sectors, const Bytes& pattern) {
    Bytes volume(static_cast<std::size_t>(sectors * kSectorBytes), 0x11);
    for (std::int64_t s = 3; s < sectors; ++s) plantAt(volume, s, pattern);
    return volume;
}

Bytes riffHeader(const char* form, std::uint32_t size = 504) {
    Bytes bytes = text("RIFF");
    bytes.resize(8);
    putLe32At(bytes, 4, size);
    const Bytes f = text(form);
    bytes.insert(bytes.end(), f.begin(), f.end());
    return bytes;
}

Bytes header(const char* id, std::uint32_t size) {
    Bytes bytes = text(id);
    bytes.resize(8);
    putLe32At(bytes, 4, size);
    return bytes;
}

Bytes join(const std::vector<Bytes>& parts) { return testing::concat(parts); }

struct Layout {
    std::string name;
    Bytes volume;
    bool listsFiles = true;  // false: every hit's walk is too short to be accepted
};

std::vector<Layout> layouts() {
    std::vector<Layout> all;
    {
        Bytes volume = testing::patternBytes(6u << 20, 3);
        plantAt(volume, 3, recording({}));
        plantAt(volume, 64, recording({.frames = 30, .oddFrames = true}));
        plantAt(volume, 300, recording({.frames = 20, .continuationParts = 3}));
        plantAt(volume, 600, recording({.moviSizeField = 0}));
        plantAt(volume, 900, recording({.frames = 40, .moviSizeField = 0xFFFFFFFF}));
        plantAt(volume, 1500, recording({.frames = 200, .frameBytes = 4000}));
        plantAt(volume, 1510, recording({.frames = 3}));  // over the one before: it is damaged there
        plantAt(volume, 6000, recording({.frames = 60, .frameBytes = 2000, .moviSizeField = 0}));
        // Cut by the volume's end, with a movi size reaching past it.
        plantAt(volume, (6 << 11) - 40, recording({.frames = 50, .frameBytes = 1000}));
        all.push_back({"recordings", std::move(volume)});
    }
    {
        Bytes volume(2u << 20, 0);
        plantAt(volume, 10, testing::RiffLayout().chunk("LIST", 3'001).chunk("JUNK", 77).chunk("LIST", 40'000).chunk("idx1", 1'600).bytes());
        plantAt(volume, 200, testing::RiffLayout().chunk("LIST", 9'000).chunk("LIST", 300'000).chunk("idx1", 4'000).avixPart(200'000).bytes());
        plantAt(volume, 2000, testing::RiffLayout("AVIX").chunk("LIST", 2'000).chunk("LIST", 5'000).bytes());
        plantAt(volume, 3000, testing::RiffLayout().chunk("LIST", 2'000).chunkDeclaring("LIST", 0, 12).chunk("00dc", 50'000).bytes());
        plantAt(volume, 3500, testing::RiffLayout().chunk("LIST", 301, false).chunk("LIST", 700).chunk("idx1", 64).bytes());
        // Small chunks in one sector, the last too small to walk on from.
        plantAt(volume, 3600, testing::RiffLayout().chunk("JUNK", 3'000).chunk("JUNK", 8).chunk("idx1", 10).chunk("JUNK", 2)
                                  .chunk("JUNK", 4'000).bytes());
        all.push_back({"layouts", std::move(volume)});
    }
    // Each hit's plain walk goes on to the volume's end, a block read per step.
    const std::int64_t chainSectors = 600;
    all.push_back({"avix-junk", everySector(chainSectors, join({riffHeader("AVIX"), header("JUNK", 504)}))});
    all.push_back({"avi-junk", everySector(chainSectors, join({riffHeader("AVI "), header("JUNK", 504)}))});
    // The JUNK ends at the next sector's "RIFF" header, whose form is not a continuation's.
    all.push_back({"avi-avix", everySector(chainSectors, join({riffHeader("AVI "), header("JUNK", 492)})), false});
    all.push_back({"odd-pad", everySector(chainSectors, join({riffHeader("AVI "), header("JUNK", 503)}))});
    all.push_back({"stride-3", everySector(chainSectors, join({riffHeader("AVI "), header("JUNK", 504 + 2 * 512)}))});
    all.push_back({"movi-unwritten", everySector(chainSectors, join({riffHeader("AVI "), header("LIST", 0), text("movi"), header("JUNK", 504)}))});
    all.push_back({"movi-chain", everySector(chainSectors, join({riffHeader("AVI "), header("LIST", 504), text("movi"), header("00dc", 480)}))});
    all.push_back({"hdrl-chain", everySector(chainSectors, join({riffHeader("AVI "), header("LIST", 504), text("hdrl"), header("avih", 56)}))});
    return all;
}

// Sizes, ids and single bytes changed at pseudo-random places: the rules' edges (sizes below
// 8, odd, never written, past 2 GiB; the ids a walk follows and those it does not).
Bytes variant(const Bytes& base, std::mt19937& random) {
    static const std::uint32_t sizes[] = {0, 1, 7, 8, 9, 503, 504, 505, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFE, 0xFFFFFFFF};
    static const char* ids[] = {"RIFF", "AVI ", "AVIX", "LIST", "JUNK", "idx1", "movi", "hdrl", "00dc", "01wb", "ix00"};
    Bytes volume = base;
    const int changes = 1 + static_cast<int>(random() % 8);
    for (int i = 0; i < changes; ++i) {
        const std::size_t at = random() % (volume.size() - 4);
        switch (random() % 3) {
            case 0: putLe32At(volume, at, sizes[random() % std::size(sizes)]); break;
            case 1: std::memcpy(volume.data() + at, ids[random() % std::size(ids)], 4); break;
            default: volume[at] = static_cast<std::uint8_t>(random()); break;
        }
    }
    return volume;
}

class EngineAgainstPlainWalk : public ::testing::Test {
protected:
    void SetUp() override { platform::DeviceTable::instance().clear(); }
    void TearDown() override { platform::DeviceTable::instance().clear(); }

    struct Scanned {
        std::vector<testing::PlainEntry> entries;
        ScanTotals totals;
    };
    // The whole scan, as the session runs it, of an image holding the volume.
    Scanned engineScan(const Bytes& volume) {
        platform::DeviceTable::instance().clear();
        const std::filesystem::path image = dir.file("volume.img");
        testing::writeWholeFile(image, volume);
        EXPECT_FALSE(platform::DeviceTable::instance().attachImage(image.string()).has_value());
        SectorReader reader;
        ScanState state;
        VolumeSizer(reader).selectDrive(state, "C");
        EXPECT_EQ(state.totalSectors, static_cast<std::int64_t>(volume.size()) / kSectorBytes);
        FoundFileList list(state);
        AviCarver carver(reader);
        ThrottledPump pump({});
        PumpedScanPace pace(pump, state);
        beginScan(state);
        Scanned scanned;
        scanned.totals = carver.run(state, list, pace);
        for (std::int32_t i = 0; i < list.entryCount(); ++i)
            scanned.entries.push_back({list.entryStart(i), list.entryLength(i), list.entryVerdict(i)});
        return scanned;
    }

    static std::vector<testing::PlainEntry> plain(const Bytes& volume) {
        return testing::plainScan(static_cast<std::int64_t>(volume.size()) / kSectorBytes, blocksOf(volume));
    }
    static testing::ReadBlock blocksOf(const Bytes& volume) {
        return [&volume](std::int64_t sector) {
            Bytes block(kBlockBytes, 0);
            const auto at = static_cast<std::uint64_t>(sector) * kSectorBytes;
            if (at < volume.size()) {
                const std::size_t count = std::min<std::size_t>(kBlockBytes, volume.size() - at);
                std::copy_n(volume.begin() + static_cast<std::ptrdiff_t>(at), count, block.begin());
            }
            return ByteBuffer(std::move(block));
        };
    }

    void expectSameEntries(const std::string& name, const Bytes& volume) {
        const Scanned engine = engineScan(volume);
        EXPECT_TRUE(engine.totals.volumeOpened) << name;
        const std::vector<testing::PlainEntry> expected = plain(volume);
        ASSERT_EQ(engine.entries.size(), expected.size()) << name;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(engine.entries[i].startSector, expected[i].startSector) << name << " entry " << i;
            EXPECT_EQ(engine.entries[i].lengthSectors, expected[i].lengthSectors) << name << " entry " << i;
            EXPECT_EQ(engine.entries[i].verdict, expected[i].verdict)
                << name << " entry " << i << " at sector " << expected[i].startSector << ": "
                << entryStateName(engine.entries[i].verdict.state) << " against "
                << entryStateName(expected[i].verdict.state);
        }
    }

    testing::TempDir dir;
};

TEST_F(EngineAgainstPlainWalk, EveryLayoutListsWhatThePlainWalkOfEachHitFinds) {
    for (const Layout& layout : layouts()) {
        expectSameEntries(layout.name, layout.volume);
        // The comparison is not one of two empty lists.
        EXPECT_EQ(!plain(layout.volume).empty(), layout.listsFiles) << layout.name;
    }
}

TEST_F(EngineAgainstPlainWalk, VariantsOfEveryLayoutListTheSame) {
    std::mt19937 random(20270102);
    for (const Layout& layout : layouts())
        for (int n = 0; n < 6; ++n) expectSameEntries(layout.name + " variant " + std::to_string(n), variant(layout.volume, random));
}

TEST_F(EngineAgainstPlainWalk, ThePlainWalkReadsTheRulesOfARecording) {
    // A recording at sector 8: the header list, JUNK, the movi list, the index; 12 frames.
    Bytes volume(1u << 20, 0);
    const Bytes file = recording({});
    plantAt(volume, 8, file);
    const testing::PlainWalk walk = testing::plainAviWalk(8, static_cast<std::int64_t>(volume.size()) / kSectorBytes, blocksOf(volume));
    EXPECT_EQ(walk.measure.steps, 5);  // the RIFF header and four chunks
    EXPECT_EQ(walk.endByte, 8 * kSectorBytes + static_cast<std::int64_t>(file.size()) + 4);
    ASSERT_EQ(walk.lists.size(), 2u);
    EXPECT_EQ(walk.lists[0].kind, WalkedList::Kind::header);
    EXPECT_EQ(walk.lists[1].kind, WalkedList::Kind::movi);
    const EntryVerdict verdict = testing::plainVerdict(8 * kSectorBytes, walk, blocksOf(volume));
    EXPECT_EQ(verdict.state, EntryState::complete);
    EXPECT_EQ(verdict.frames, 12);
    EXPECT_EQ(verdict.facts.width, 640);
    EXPECT_EQ(verdict.facts.videoCodec, "MJPG");
}

}  // namespace
}  // namespace vantrel
