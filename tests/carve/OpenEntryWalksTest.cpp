// The verdict walks that the scan feeds: joined where they meet, yet each entry judged as by a
// walk of its own; linear work on chains through every sector; a stop between sectors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "PlainAviWalk.h"
#include "carve/engine/OpenEntryWalks.h"
#include "disk/Geometry.h"

namespace vantrel {
namespace {

void putLe32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

void putHeader(std::vector<std::uint8_t>& bytes, std::size_t at, const char* id, std::uint32_t size) {
    std::memcpy(bytes.data() + at, id, 4);
    putLe32(bytes, at + 4, size);
}

struct Opened {
    std::int64_t firstByte;
    std::vector<WalkedList> lists;
};

struct Judged {
    std::int32_t index;
    EntryVerdict verdict;
    bool operator==(const Judged&) const = default;
};

// What each entry's lists give, judged by the plain reference over the whole volume.
std::vector<Judged> judgedAlone(const std::vector<std::uint8_t>& volume, const std::vector<Opened>& entries) {
    const testing::ReadBlock readBlock = [&volume](std::int64_t sector) {
        std::vector<std::uint8_t> block(kBlockBytes, 0);
        const auto at = static_cast<std::uint64_t>(sector) * kSectorBytes;
        if (at < volume.size())
            std::copy_n(volume.begin() + static_cast<std::ptrdiff_t>(at), std::min<std::size_t>(kBlockBytes, volume.size() - at),
                        block.begin());
        return ByteBuffer(std::move(block));
    };
    std::vector<Judged> judged;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const ListsJudgement judgement = testing::plainJudgement(testing::plainListsOf(entries[i].lists), readBlock);
        judged.push_back({static_cast<std::int32_t>(i), verdictOf(entries[i].firstByte, judgement, {})});
    }
    return judged;
}

// Opens every entry, then feeds the volume in pieces of pieceBytes; entries judged at once
// come first, in order, as the scan would set them.
std::vector<Judged> judgedTogether(const std::vector<std::uint8_t>& volume, const std::vector<Opened>& entries,
                                   std::size_t pieceBytes, OpenEntryWalks& walks) {
    std::vector<Judged> judged;
    std::vector<Judged> atOnce;
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (const auto verdict = walks.open(static_cast<std::int32_t>(i), entries[i].firstByte, entries[i].lists, {}))
            atOnce.push_back({static_cast<std::int32_t>(i), *verdict});
    for (std::size_t at = 0; at < volume.size(); at += pieceBytes) {
        const std::size_t length = std::min(pieceBytes, volume.size() - at);
        walks.feed(static_cast<std::int64_t>(at), std::span(volume).subspan(at, length),
                   [&](std::int32_t index, const EntryVerdict& verdict) { judged.push_back({index, verdict}); });
    }
    judged.insert(judged.begin(), atOnce.begin(), atOnce.end());
    std::stable_sort(judged.begin(), judged.end(), [](const Judged& a, const Judged& b) { return a.index < b.index; });
    return judged;
}

// Opens each entry as a scan would find it, just before the piece that holds its first byte
// is fed (entries given in the order of their first bytes, every list starting past it), and
// collects the verdicts by entry.
std::vector<Judged> judgedAsFound(const std::vector<std::uint8_t>& volume, const std::vector<Opened>& entries,
                                  std::size_t pieceBytes, OpenEntryWalks& walks) {
    std::vector<Judged> judged;
    std::size_t next = 0;
    const auto collect = [&](std::int32_t index, const EntryVerdict& verdict) { judged.push_back({index, verdict}); };
    for (std::size_t at = 0; at < volume.size(); at += pieceBytes) {
        const std::size_t length = std::min(pieceBytes, volume.size() - at);
        for (; next < entries.size() && entries[next].firstByte < static_cast<std::int64_t>(at + length); ++next)
            if (const auto verdict = walks.open(static_cast<std::int32_t>(next), entries[next].firstByte, entries[next].lists, {}))
                collect(static_cast<std::int32_t>(next), *verdict);
        walks.feed(static_cast<std::int64_t>(at), std::span(volume).subspan(at, length), collect);
    }
    std::stable_sort(judged.begin(), judged.end(), [](const Judged& a, const Judged& b) { return a.index < b.index; });
    return judged;
}

// A volume whose movi content is one long chain of chunks: video and sound chunks of odd and
// even sizes, JUNK, with now and then a header that belongs in no movi list. Entries open
// lists that begin at chain headers (most) or anywhere, and end at chain headers, inside
// chunks, on pad bytes, before or after bad headers.
struct ChainVolume {
    std::vector<std::uint8_t> bytes;
    std::vector<std::int64_t> headers;  // chain header bytes, in order
};

// Chunks of up to mostBytes bytes: small ones put dozens of headers in a sector, which the
// walks step over in runs between the lists' ends.
ChainVolume makeChain(std::size_t sectors, std::mt19937& random, std::uint32_t mostBytes = 600) {
    ChainVolume volume;
    volume.bytes.assign(sectors * kSectorBytes, 0x11);
    std::size_t at = 512;
    const char* ids[] = {"00dc", "01wb", "JUNK", "00db", "ix00", "abcd"};
    while (at + 8 + 600 < volume.bytes.size()) {
        const std::size_t pick = random() % 40;
        const char* id = pick < 14 ? ids[0] : pick < 26 ? ids[1] : pick < 32 ? ids[2] : pick < 36 ? ids[3] : pick < 39 ? ids[4] : ids[5];
        const std::uint32_t size = static_cast<std::uint32_t>(random() % mostBytes);
        putHeader(volume.bytes, at, id, size);
        volume.headers.push_back(static_cast<std::int64_t>(at));
        at += 8 + size + size % 2;
    }
    return volume;
}

std::vector<Opened> entriesOver(const ChainVolume& volume, std::size_t count, std::mt19937& random) {
    std::vector<Opened> entries;
    const auto someHeader = [&] { return volume.headers[random() % volume.headers.size()]; };
    for (std::size_t i = 0; i < count; ++i) {
        const std::int64_t first = random() % 8 == 0 ? static_cast<std::int64_t>(random() % volume.bytes.size()) : someHeader();
        std::int64_t end = 0;
        switch (random() % 8) {
            case 0: end = static_cast<std::int64_t>(random() % volume.bytes.size()); break;
            case 1: end = someHeader() + 1; break;  // just inside a header
            case 2: end = someHeader() - 1; break;  // before a pad byte, or a byte short of a chunk's end
            case 3: end = someHeader() - 2; break;
            default: end = someHeader(); break;
        }
        Opened entry{first - 12 - static_cast<std::int64_t>(random() % 5000), {}};
        entry.lists.push_back(WalkedList::header(entry.firstByte + 24, entry.firstByte + 100));
        entry.lists.push_back(WalkedList::movi(first, end));
        if (random() % 4 == 0) {
            const std::int64_t secondFirst = someHeader();
            entry.lists.push_back(WalkedList::movi(secondFirst, someHeader()));
        }
        if (random() % 10 == 0) entry.lists.push_back(WalkedList::moviMeasured(someHeader(), 0, 7));
        entries.push_back(std::move(entry));
    }
    return entries;
}

// Every entry judged as its own walks judged it, and no walk left open.
void expectJudgedAlike(const std::vector<Judged>& judged, const std::vector<Judged>& expected, const OpenEntryWalks& walks,
                       const std::string& what) {
    ASSERT_EQ(judged.size(), expected.size()) << what;
    for (std::size_t i = 0; i < judged.size(); ++i) EXPECT_EQ(judged[i], expected[i]) << what << ", entry " << i;
    EXPECT_TRUE(walks.empty()) << what;
}

TEST(OpenEntryWalks, JoinedWalksJudgeEveryEntryAsItsOwnWalksWould) {
    for (const std::uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
        std::mt19937 random(seed);
        const ChainVolume volume = makeChain(400, random, seed > 5 ? 24 : 600);
        const std::vector<Opened> entries = entriesOver(volume, 300, random);
        const std::vector<Judged> expected = judgedAlone(volume.bytes, entries);
        for (const std::size_t piece : {std::size_t{512}, std::size_t{777}, std::size_t{8192}, volume.bytes.size()}) {
            OpenEntryWalks walks;
            const std::vector<Judged> judged = judgedTogether(volume.bytes, entries, piece, walks);
            expectJudgedAlike(judged, expected, walks, "seed " + std::to_string(seed) + ", pieces of " + std::to_string(piece));
        }
    }
}

// The scan opens walks between feeds, each in the piece where its file starts, while older
// walks are on their way: walks furthest behind go on alone, meet new ones and join them.
TEST(OpenEntryWalks, WalksOpenedAsTheirFilesAreFoundJudgeEveryEntryAsItsOwnWalksWould) {
    for (const std::uint32_t seed : {11u, 12u, 13u, 14u, 15u, 16u, 17u, 18u}) {
        std::mt19937 random(seed);
        const ChainVolume volume = makeChain(400, random, seed > 16 ? 24 : 600);
        std::vector<Opened> entries = entriesOver(volume, 400, random);
        std::erase_if(entries, [](const Opened& entry) {
            return entry.firstByte < 0 || std::any_of(entry.lists.begin(), entry.lists.end(), [&](const WalkedList& list) {
                       return list.contentFirstByte < entry.firstByte;
                   });
        });
        std::stable_sort(entries.begin(), entries.end(), [](const Opened& a, const Opened& b) { return a.firstByte < b.firstByte; });
        ASSERT_GT(entries.size(), 100u) << "seed " << seed;
        const std::vector<Judged> expected = judgedAlone(volume.bytes, entries);
        for (const std::size_t piece : {std::size_t{512}, std::size_t{777}, std::size_t{8192}}) {
            OpenEntryWalks walks;
            const std::vector<Judged> judged = judgedAsFound(volume.bytes, entries, piece, walks);
            expectJudgedAlike(judged, expected, walks, "seed " + std::to_string(seed) + ", pieces of " + std::to_string(piece));
        }
    }
}

TEST(OpenEntryWalks, JudgedEntriesAreReportedInTheOrderTheyWereOpened) {
    std::vector<std::uint8_t> volume(64 * kSectorBytes, 0x11);
    // One chain from byte 512 on: ten 00dc chunks of 200 bytes, then a bad header.
    for (int i = 0; i < 10; ++i) putHeader(volume, 512 + static_cast<std::size_t>(i) * 208, "00dc", 200);
    putHeader(volume, 512 + 10 * 208, "bad!", 0);
    OpenEntryWalks walks;
    // Entry 0 ends last, entry 1 first, entry 2 breaks at the bad header.
    const std::int64_t ends[] = {512 + 9 * 208, 512 + 2 * 208, 512 + 12 * 208};
    for (std::int32_t i = 0; i < 3; ++i)
        ASSERT_FALSE(walks.open(i, 0, {WalkedList::movi(512, ends[i])}, {}).has_value());
    std::vector<std::int32_t> order;
    std::vector<EntryVerdict> verdicts(3);
    walks.feed(0, volume, [&](std::int32_t index, const EntryVerdict& verdict) {
        order.push_back(index);
        verdicts[static_cast<std::size_t>(index)] = verdict;
    });
    EXPECT_EQ(order, (std::vector<std::int32_t>{0, 1, 2}));
    EXPECT_EQ(verdicts[0].state, EntryState::complete);
    EXPECT_EQ(verdicts[0].frames, 9);
    EXPECT_EQ(verdicts[1].frames, 2);
    EXPECT_EQ(verdicts[2].state, EntryState::damaged);
    EXPECT_EQ(verdicts[2].damagedAtByte, 512 + 10 * 208);
    EXPECT_EQ(verdicts[2].frames, 10);

    // Thousands judged in one feed, their lists ending in an order unlike that of their
    // indices, some of them gaps (judged at once, a list too short for a chunk).
    constexpr std::int32_t kMany = 5'000;
    OpenEntryWalks many;
    std::vector<std::int32_t> expected;
    for (std::int32_t i = 0; i < kMany; ++i) {
        const std::int64_t end = i % 7 == 0 ? 512 + 4 : 512 + (i * 7919 % 10 + 1) * 208;
        if (!many.open(i, 0, {WalkedList::movi(512, end)}, {}).has_value()) expected.push_back(i);
    }
    ASSERT_GT(expected.size(), 4'000u);
    order.clear();
    many.feed(0, volume, [&](std::int32_t index, const EntryVerdict&) { order.push_back(index); });
    EXPECT_EQ(order, expected);
}

// A file at every sector whose movi list chains through every later sector (a JUNK chunk from
// byte 24 of one sector to byte 24 of the next) and ends at one place for all, or at a place
// of its own. Walked one by one, n files read n * n / 2 chunk headers.
TEST(OpenEntryWalks, ChainsThroughEverySectorAreWalkedOverABoundedNumberOfTimes) {
    constexpr std::int64_t kSectors = 4096;
    std::vector<std::uint8_t> volume(static_cast<std::size_t>(kSectors * kSectorBytes), 0x11);
    for (std::int64_t s = 0; s < kSectors; ++s) putHeader(volume, static_cast<std::size_t>(s * 512 + 24), "JUNK", 504);
    struct Layout {
        const char* what;
        std::function<std::int64_t(std::int64_t sector)> end;
    };
    const Layout layouts[] = {
        {"one end for all", [](std::int64_t) { return (kSectors - 2) * 512 + 24; }},
        {"an end of its own", [](std::int64_t s) { return std::min(kSectors - 2, s + 1 + (s * 7919) % 1024) * 512 + 24; }},
        {"ends inside a chunk", [](std::int64_t s) { return std::min(kSectors - 2, s + 3 + s % 97) * 512 + 100; }},
    };
    for (const Layout& layout : layouts) {
        std::vector<Opened> entries;
        for (std::int64_t s = 3; s < kSectors - 2; ++s)
            entries.push_back({s * 512, {WalkedList::movi(s * 512 + 24, layout.end(s))}});
        const std::vector<Judged> alone = judgedAlone(volume, entries);
        for (const std::size_t piece : {std::size_t{4096}, volume.size()}) {
            OpenEntryWalks walks;
            const std::vector<Judged> judged = judgedTogether(volume, entries, piece, walks);
            EXPECT_LE(walks.headersRead(), 3 * kSectors) << layout.what << ": each sector is walked a bounded number of times";
            EXPECT_EQ(judged, alone) << layout.what << ", pieces of " << piece;
        }
        // As the scan opens them: each in the piece of its first sector, a new walk waiting
        // at every sector for the one behind it.
        for (const std::size_t piece : {std::size_t{512}, std::size_t{4096}}) {
            OpenEntryWalks walks;
            const std::vector<Judged> judged = judgedAsFound(volume, entries, piece, walks);
            // Every new walk is met and joined where it starts, so the chain is walked once.
            EXPECT_LE(walks.headersRead(), kSectors + kSectors / 8) << layout.what << ", opened as found, pieces of " << piece;
            EXPECT_EQ(judged, alone) << layout.what << ", opened as found, pieces of " << piece;
        }
    }
}

// Files whose walks joined earlier walks share those walks' lists: each file's lists are a
// node of its own followed by the lists of the node it joined, from some list on. Every file
// is judged as if it held all its lists itself, though each node's lists are walked once.
TEST(OpenEntryWalks, FilesSharingListsAreJudgedAsIfEachHeldThemAll) {
    for (const unsigned seed : {5u, 17u, 99u}) {
        std::mt19937 random(seed);
        const ChainVolume volume = makeChain(400, random);
        const auto someHeader = [&] { return volume.headers[random() % volume.headers.size()]; };
        const auto someLists = [&] {
            std::vector<WalkedList> lists;
            for (std::size_t count = 1 + random() % 3; count > 0; --count) {
                switch (random() % 6) {
                    case 0: lists.push_back(WalkedList::header(someHeader(), someHeader())); break;
                    case 1: lists.push_back(WalkedList::moviMeasured(someHeader(), 0, 3)); break;
                    default: lists.push_back(WalkedList::movi(someHeader(), someHeader() + 8 * (random() % 2))); break;
                }
            }
            // As a chunk walk passes them.
            std::sort(lists.begin(), lists.end(),
                      [](const WalkedList& a, const WalkedList& b) { return a.contentFirstByte < b.contentFirstByte; });
            return lists;
        };
        // Nodes made in order, each joining an earlier one (or none) at one of its lists.
        std::vector<std::shared_ptr<ListNode>> nodes;
        for (int k = 0; k < 60; ++k) {
            ListRef tail;
            if (!nodes.empty() && random() % 5 != 0) {
                const auto& joined = nodes[random() % nodes.size()];
                tail = listsFrom(joined, static_cast<std::uint32_t>(random() % (joined->own.size() + 1)));
            }
            nodes.push_back(std::make_shared<ListNode>(someLists(), tail));
        }
        // Each file: lists of its own (or none), then lists it shares (or none).
        std::vector<Opened> entries;
        std::vector<std::vector<WalkedList>> own;
        std::vector<ListRef> shared;
        for (int i = 0; i < 80; ++i) {
            own.push_back(random() % 3 == 0 ? std::vector<WalkedList>{} : someLists());
            const auto& node = nodes[random() % nodes.size()];
            shared.push_back(random() % 6 == 0 ? ListRef{}
                                               : listsFrom(node, static_cast<std::uint32_t>(random() % (node->own.size() + 1))));
            std::vector<WalkedList> lists = own.back();
            const std::vector<WalkedList> sharedLists = listsInOrder(shared.back());
            lists.insert(lists.end(), sharedLists.begin(), sharedLists.end());
            entries.push_back({static_cast<std::int64_t>(random() % 512), lists});
        }
        const std::vector<Judged> alone = judgedAlone(volume.bytes, entries);

        OpenEntryWalks walks;
        for (const auto& node : nodes) walks.openLists(node);
        std::vector<Judged> judged;
        const auto collect = [&](std::int32_t index, const EntryVerdict& verdict) { judged.push_back({index, verdict}); };
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (const auto verdict = walks.open(static_cast<std::int32_t>(i), entries[i].firstByte, own[i], shared[i], {}))
                collect(static_cast<std::int32_t>(i), *verdict);
        for (std::size_t at = 0; at < volume.bytes.size(); at += 4096)
            walks.feed(static_cast<std::int64_t>(at),
                       std::span(volume.bytes).subspan(at, std::min<std::size_t>(4096, volume.bytes.size() - at)), collect);
        std::stable_sort(judged.begin(), judged.end(), [](const Judged& a, const Judged& b) { return a.index < b.index; });
        expectJudgedAlike(judged, alone, walks, "seed " + std::to_string(seed));
    }
}

// Where every chunk of the volume is a movi list, the nodes chain from sector to sector: a
// chain as long as the volume has sectors is judged when its far end is, and let go of,
// without a call per node on the stack.
TEST(OpenEntryWalks, AChainOfNodesAsLongAsTheVolumeIsJudgedAndFreedWhole) {
    constexpr std::int64_t kNodes = 300'000;
    std::vector<std::uint8_t> volume(4 * kSectorBytes, 0x11);
    putHeader(volume, 1024, "00dc", 100);
    OpenEntryWalks walks;
    // The far end: one list of one frame, walked when its bytes come.
    auto node = std::make_shared<ListNode>(std::vector<WalkedList>{WalkedList::movi(1024, 1024 + 108)}, ListRef{});
    walks.openLists(node);
    // Each nearer node holds a movi list measured by its content, of one frame.
    for (std::int64_t k = 1; k < kNodes; ++k) {
        node = std::make_shared<ListNode>(std::vector<WalkedList>{WalkedList::moviMeasured(0, 0, 1)}, ListRef{node, 0});
        walks.openLists(node);
    }
    ASSERT_FALSE(walks.open(0, 0, {}, ListRef{node, 0}, {}).has_value());
    node.reset();
    std::optional<EntryVerdict> verdict;
    walks.feed(0, volume, [&](std::int32_t, const EntryVerdict& judged) { verdict = judged; });
    ASSERT_TRUE(verdict.has_value());
    EXPECT_EQ(verdict->state, EntryState::unfinalised);
    EXPECT_EQ(verdict->frames, kNodes);
    walks.clear();  // the last hold on the chain
}

TEST(OpenEntryWalks, AStopEndsTheFeedBetweenSectorsAndTheWalksGoOnFromThere) {
    constexpr std::int64_t kSectors = 256;
    std::vector<std::uint8_t> volume(static_cast<std::size_t>(kSectors * kSectorBytes), 0x11);
    for (std::int64_t s = 0; s < kSectors; ++s) putHeader(volume, static_cast<std::size_t>(s * 512 + 24), "00dc", 504);
    std::vector<Opened> entries;
    for (std::int64_t s = 3; s < 50; ++s) entries.push_back({s * 512, {WalkedList::movi(s * 512 + 24, 250 * 512 + 24)}});
    const std::vector<Judged> expected = judgedAlone(volume, entries);

    OpenEntryWalks walks;
    for (std::size_t i = 0; i < entries.size(); ++i)
        ASSERT_FALSE(walks.open(static_cast<std::int32_t>(i), entries[i].firstByte, entries[i].lists, {}).has_value());
    std::vector<Judged> judged;
    const auto collect = [&](std::int32_t index, const EntryVerdict& verdict) { judged.push_back({index, verdict}); };
    int asked = 0;
    EXPECT_FALSE(walks.feed(0, volume, collect, [&] { return ++asked < 20; }));
    EXPECT_EQ(asked, 20);
    const std::int64_t headersBeforeTheStop = walks.headersRead();
    EXPECT_LE(headersBeforeTheStop, 20) << "a sector's headers at most between two questions";
    EXPECT_TRUE(judged.empty());
    EXPECT_EQ(walks.size(), entries.size());

    // Asked once per sector the walks enter: at least as often as the sectors they cross.
    asked = 0;
    EXPECT_TRUE(walks.feed(0, volume, collect, [&] { return ++asked > 0; }));
    EXPECT_GE(asked, 250 - 3 - 20);
    EXPECT_EQ(judged, expected) << "the walks went on where the stop left them";
}

}  // namespace
}  // namespace vantrel
