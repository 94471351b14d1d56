// The chunk walk and the hit test over layouts held in memory.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include "PlainAviWalk.h"
#include "RiffLayout.h"
#include "carve/AviCarver.h"
#include "carve/engine/MoviContentWalk.h"
#include "carve/engine/WalkMemory.h"
#include "disk/Geometry.h"

namespace vantrel {
namespace {

using testing::RiffLayout;

// The lists of an engine's walk, as the plain walk names them: the reference every walk made
// with the memory, or together with others, is held against.
std::vector<testing::PlainList> plainLists(const AviWalk& walk) { return testing::plainListsOf(listsInOrder(walk)); }

std::optional<testing::PlainList> firstHeader(const std::vector<testing::PlainList>& lists) {
    for (const testing::PlainList& list : lists)
        if (list.kind == WalkedList::Kind::header) return list;
    return std::nullopt;
}

// A volume in memory: sectors beyond its bytes read as zeros, blocks of 16 sectors.
class MemoryVolume {
public:
    explicit MemoryVolume(std::size_t sectors) : bytes_(sectors * kSectorBytes, 0) {}
    void plant(std::int64_t sector, const std::vector<std::uint8_t>& bytes) {
        const auto at = static_cast<std::size_t>(sector * kSectorBytes);
        std::memcpy(bytes_.data() + at, bytes.data(), std::min(bytes.size(), bytes_.size() - at));
    }
    ByteBuffer readBlock(std::int64_t sector) {
        ++blockReads;
        std::vector<std::uint8_t> block(blockBytes ? blockBytes(sector) : kBlockBytes, 0);
        const auto at = static_cast<std::size_t>(sector * kSectorBytes);
        if (at < bytes_.size()) std::memcpy(block.data(), bytes_.data() + at, std::min(block.size(), bytes_.size() - at));
        return ByteBuffer(std::move(block));
    }
    AviMeasure measure(std::int64_t startSector, std::int64_t totalSectors = 0) {
        return walkAviChunks(startSector, totalSectors, [this](std::int64_t s) { return readBlock(s); }).measure;
    }
    std::size_t sectors() const { return bytes_.size() / kSectorBytes; }
    int blockReads = 0;
    // The length of the block read at a sector, as the scan's block source may serve from 1 KiB
    // up; none: 8 KiB.
    std::function<std::size_t(std::int64_t sector)> blockBytes;

private:
    std::vector<std::uint8_t> bytes_;
};

std::int64_t sectorsCovering(std::size_t fileBytes) {
    // The walk stops at the size field of the id after the file: file + 8 bytes, whole sectors.
    return static_cast<std::int64_t>((fileBytes + 4) / kSectorBytes + 1);
}

TEST(MeasureAvi, WalksListListIdx1AndCoversTheFileAndTheNextHeader) {
    MemoryVolume volume(200);
    const auto file = RiffLayout().chunk("LIST", 4000).chunk("LIST", 30000).chunk("idx1", 800).bytes();
    volume.plant(10, file);
    const AviMeasure measure = volume.measure(10);
    EXPECT_EQ(measure.steps, 4);  // three chunks, then the zero id after the file
    EXPECT_EQ(measure.lengthSectors, sectorsCovering(file.size()));
    EXPECT_GE(measure.lengthSectors * kSectorBytes, static_cast<std::int64_t>(file.size()));
    EXPECT_EQ(volume.blockReads, 4);
}

TEST(MeasureAvi, JunkChunksAreWalkedLikeLists) {
    MemoryVolume volume(100);
    const auto file = RiffLayout().chunk("LIST", 1000).chunk("JUNK", 2000).chunk("LIST", 5000).bytes();
    volume.plant(3, file);
    EXPECT_EQ(volume.measure(3).lengthSectors, sectorsCovering(file.size()));
}

TEST(MeasureAvi, FirstChunkFollowedByUnknownIdMakesTwoSteps) {
    MemoryVolume volume(100);
    volume.plant(5, RiffLayout().chunk("LIST", 4000).chunk("abcd", 4000).bytes());
    EXPECT_EQ(volume.measure(5).steps, 2);
}

TEST(MeasureAvi, SizeBelowEightEndsTheWalk) {
    MemoryVolume volume(100);
    volume.plant(5, RiffLayout().chunk("LIST", 4000).chunk("LIST", 4).chunk("LIST", 4000).bytes());
    const AviMeasure measure = volume.measure(5);
    EXPECT_EQ(measure.steps, 2);
    EXPECT_EQ(measure.lengthSectors, (12 + 8 + 4000 + 4) / 512 + 1);
}

TEST(MeasureAvi, IdBeginningInTheSectorBeforeItsSizeFieldIsRead) {
    // First chunk sized so that the next id occupies bytes 510-513 of the file: its size
    // field starts in sector 1 while the id starts in sector 0.
    MemoryVolume volume(100);
    const std::uint32_t firstSize = 510 - 12 - 8;
    const auto file = RiffLayout().chunk("LIST", firstSize).chunk("LIST", 6000).chunk("idx1", 100).bytes();
    volume.plant(7, file);
    const AviMeasure measure = volume.measure(7);
    EXPECT_EQ(measure.steps, 4);
    EXPECT_EQ(measure.lengthSectors, sectorsCovering(file.size()));
}

TEST(MeasureAvi, OddSizedChunkIsFollowedPastItsPadByte) {
    MemoryVolume volume(100);
    const auto file = RiffLayout().chunk("LIST", 3001).chunk("LIST", 7000).chunk("idx1", 99).bytes();
    volume.plant(4, file);
    const AviMeasure measure = volume.measure(4);
    EXPECT_EQ(measure.steps, 4);
    EXPECT_EQ(measure.lengthSectors, sectorsCovering(file.size()));
}

TEST(MeasureAvi, OddSizedChunkWithoutPadByteIsStillFollowed) {
    // Some writers leave the pad out: the id then stands at the unpadded position.
    MemoryVolume volume(100);
    const auto file = RiffLayout().chunk("LIST", 3001, false).chunk("LIST", 7000).bytes();
    volume.plant(4, file);
    EXPECT_EQ(volume.measure(4).lengthSectors, sectorsCovering(file.size()));
}

// Dozens of chunks a sector, stepped over one by one within the block at hand: every kind of
// chunk header the walk tells apart, among runs of small ones and across sector ends.
TEST(MeasureAvi, SmallChunksInARowAreSteppedOverOneByOne) {
    const auto smallJunk = [](RiffLayout layout, int count) {
        for (int i = 0; i < count; ++i) layout.chunk(i % 3 == 2 ? "idx1" : "JUNK", 8);
        return layout;
    };
    // "LIST" 12 "hdrl" holding one empty chunk: 20 bytes.
    const std::uint8_t headerList[] = {'L', 'I', 'S', 'T', 12, 0, 0, 0, 'h', 'd', 'r', 'l', 'J', 'U', 'N', 'K', 0, 0, 0, 0};
    constexpr std::int64_t kEleventhChunkByte = 12 + 10 * 16;  // after the RIFF header and ten chunks
    struct Case {
        const char* what;
        RiffLayout layout;
        std::int32_t steps;  // chunks walked over, and the step at the id that ends the walk
        std::optional<std::size_t> lastSizeField;  // of the chunk that ends the walk; none: the one after the file
        bool holdsHeaderList = false;
    };
    const Case cases[] = {
        {"100 chunks of 16 bytes, over three sectors", smallJunk(RiffLayout(), 100), 101, {}},
        {"an odd size and its pad byte among them", smallJunk(smallJunk(RiffLayout(), 10).chunk("JUNK", 9), 10), 22, {}},
        {"a header list among them", smallJunk(smallJunk(RiffLayout(), 10).raw(headerList), 40), 52, {}, true},
        {"a size below eight ends the walk there", smallJunk(RiffLayout(), 10).chunk("JUNK", 4).chunk("JUNK", 8), 11,
         kEleventhChunkByte + 4},
    };
    for (const Case& test : cases) {
        MemoryVolume volume(100);
        const auto file = test.layout.bytes();
        volume.plant(9, file);
        const AviMeasure measure = volume.measure(9);
        EXPECT_EQ(measure.steps, test.steps) << test.what;
        const std::size_t lastSizeField = test.lastSizeField.value_or(file.size() + 4);
        EXPECT_EQ(measure.lengthSectors, static_cast<std::int64_t>(lastSizeField / kSectorBytes + 1)) << test.what;
        const std::vector<WalkedList> lists = listsInOrder(walkAviChunks(9, 100, [&](std::int64_t at) { return volume.readBlock(at); }));
        const std::int64_t listByte = 9 * kSectorBytes + kEleventhChunkByte;
        EXPECT_EQ(lists, test.holdsHeaderList ? std::vector<WalkedList>{WalkedList::header(listByte + 12, listByte + 20)}
                                              : std::vector<WalkedList>{})
            << test.what;
    }
}

TEST(MeasureAvi, OpenDmlContinuationPartsAreCoveredByTheFirstEntry) {
    MemoryVolume volume(2000);
    const auto file = RiffLayout().chunk("LIST", 3000).chunk("LIST", 200000).chunk("idx1", 500)
                          .avixPart(150000).avixPart(100001).bytes();
    volume.plant(20, file);
    const AviMeasure measure = volume.measure(20);
    EXPECT_EQ(measure.lengthSectors, sectorsCovering(file.size()));
}

TEST(MeasureAvi, RiffOfAnotherFormEndsTheWalk) {
    MemoryVolume volume(200);
    const auto first = RiffLayout().chunk("LIST", 3000).chunk("LIST", 4000).bytes();
    auto both = first;
    const auto wave = RiffLayout("WAVE").chunk("fmt ", 16).chunk("data", 3000).bytes();
    both.insert(both.end(), wave.begin(), wave.end());
    volume.plant(3, both);
    EXPECT_EQ(volume.measure(3).lengthSectors, sectorsCovering(first.size()));
}

TEST(MeasureAvi, UnsignedSizesAboveTwoGiBAreSteppedOver) {
    // A size of 0x90000000 is 2.25 GiB, not a negative number: the walk goes on past it.
    MemoryVolume volume(100);
    volume.plant(3, RiffLayout().chunk("LIST", 3000).chunkDeclaring("LIST", 0x90000000u, 100).bytes());
    const AviMeasure measure = volume.measure(3);
    EXPECT_EQ(measure.steps, 3);
    EXPECT_EQ(measure.lengthSectors, (12 + 3008 + 8 + 0x90000000LL + 4) / 512 + 1);
}

TEST(MeasureAvi, LengthIsCutAtTheVolumeEnd) {
    MemoryVolume volume(100);
    volume.plant(50, RiffLayout().chunk("LIST", 3000).chunkDeclaring("LIST", 1'000'000, 100).bytes());
    const AviMeasure measure = volume.measure(50, 100);
    EXPECT_EQ(measure.lengthSectors, 50);
    EXPECT_EQ(volume.measure(50, 0).lengthSectors, (12 + 3008 + 8 + 1'000'000 + 4) / 512 + 1);
}

TEST(MeasureAvi, EmptyBlocksEndTheWalkAtOnce) {
    int reads = 0;
    const AviMeasure measure = walkAviChunks(10, 0, [&](std::int64_t) {
        ++reads;
        return ByteBuffer();
    }).measure;
    EXPECT_EQ(measure.steps, 1);
    EXPECT_EQ(measure.lengthSectors, 1);
    EXPECT_EQ(reads, 1) << "a block that came back empty is not asked for again";
}

// ---------------------------------------------------------------------------------------------
// Continuation parts and lists of unwritten size.

void appendLe32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Stream chunks: `frames` video chunks of frameBytes, each followed by a sound chunk of 63 bytes
// (odd, so padded).
std::vector<std::uint8_t> streamChunks(int frames, std::uint32_t frameBytes) {
    std::vector<std::uint8_t> out;
    for (int i = 0; i < frames; ++i) {
        for (const char c : std::string("00dc")) out.push_back(static_cast<std::uint8_t>(c));
        appendLe32(out, frameBytes);
        out.insert(out.end(), frameBytes + frameBytes % 2, 0x3C);
        for (const char c : std::string("01wb")) out.push_back(static_cast<std::uint8_t>(c));
        appendLe32(out, 63);
        out.insert(out.end(), 64, 0x3D);
    }
    return out;
}

// "LIST" size "movi" and the content; the size field holds declaredSize.
std::vector<std::uint8_t> moviList(std::uint32_t declaredSize, const std::vector<std::uint8_t>& content) {
    std::vector<std::uint8_t> out{'L', 'I', 'S', 'T'};
    appendLe32(out, declaredSize);
    for (const char c : std::string("movi")) out.push_back(static_cast<std::uint8_t>(c));
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

TEST(WalkRules, ContinuationPartsAreFollowedOnlyFromAFirstPart) {
    // Three parts, each starting at a sector start: the first "AVI ", then two "AVIX".
    auto first = RiffLayout().chunk("LIST", 3000).chunk("LIST", 200'000).chunk("idx1", 500);
    first.chunk("JUNK", static_cast<std::uint32_t>((512 - (first.sizeBytes() + 8) % 512) % 512));
    // A continuation part of about approxBytes whose length is a whole number of sectors.
    const auto part = [](std::size_t approxBytes) {
        return RiffLayout("AVIX").chunk("LIST", static_cast<std::uint32_t>(approxBytes - approxBytes % 512 - 20)).bytes();
    };
    const auto second = part(150'000);
    const auto third = part(100'000);
    ASSERT_EQ(first.sizeBytes() % 512, 0u);
    ASSERT_EQ(second.size() % 512, 0u);
    std::vector<std::uint8_t> file = first.bytes();
    const auto secondSector = static_cast<std::int64_t>(file.size() / 512);
    file.insert(file.end(), second.begin(), second.end());
    const auto thirdSector = static_cast<std::int64_t>(file.size() / 512);
    file.insert(file.end(), third.begin(), third.end());

    MemoryVolume volume(2000);
    volume.plant(10, file);
    EXPECT_EQ(volume.measure(10).lengthSectors, sectorsCovering(file.size()));
    // A walk that begins at a later part steps over its own list, then meets the next part's
    // "RIFF", which it does not follow: two steps, never listed.
    for (const std::int64_t partSector : {secondSector, thirdSector}) {
        const AviMeasure alone = volume.measure(10 + partSector);
        EXPECT_EQ(alone.steps, 2) << "part at sector " << partSector;
        EXPECT_FALSE(isAcceptedHit(10 + partSector, alone));
    }
    // A header whose form is "AVI" and another fourth letter is no first part either: its walk
    // ends at the second part.
    auto notFirst = file;
    notFirst[11] = 'Q';
    volume.plant(10, notFirst);
    EXPECT_EQ(volume.measure(10).lengthSectors, sectorsCovering(first.sizeBytes()));
}

struct UnwrittenCase {
    const char* what;
    std::uint32_t declaredSize;
    std::int64_t totalSectors;  // 0: not known
};

TEST(WalkRules, MoviListOfUnwrittenSizeIsMeasuredByItsContent) {
    const auto content = streamChunks(12, 3001);
    const auto header = RiffLayout().chunk("LIST", 300).bytes();  // RIFF header and a header list
    const UnwrittenCase cases[] = {
        {"size 0", 0, 0},
        {"size 0xFFFFFFFF", 0xFFFFFFFFu, 0},
        {"size past the volume's end", 50'000'000, 400},
    };
    for (const UnwrittenCase& c : cases) {
        std::vector<std::uint8_t> file = header;
        const std::size_t listByte = file.size();
        const auto list = moviList(c.declaredSize, content);
        file.insert(file.end(), list.begin(), list.end());
        const std::size_t indexByte = file.size();
        const auto index = RiffLayout().chunk("idx1", 160).bytes();
        file.insert(file.end(), index.begin() + 12, index.end());  // the chunk without a RIFF header
        file.insert(file.end(), {'g', 'a', 'r', 'b', 'a', 'g', 'e', '!'});

        MemoryVolume volume(400);
        volume.plant(20, file);
        const AviWalk walk = walkAviChunks(20, c.totalSectors, [&](std::int64_t s) { return volume.readBlock(s); });
        // The header list, the movi list, "idx1" and the id after it: as for a finished file.
        EXPECT_EQ(walk.measure.steps, 4) << c.what;
        EXPECT_EQ(walk.measure.lengthSectors, static_cast<std::int64_t>((indexByte + 8 + 160 + 4) / 512 + 1)) << c.what;
        const std::vector<WalkedList> lists = listsInOrder(walk);
        ASSERT_EQ(lists.size(), 1u) << c.what;  // the first list's type is not "hdrl" here
        const WalkedList& movi = lists[0];
        EXPECT_EQ(movi.kind, WalkedList::Kind::movi);
        EXPECT_TRUE(movi.measuredByContent) << c.what;
        EXPECT_EQ(movi.contentFirstByte, 20 * 512 + static_cast<std::int64_t>(listByte) + 12);
        EXPECT_EQ(movi.endByte, 20 * 512 + static_cast<std::int64_t>(indexByte)) << c.what;
        EXPECT_EQ(movi.frames, 12) << c.what;
    }
}

TEST(WalkRules, MoviListOfKnownSizeIsSteppedOverAsBefore) {
    const auto content = streamChunks(5, 1000);
    std::vector<std::uint8_t> file = RiffLayout().chunk("LIST", 300).bytes();
    const std::size_t listByte = file.size();
    const auto list = moviList(static_cast<std::uint32_t>(content.size() + 4), content);
    file.insert(file.end(), list.begin(), list.end());
    MemoryVolume volume(100);
    volume.plant(3, file);
    const AviWalk walk = walkAviChunks(3, 0, [&](std::int64_t s) { return volume.readBlock(s); });
    EXPECT_EQ(walk.measure.lengthSectors, sectorsCovering(file.size()));
    // A read per step at most (steps in one sector share theirs): no content reads.
    EXPECT_LE(volume.blockReads, walk.measure.steps);
    const std::vector<WalkedList> lists = listsInOrder(walk);
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_FALSE(lists[0].measuredByContent);
    EXPECT_EQ(lists[0].endByte, 3 * 512 + static_cast<std::int64_t>(file.size()));
    EXPECT_EQ(lists[0].contentFirstByte, 3 * 512 + static_cast<std::int64_t>(listByte) + 12);
}

// A movi list of known size that holds a few chunks in the block the step read is walked by
// that step: its file's verdict then needs no walk along the scan. Longer lists, lists that
// end past the block, and walks that do not know the volume's end are left as they were.
TEST(WalkRules, ShortMoviListsInTheBlockAreWalkedByTheStepThatFindsThem) {
    const auto chunk = [](const char* id, std::uint32_t size) {
        std::vector<std::uint8_t> out(id, id + 4);
        appendLe32(out, size);
        out.insert(out.end(), size + size % 2, 0x3C);
        return out;
    };
    const auto join = [](std::initializer_list<std::vector<std::uint8_t>> parts) {
        std::vector<std::uint8_t> out;
        for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
        return out;
    };
    struct Case {
        const char* what;
        std::vector<std::uint8_t> content;
        std::int64_t sizeBeyondContent;  // declared size minus the content's ("movi" aside)
        std::int64_t totalSectors;
        bool walked;
        std::int64_t frames;
        std::int64_t brokenAtOffset;  // in the content; -1: reached its end
    };
    const Case cases[] = {
        {"two frames and a sound chunk", join({chunk("00dc", 16), chunk("01wb", 5), chunk("00db", 0)}), 0, 400, true, 2, -1},
        {"an id that belongs in no movi list", join({chunk("00dc", 16), chunk("bad!", 4)}), 0, 400, true, 1, 24},
        {"a chunk crossing the list's end", join({chunk("00dc", 16), chunk("00dc", 40)}), -20, 400, true, 1, 24},
        {"no room for a header before the end", join({chunk("00dc", 16)}), 4, 400, true, 1, 24},
        {"five chunks", join({chunk("00dc", 8), chunk("00dc", 8), chunk("00dc", 8), chunk("00dc", 8), chunk("00dc", 8)}), 0,
         400, false, 0, -1},
        {"ending past the block", join({chunk("00dc", 9000)}), 0, 400, false, 0, -1},
        {"the volume's end unknown", join({chunk("00dc", 16)}), 0, 0, false, 0, -1},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> file = RiffLayout().chunk("LIST", 300).bytes();
        const std::size_t listByte = file.size();
        const auto declared = static_cast<std::uint32_t>(static_cast<std::int64_t>(c.content.size()) + 4 + c.sizeBeyondContent);
        const auto list = moviList(declared, c.content);
        file.insert(file.end(), list.begin(), list.end());
        MemoryVolume volume(400);
        volume.plant(20, file);
        const AviWalk walk = walkAviChunks(20, c.totalSectors, [&](std::int64_t s) { return volume.readBlock(s); });
        const std::vector<WalkedList> lists = listsInOrder(walk);
        ASSERT_EQ(lists.size(), 1u) << c.what;
        const std::int64_t contentFirstByte = 20 * 512 + static_cast<std::int64_t>(listByte) + 12;
        EXPECT_EQ(lists[0].contentFirstByte, contentFirstByte) << c.what;
        EXPECT_FALSE(lists[0].measuredByContent) << c.what;
        EXPECT_EQ(lists[0].contentWalked, c.walked) << c.what;
        EXPECT_EQ(lists[0].frames, c.frames) << c.what;
        EXPECT_EQ(lists[0].brokenAtByte(), c.brokenAtOffset < 0 ? std::nullopt : std::optional(contentFirstByte + c.brokenAtOffset))
            << c.what;
        // What the step found is what a walk of the list's content alone finds.
        if (c.walked) {
            MoviContentWalk alone = MoviContentWalk::bounded(lists[0].contentFirstByte, lists[0].endByte);
            alone.feed(contentFirstByte, c.content);
            ASSERT_TRUE(alone.finished()) << c.what;
            EXPECT_EQ(alone.frames(), c.frames) << c.what;
            EXPECT_EQ(alone.outcome() == MoviContentWalk::Outcome::broken, c.brokenAtOffset >= 0) << c.what;
        }
    }
}

TEST(WalkRules, ListOfUnwrittenSizeRunningToTheVolumesEndEndsThere) {
    // The recording fills the volume: a last sound chunk ends exactly at its last byte.
    std::vector<std::uint8_t> file = RiffLayout().chunk("LIST", 300).bytes();
    const auto list = moviList(0xFFFFFFFFu, streamChunks(40, 2000));
    file.insert(file.end(), list.begin(), list.end());
    const auto lastSize = static_cast<std::uint32_t>((512 - (file.size() + 8) % 512) % 512);
    ASSERT_EQ(lastSize % 2, 0u);
    file.insert(file.end(), {'0', '1', 'w', 'b'});
    appendLe32(file, lastSize);
    file.insert(file.end(), lastSize, 0x3D);
    const std::int64_t volumeSectors = 10 + static_cast<std::int64_t>(file.size() / 512);

    MemoryVolume volume(static_cast<std::size_t>(volumeSectors));
    volume.plant(10, file);
    const AviWalk walk = walkAviChunks(10, volumeSectors, [&](std::int64_t s) { return volume.readBlock(s); });
    EXPECT_EQ(walk.measure.lengthSectors, volumeSectors - 10);
    const std::vector<WalkedList> lists = listsInOrder(walk);
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists[0].endByte, volumeSectors * 512);
    EXPECT_EQ(lists[0].frames, 40);
}

// A header in every sector, each opening a movi list of size 0 whose content chains on
// through every later sector: a "JUNK" chunk that steps over the next sector's header. Every
// hit's content runs to the volume's end; walked afresh each time, the walks of n hits would
// read n * n / 2 sectors. With the scan's memory each walk joins the one before it.
TEST(WalkRules, ContentWalksOfEveryHitJoinInsteadOfRereadingTheVolume) {
    constexpr std::int64_t kSectors = 2048;
    MemoryVolume volume(kSectors);
    std::vector<std::uint8_t> sector;
    for (const char c : std::string("RIFF")) sector.push_back(static_cast<std::uint8_t>(c));
    appendLe32(sector, 504);
    for (const char c : std::string("AVI LIST")) sector.push_back(static_cast<std::uint8_t>(c));
    appendLe32(sector, 0);
    for (const char c : std::string("moviJUNK")) sector.push_back(static_cast<std::uint8_t>(c));
    appendLe32(sector, 504);  // from byte 24 to byte 24 of the next sector
    sector.resize(512, 0x11);
    for (std::int64_t s = 0; s < kSectors; ++s) volume.plant(s, sector);

    WalkMemory memory;
    std::vector<AviWalk> joinedWalks;
    for (std::int64_t s = 3; s < kSectors; ++s) {
        memory.forgetBefore(s * 512);
        joinedWalks.push_back(walkAviChunks(s, kSectors, [&](std::int64_t at) { return volume.readBlock(at); }, &memory));
    }
    EXPECT_LE(volume.blockReads, 4 * kSectors) << "each sector is read a bounded number of times";

    // The same results as walks on their own.
    for (const std::int64_t s : {std::int64_t{3}, std::int64_t{1000}, kSectors - 1}) {
        const testing::PlainWalk alone = testing::plainAviWalk(s, kSectors, [&](std::int64_t at) { return volume.readBlock(at); });
        const AviWalk& joined = joinedWalks[static_cast<std::size_t>(s - 3)];
        EXPECT_EQ(joined.measure.lengthSectors, alone.measure.lengthSectors) << "hit at " << s;
        EXPECT_EQ(joined.measure.steps, alone.measure.steps) << "hit at " << s;
        const std::vector<testing::PlainList> aloneLists = alone.lists;
        EXPECT_EQ(plainLists(joined), aloneLists) << "hit at " << s;
        ASSERT_EQ(aloneLists.size(), 1u);
        EXPECT_TRUE(aloneLists[0].measuredByContent);
        // The last "JUNK" would reach past the volume's end: the content ends at its header.
        EXPECT_EQ(aloneLists[0].endByte, (kSectors - 1) * 512 + 24) << "hit at " << s;
        EXPECT_EQ(alone.measure.lengthSectors, kSectors - s) << "hit at " << s;
    }
}

// The same header in every sector: a RIFF header, then a chunk whose size leads on to the
// following sectors. Every hit's walk runs on to the volume's end.
std::vector<std::uint8_t> headerSector(const std::string& form, const std::string& id, std::uint32_t size,
                                       const std::string& listType = "") {
    std::vector<std::uint8_t> sector;
    for (const char c : "RIFF") if (c) sector.push_back(static_cast<std::uint8_t>(c));
    appendLe32(sector, 504);
    for (const char c : form) sector.push_back(static_cast<std::uint8_t>(c));
    for (const char c : id) sector.push_back(static_cast<std::uint8_t>(c));
    appendLe32(sector, size);
    for (const char c : listType) sector.push_back(static_cast<std::uint8_t>(c));
    sector.resize(512, 0x11);
    return sector;
}

struct ChainLayout {
    const char* what;
    std::vector<std::uint8_t> sector;
    bool everyHitRunsOn = true;  // else only the first part at sector 3 does
};

std::vector<ChainLayout> chainLayouts() {
    // A movi list of unwritten size whose content is a JUNK chunk from byte 24 to byte 24 of the
    // next sector.
    std::vector<std::uint8_t> unwritten = headerSector("AVI ", "LIST", 0, "movi");
    unwritten[24] = 'J'; unwritten[25] = 'U'; unwritten[26] = 'N'; unwritten[27] = 'K';
    unwritten[28] = 0xF8; unwritten[29] = 0x01; unwritten[30] = 0; unwritten[31] = 0;
    // Chunks of 16 bytes from byte 12 on, the last of them longer, ending at byte 28 of the
    // next sector, where its chunks go on: thirty steps a sector.
    std::vector<std::uint8_t> tiled = headerSector("AVI ", "JUNK", 8);
    tiled.resize(28);
    while (tiled.size() < 476) {
        for (const char c : "JUNK") if (c) tiled.push_back(static_cast<std::uint8_t>(c));
        appendLe32(tiled, 8);
        tiled.resize(tiled.size() + 8, 0x11);
    }
    for (const char c : "JUNK") if (c) tiled.push_back(static_cast<std::uint8_t>(c));
    appendLe32(tiled, 512 + 28 - 484);
    tiled.resize(512, 0x11);
    return {
        {"sectors tiled with chunks of 16 bytes", tiled},
        {"continuation parts chained by JUNK", headerSector("AVIX", "JUNK", 504)},
        {"first parts chained by JUNK", headerSector("AVI ", "JUNK", 504)},
        // A first part at sector 3 whose JUNK ends at the next sector's header; from there on,
        // continuation parts of one sector each.
        {"continuation parts one after another", headerSector("AVIX", "JUNK", 492), false},
        {"an odd size and its pad byte", headerSector("AVI ", "JUNK", 503)},
        {"LIST chunks three sectors long", headerSector("AVI ", "LIST", 3 * 512 - 8)},
        {"movi lists of unwritten size", unwritten},
        // Every top-level chunk is a list the walk keeps: each hit passes every later one.
        {"movi lists of known size, each ending at the next", headerSector("AVI ", "LIST", 504, "movi")},
    };
}

TEST(WalkRules, ChainedLayoutsCostABoundedNumberOfBlockReadsPerSector) {
    constexpr std::int64_t kSectors = 4096;
    for (const ChainLayout& layout : chainLayouts()) {
        MemoryVolume volume(kSectors);
        for (std::int64_t s = 0; s < kSectors; ++s) volume.plant(s, layout.sector);
        if (!layout.everyHitRunsOn) volume.plant(3, headerSector("AVI ", "JUNK", 492));
        WalkMemory memory;
        std::vector<AviWalk> joined;
        std::size_t listsHeld = 0;
        for (std::int64_t s = 3; s < kSectors; ++s) {
            memory.forgetBefore(s * 512);
            joined.push_back(walkAviChunks(s, kSectors, [&](std::int64_t at) { return volume.readBlock(at); }, &memory));
            listsHeld += joined.back().ownLists().size() + (joined.back().sharedNode() ? joined.back().sharedNode()->own.size() : 0);
        }
        EXPECT_LE(volume.blockReads, 4 * kSectors) << layout.what << ": each sector is read a bounded number of times";
        // A walk that joins an earlier one shares the lists found from there on: a walk holds
        // only those it passed before it met a place kept, a few per sector in all.
        EXPECT_LE(listsHeld, static_cast<std::size_t>(4 * kSectors)) << layout.what << ": lists held by the walks";
        for (const std::int64_t s : {std::int64_t{3}, std::int64_t{1000}, kSectors - 5}) {
            const testing::PlainWalk alone = testing::plainAviWalk(s, kSectors, [&](std::int64_t at) { return volume.readBlock(at); });
            const AviWalk& withMemory = joined[static_cast<std::size_t>(s - 3)];
            EXPECT_EQ(withMemory.measure.lengthSectors, alone.measure.lengthSectors) << layout.what << ", hit at " << s;
            EXPECT_EQ(withMemory.measure.steps, alone.measure.steps) << layout.what << ", hit at " << s;
            EXPECT_EQ(plainLists(withMemory), alone.lists) << layout.what << ", hit at " << s;
            if (layout.everyHitRunsOn || s == 3) {
                EXPECT_GT(alone.measure.lengthSectors, (kSectors - s) / 2) << layout.what << ": the chain runs on, hit at " << s;
            }
        }
    }
}

// The scan's block source serves a lone ask past the piece with its sector and the next only,
// and longer blocks as a walk goes on. What a walk finds must not depend on it: the same layouts,
// and chains that stride or jump far ahead, walked over blocks of 1 KiB and of lengths that vary
// from sector to sector, give each hit the walk it gets over blocks of 8 KiB. (Only a movi list
// short enough to be walked within the block the step read may be left for the verdict walks
// instead.)
TEST(WalkRules, WalksAreTheSameWhateverTheLengthOfTheBlocksServed) {
    constexpr std::int64_t kSectors = 2048;
    std::vector<ChainLayout> layouts = chainLayouts();
    layouts.push_back({"JUNK chains striding 100 sectors", headerSector("AVI ", "JUNK", 100 * 512 - 8)});
    layouts.push_back({"JUNK chains jumping anywhere ahead", {}});
    // A hit in every fourth sector, whose JUNK leads to a chunk header at byte 508 of the next
    // sector: its id in that sector, its size in the one after, and so on every four sectors.
    const std::string acrossSectorEnds = "chunk headers across sector ends";
    layouts.push_back({acrossSectorEnds.c_str(), {}});
    // What a walk found, as the rules name it.
    const auto found = [](const AviWalk& walk) {
        return std::make_tuple(walk.measure.lengthSectors, walk.measure.steps, plainLists(walk));
    };
    const auto plainFound = [](const testing::PlainWalk& walk) {
        return std::make_tuple(walk.measure.lengthSectors, walk.measure.steps, walk.lists);
    };
    const std::function<std::size_t(std::int64_t)> lengths[] = {
        [](std::int64_t) { return std::size_t{1024}; },
        [](std::int64_t sector) { return 1024 + static_cast<std::size_t>(sector % 8) * 1024; },
    };
    for (const ChainLayout& layout : layouts) {
        MemoryVolume volume(kSectors);
        for (std::int64_t s = 0; s < kSectors; ++s) {
            const std::int64_t target = s + 1 + (s * 2654435761) % std::max<std::int64_t>(kSectors - s, 1);
            if (layout.what == acrossSectorEnds) {
                std::vector<std::uint8_t> sector(512, 0x11);
                if (s % 4 == 0) sector = headerSector("AVI ", "JUNK", 512 + 508 - 20);
                if (s % 4 == 1) std::memcpy(sector.data() + 508, "JUNK", 4);
                if (s % 4 == 2) std::memcpy(sector.data(), "\xF8\x07\0\0", 4);  // 2,040: to byte 508, three sectors on
                volume.plant(s, sector);
            } else {
                volume.plant(s, layout.sector.empty()
                                    ? headerSector("AVI ", "JUNK", static_cast<std::uint32_t>((target - s) * 512 - 8))
                                    : layout.sector);
            }
        }
        if (!layout.everyHitRunsOn) volume.plant(3, headerSector("AVI ", "JUNK", 492));
        const auto read = [&](std::int64_t at) { return volume.readBlock(at); };
        for (const auto& length : lengths) {
            WalkMemory memory;
            std::vector<AviWalk> walks;
            volume.blockBytes = length;
            for (std::int64_t first = 3; first < kSectors; first += 64) {
                std::vector<std::int64_t> starts;
                for (std::int64_t s = first; s < std::min(first + 64, kSectors); ++s) starts.push_back(s);
                memory.forgetBefore(first * 512);
                for (AviWalk& walk : walkAviChunksTogether(starts, kSectors, read, &memory)) walks.push_back(std::move(walk));
            }
            for (std::int64_t s = 3; s < kSectors; s += 29) {
                volume.blockBytes = nullptr;
                const testing::PlainWalk overWholeBlocks = testing::plainAviWalk(s, kSectors, read);
                volume.blockBytes = length;
                const testing::PlainWalk alone = testing::plainAviWalk(s, kSectors, read);
                ASSERT_EQ(plainFound(alone), plainFound(overWholeBlocks)) << layout.what << ", hit at " << s;
                ASSERT_EQ(found(walks[static_cast<std::size_t>(s - 3)]), plainFound(overWholeBlocks)) << layout.what << ", hit at " << s;
            }
        }
    }
}

// The same layouts with a memory that holds 256 places, on 16,384 sectors: every hit's walk
// reaches far beyond what the memory could hold place by place. A memory that only kept the
// places nearest the scan would walk the chain again in full each time the scan had passed
// them (about 32 block reads per sector here); the places a long walk keeps further and
// further apart let each later walk stop at the next one.
TEST(WalkRules, ChainsLongerThanTheMemoryStillCostABoundedNumberOfBlockReadsPerSector) {
    constexpr std::int64_t kSectors = 16'384;
    constexpr std::size_t kPlaces = 256;
    for (const ChainLayout& layout : chainLayouts()) {
        MemoryVolume volume(kSectors);
        for (std::int64_t s = 0; s < kSectors; ++s) volume.plant(s, layout.sector);
        if (!layout.everyHitRunsOn) volume.plant(3, headerSector("AVI ", "JUNK", 492));
        WalkMemory memory(kPlaces);
        std::vector<AviWalk> joined;
        for (std::int64_t s = 3; s < kSectors; ++s) {
            memory.forgetBefore(s * 512);
            joined.push_back(walkAviChunks(s, kSectors, [&](std::int64_t at) { return volume.readBlock(at); }, &memory));
        }
        EXPECT_LE(memory.size(), kPlaces) << layout.what;
        EXPECT_LE(volume.blockReads, 8 * kSectors) << layout.what << ": each sector is read a bounded number of times";
        for (const std::int64_t s : {std::int64_t{3}, std::int64_t{5000}, std::int64_t{12'345}, kSectors - 5}) {
            const testing::PlainWalk alone = testing::plainAviWalk(s, kSectors, [&](std::int64_t at) { return volume.readBlock(at); });
            const AviWalk& withMemory = joined[static_cast<std::size_t>(s - 3)];
            EXPECT_EQ(withMemory.measure.lengthSectors, alone.measure.lengthSectors) << layout.what << ", hit at " << s;
            EXPECT_EQ(withMemory.measure.steps, alone.measure.steps) << layout.what << ", hit at " << s;
            EXPECT_EQ(plainLists(withMemory), alone.lists) << layout.what << ", hit at " << s;
        }
    }
}

// Movi lists 64 sectors long at every sector, each ending on the list 64 sectors on: a hit's
// walk passes its own list on its way to the place where it joins the walk of the hit 64
// sectors before (the first place kept in a sector), and that walk passed the same list on its
// way there. Given up to that walk, each list is held (and later walked for the
// verdicts) by one walk, not by every walk that passed it; pieces of 64 hits walked together
// as the scan makes them, or one by one.
TEST(WalkRules, ListsPassedOnTheWayToAJoinAreHeldOnceWhateverTheWalksThatPassedThem) {
    constexpr std::int64_t kSectors = 8192;
    MemoryVolume volume(kSectors);
    for (std::int64_t s = 0; s < kSectors; ++s) volume.plant(s, headerSector("AVI ", "LIST", 64 * 512 - 8, "movi"));
    const auto read = [&](std::int64_t at) { return volume.readBlock(at); };
    for (const std::int64_t hitsPerPiece : {std::int64_t{1}, std::int64_t{64}}) {
        WalkMemory memory;
        std::vector<AviWalk> walks;
        std::size_t listsHeld = 0;
        for (std::int64_t first = 3; first < kSectors; first += hitsPerPiece) {
            std::vector<std::int64_t> starts;
            for (std::int64_t s = first; s < std::min(first + hitsPerPiece, kSectors); ++s) starts.push_back(s);
            memory.forgetBefore(first * 512);
            for (AviWalk& walk : walkAviChunksTogether(starts, kSectors, read, &memory)) {
                listsHeld += walk.ownLists().size() + (walk.sharedNode() ? walk.sharedNode()->own.size() : 0);
                walks.push_back(std::move(walk));
            }
        }
        EXPECT_LE(listsHeld, static_cast<std::size_t>(kSectors + kSectors / 16))
            << hitsPerPiece << " hits a piece: lists held by the walks, one list in each sector";
        for (const std::int64_t s : {std::int64_t{3}, std::int64_t{70}, std::int64_t{4099}, kSectors - 100, kSectors - 5}) {
            const testing::PlainWalk alone = testing::plainAviWalk(s, kSectors, read);
            const AviWalk& walk = walks[static_cast<std::size_t>(s - 3)];
            EXPECT_EQ(walk.measure.lengthSectors, alone.measure.lengthSectors) << hitsPerPiece << " hits a piece, hit at " << s;
            EXPECT_EQ(walk.measure.steps, alone.measure.steps) << hitsPerPiece << " hits a piece, hit at " << s;
            EXPECT_EQ(plainLists(walk), alone.lists) << hitsPerPiece << " hits a piece, hit at " << s;
            EXPECT_EQ(firstHeader(plainLists(walk)), firstHeader(alone.lists)) << hitsPerPiece << " hits a piece, hit at " << s;
        }
    }
}

// The walks of a piece's hits made together, the furthest behind first: walks whose paths
// meet go on as one, and each result is still what the hit's walk alone gives. Pieces of 64
// hits, with the chain layouts and chains that stride past a piece or jump anywhere ahead.
TEST(WalkRules, WalksMadeTogetherGiveWhatEachWalkAloneGives) {
    constexpr std::int64_t kSectors = 4096;
    std::vector<ChainLayout> layouts = chainLayouts();
    layouts.push_back({"JUNK chains striding 100 sectors", headerSector("AVI ", "JUNK", 100 * 512 - 8)});
    layouts.push_back({"JUNK chains jumping anywhere ahead", {}});
    for (const ChainLayout& layout : layouts) {
        MemoryVolume volume(kSectors);
        for (std::int64_t s = 0; s < kSectors; ++s) {
            const std::int64_t target = s + 1 + (s * 2654435761) % std::max<std::int64_t>(kSectors - s, 1);
            volume.plant(s, layout.sector.empty()
                                ? headerSector("AVI ", "JUNK", static_cast<std::uint32_t>((target - s) * 512 - 8))
                                : layout.sector);
        }
        if (!layout.everyHitRunsOn) volume.plant(3, headerSector("AVI ", "JUNK", 492));
        WalkMemory memory;
        std::vector<AviWalk> together;
        for (std::int64_t first = 3; first < kSectors; first += 64) {
            std::vector<std::int64_t> starts;
            for (std::int64_t s = first; s < std::min(first + 64, kSectors); ++s) starts.push_back(s);
            memory.forgetBefore(first * 512);
            std::vector<AviWalk> piece = walkAviChunksTogether(starts, kSectors, [&](std::int64_t at) { return volume.readBlock(at); }, &memory);
            for (AviWalk& walk : piece) together.push_back(std::move(walk));
        }
        EXPECT_LE(volume.blockReads, 4 * kSectors) << layout.what << ": each sector is read a bounded number of times";
        for (std::int64_t s = 3; s < kSectors; s += 37) {
            const testing::PlainWalk alone = testing::plainAviWalk(s, kSectors, [&](std::int64_t at) { return volume.readBlock(at); });
            const AviWalk& walk = together[static_cast<std::size_t>(s - 3)];
            ASSERT_EQ(walk.measure.lengthSectors, alone.measure.lengthSectors) << layout.what << ", hit at " << s;
            ASSERT_EQ(walk.measure.steps, alone.measure.steps) << layout.what << ", hit at " << s;
            ASSERT_EQ(plainLists(walk), alone.lists) << layout.what << ", hit at " << s;
        }
    }
}

TEST(WalkRules, FirstPartsAndContinuationPartsThatStandAtOnePlaceGoOnApart) {
    // One JUNK chain through every sector, headers of first parts and of continuation parts in
    // turn: a walk of either kind passes the first chunk of every later hit, of both kinds.
    // Every 200 sectors the chain ends at a continuation part of three sectors, which only the
    // walks of first parts follow: from any place, the two kinds of walk end apart.
    constexpr std::int64_t kSectors = 1024;
    MemoryVolume volume(kSectors);
    for (std::int64_t s = 0; s < kSectors; ++s) {
        const bool chainEnds = s % 200 == 199;
        volume.plant(s, headerSector(s % 3 == 0 ? "AVI " : "AVIX", "JUNK", chainEnds ? 492 : 504));
        if (s % 200 == 0 && s > 0) {
            auto part = headerSector("AVIX", "LIST", 504, "movi");
            // The part's RIFF size: it ends at the next sector but two.
            part[4] = static_cast<std::uint8_t>((3 * 512 - 8) & 0xFF);
            part[5] = static_cast<std::uint8_t>((3 * 512 - 8) >> 8);
            volume.plant(s, part);
        }
    }
    const auto readBlock = [&](std::int64_t at) { return volume.readBlock(at); };
    // Walked together in pieces of 64 hits (walks meet one another) and one by one (every
    // later walk meets the memory at its first chunk).
    for (const std::int64_t piece : {64, 1}) {
        WalkMemory memory;
        for (std::int64_t first = 3; first < kSectors; first += piece) {
            std::vector<std::int64_t> starts;
            for (std::int64_t s = first; s < std::min(first + piece, kSectors); ++s) starts.push_back(s);
            memory.forgetBefore(first * 512);
            const std::vector<AviWalk> walks = walkAviChunksTogether(starts, kSectors, readBlock, &memory);
            for (std::size_t i = 0; i < walks.size(); ++i) {
                const testing::PlainWalk alone = testing::plainAviWalk(starts[i], kSectors, readBlock);
                ASSERT_EQ(walks[i].measure.lengthSectors, alone.measure.lengthSectors)
                    << "pieces of " << piece << ", hit at " << starts[i];
                ASSERT_EQ(walks[i].measure.steps, alone.measure.steps) << "pieces of " << piece << ", hit at " << starts[i];
                ASSERT_EQ(plainLists(walks[i]), alone.lists) << "pieces of " << piece << ", hit at " << starts[i];
            }
        }
    }
    // The two kinds do end apart: a first part at 399 follows the part at 400 and the two at
    // 403 and 404 after it, to the first part at 405; the continuation part at 398 ends at 400.
    EXPECT_EQ(walkAviChunks(399, kSectors, readBlock).measure.lengthSectors, 405 - 399 + 1);
    EXPECT_EQ(walkAviChunks(398, kSectors, readBlock).measure.lengthSectors, 400 - 398 + 1);
}

TEST(WalkRules, AStopCutsTheWalkAndNothingOfItIsRemembered) {
    constexpr std::int64_t kSectors = 2048;
    const std::vector<std::vector<std::uint8_t>> patterns = {
        headerSector("AVI ", "JUNK", 504),
        [] {
            auto sector = headerSector("AVI ", "LIST", 0, "movi");
            const std::uint8_t junk[] = {'J', 'U', 'N', 'K', 0xF8, 0x01, 0, 0};
            std::copy(std::begin(junk), std::end(junk), sector.begin() + 24);
            return sector;
        }(),
        chainLayouts().front().sector,  // thirty steps a sector
    };
    for (const auto& pattern : patterns) {
        MemoryVolume volume(kSectors);
        for (std::int64_t s = 0; s < kSectors; ++s) volume.plant(s, pattern);
        const auto read = [&](std::int64_t at) { return volume.readBlock(at); };
        WalkMemory memory;
        int asked = 0;
        const AviWalk cut = walkAviChunks(10, kSectors, read, &memory, [&] { return ++asked <= 100; });
        EXPECT_TRUE(cut.cutByStop);
        EXPECT_EQ(asked, 101) << "asked at every sector, and not again after the stop";
        EXPECT_LE(volume.blockReads, 110) << "the walk ended where it was stopped";
        // Each of the tiled sectors, stepped over thirty chunks at a time, costs its own read.
        if (&pattern == &patterns.back()) {
            EXPECT_GE(volume.blockReads, 95) << "asked once a sector, not at each step";
        }
        EXPECT_EQ(memory.size(), 0u);

        const testing::PlainWalk alone = testing::plainAviWalk(10, kSectors, read);
        const AviWalk after = walkAviChunks(10, kSectors, read, &memory, [] { return true; });
        EXPECT_EQ(after.measure.lengthSectors, alone.measure.lengthSectors);
        EXPECT_EQ(after.measure.steps, alone.measure.steps);
        EXPECT_EQ(plainLists(after), alone.lists);
        EXPECT_EQ(alone.measure.lengthSectors, kSectors - 10);
    }
}

TEST(HitAcceptance, NeedsSixSectorsAStartAboveTwoAndThreeSteps) {
    struct Case { std::int64_t start; AviMeasure measure; bool accepted; };
    const Case cases[] = {
        {3, {6, 3}, true},   {2, {6, 3}, false}, {0, {100, 5}, false},
        {3, {5, 3}, false},  {3, {6, 2}, false}, {1'000'000'000'000, {6, 3}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isAcceptedHit(c.start, c.measure), c.accepted) << "start " << c.start;
}

TEST(AviHeader, MatchesRiffAndAviAtThePositionOnly) {
    std::vector<std::uint8_t> chunk(2048, 0);
    const auto header = RiffLayout("AVIX").bytes();
    std::memcpy(chunk.data() + 512, header.data(), 12);
    std::memcpy(chunk.data() + 1030, header.data(), 12);
    EXPECT_TRUE(isAviHeaderAt(chunk, 512));
    EXPECT_FALSE(isAviHeaderAt(chunk, 0));
    EXPECT_FALSE(isAviHeaderAt(chunk, 1024));  // the other header is not at a sector start
    EXPECT_FALSE(isAviHeaderAt(std::span(chunk).first(520), 512));  // cut before "AVI"
    EXPECT_FALSE(isAviHeaderAt({}, 0));
    std::memcpy(chunk.data() + 1536, "RIFF\0\0\0\0AVJ ", 12);
    EXPECT_FALSE(isAviHeaderAt(chunk, 1536));
}

}  // namespace
}  // namespace vantrel
