// The walks of a whole scan over arbitrary bytes: every sector start that holds a RIFF/AVI
// header is walked as the scan walks it, with one memory for all the walks, and every
// accepted hit's movi lists are judged by the joined verdict walks fed the volume in pieces.
//
// Input: byte 0 picks the size of the pieces the verdict walks are fed (0: the whole volume
// at once, n: n * 509 bytes, so pieces end anywhere in a sector); byte 1 whether the volume's
// end is known (even) or not (odd); the rest is the volume from sector 0.
//
// Checked: each walk with the memory gives the result of the plain walk of the hit alone
// (tests/support/PlainAviWalk.h), which shares nothing with the engine but the rules; the block
// reads of all the walks stay linear in the volume's size (at most two per hit and a bounded
// number per sector); each entry's verdict from the joined walks equals the plain verdict of its
// lists, and entries are judged in the order they were opened; the joined walks
// read no more chunk headers than the walks alone would (plus one per walk).

#include <algorithm>
#include <optional>
#include <vector>

#include "FuzzSupport.h"
#include "PlainAviWalk.h"
#include "carve/AviCarver.h"
#include "carve/engine/OpenEntryWalks.h"
#include "carve/engine/WalkMemory.h"
#include "disk/Geometry.h"

namespace {

using vantrel::AviWalk;
using vantrel::ByteBuffer;
using vantrel::EntryVerdict;
using vantrel::kBlockBytes;
using vantrel::kSectorBytes;
using vantrel::MoviContentWalk;
using vantrel::WalkedList;

// Per sector, the walks can read a block at each place a step can stand (a size field every
// 16 bytes, with or without an odd size before it and for both kinds of walk), and at the first
// header of the sector for the content walks.
constexpr std::int64_t kMostReadsPerSector = 4 * kSectorBytes / 16 + 2;

struct Volume {
    std::span<const std::uint8_t> bytes;
    std::int64_t reads = 0;

    ByteBuffer readBlock(std::int64_t sector) {
        ++reads;
        std::vector<std::uint8_t> block(kBlockBytes, 0);
        const std::int64_t first = sector * kSectorBytes;
        if (first >= 0 && static_cast<std::uint64_t>(first) < bytes.size())
            std::copy_n(bytes.begin() + first, std::min(bytes.size() - static_cast<std::size_t>(first), kBlockBytes),
                        block.begin());
        return ByteBuffer(std::move(block));
    }
};

// The walk's verdict alone, and the chunk headers it read.
struct Alone {
    EntryVerdict verdict;
    std::int64_t headers = 0;
};

Alone judgeAlone(Volume& volume, std::int64_t firstByte, const std::vector<WalkedList>& lists) {
    Alone alone;
    for (const WalkedList& list : lists) {
        if (list.kind != WalkedList::Kind::movi || list.measuredByContent) continue;
        MoviContentWalk walk = MoviContentWalk::bounded(list.contentFirstByte, list.endByte);
        while (!walk.finished()) {
            const std::int64_t before = walk.headerByte();
            walk.feed(0, volume.bytes, before + 1);
            if (walk.headerByte() == before && !walk.finished()) {
                walk.endHere();  // the volume ends before the walk's end: it never ends here
                break;
            }
            ++alone.headers;
        }
        if (list.contentWalked) {
            // The chunk walk walked this content already, and found what this walk found.
            const bool broken = walk.outcome() == MoviContentWalk::Outcome::broken;
            FUZZ_CHECK(list.frames == walk.frames());
            FUZZ_CHECK(list.brokenAtByte() == (broken ? std::optional<std::int64_t>(walk.headerByte()) : std::nullopt));
        }
    }
    const auto read = [&volume](std::int64_t sector) { return volume.readBlock(sector); };
    alone.verdict = vantrel::verdictOf(firstByte, vantrel::testing::plainJudgement(vantrel::testing::plainListsOf(lists), read), {});
    return alone;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vantrel::fuzz::InputCursor input(data, size);
    const std::uint8_t pieceChoice = input.takeByte();
    const bool endKnown = input.takeByte() % 2 == 0;
    Volume volume{input.rest()};
    const auto sectors = static_cast<std::int64_t>(volume.bytes.size() / kSectorBytes);
    if (sectors == 0) return 0;
    const std::int64_t totalSectors = endKnown ? sectors : 0;
    const auto read = [&](std::int64_t sector) { return volume.readBlock(sector); };

    vantrel::WalkMemory memory;
    vantrel::OpenEntryWalks open;
    std::int64_t hits = 0;
    std::int64_t readsWithMemory = 0;
    struct Entry {
        std::int32_t index;
        std::int64_t firstByte;
        std::vector<WalkedList> lists;
    };
    std::vector<Entry> entries;
    std::vector<std::pair<std::int32_t, EntryVerdict>> judged;
    std::int64_t headersBound = 0;  // what walking each list once alone reads, and one more each
    for (std::int64_t sector = 0; sector < sectors; ++sector) {
        if (!vantrel::isAviHeaderAt(volume.bytes, sector * kSectorBytes)) continue;
        ++hits;
        memory.forgetBefore(sector * kSectorBytes);
        const std::int64_t readsBefore = volume.reads;
        const AviWalk joined = vantrel::walkAviChunks(sector, totalSectors, read, &memory);
        readsWithMemory += volume.reads - readsBefore;
        const vantrel::testing::PlainWalk alone = vantrel::testing::plainAviWalk(sector, totalSectors, read);
        FUZZ_CHECK(joined.measure.lengthSectors == alone.measure.lengthSectors);
        FUZZ_CHECK(joined.measure.steps == alone.measure.steps);
        FUZZ_CHECK(vantrel::testing::plainListsOf(vantrel::listsInOrder(joined)) == alone.lists);
        FUZZ_CHECK(!joined.cutByStop);
        // As the scan does: a later walk may share the lists of this one, listed or not. Each
        // node's lists are walked once, whatever the number of files that share them.
        const auto countWalks = [&](const std::vector<WalkedList>& lists) {
            headersBound += judgeAlone(volume, sector * kSectorBytes, lists).headers;
            headersBound += std::count_if(lists.begin(), lists.end(), [](const WalkedList& list) {
                return list.kind == WalkedList::Kind::movi && !list.measuredByContent && !list.contentWalked;
            });
        };
        if (joined.sharedNode()) {
            open.openLists(joined.sharedNode());
            countWalks(joined.sharedNode()->own);
        }
        if (!vantrel::isAcceptedHit(sector, joined.measure)) continue;
        const auto index = static_cast<std::int32_t>(entries.size());
        entries.push_back({index, sector * kSectorBytes, vantrel::listsInOrder(joined)});
        // Lists of its own are walked for the entry, shared ones for their node.
        const std::vector<WalkedList>& own = joined.ownLists();
        countWalks(own);
        if (const auto verdict = open.open(index, sector * kSectorBytes, own, joined.listsAfterOwn(), {}))
            judged.push_back({index, *verdict});
    }
    FUZZ_CHECK(readsWithMemory <= 2 * hits + kMostReadsPerSector * sectors);

    const std::size_t piece = pieceChoice == 0 ? volume.bytes.size() : std::size_t{pieceChoice} * 509;
    for (std::size_t at = 0; at < volume.bytes.size(); at += piece) {
        const std::size_t length = std::min(piece, volume.bytes.size() - at);
        std::vector<std::int32_t> order;
        FUZZ_CHECK(open.feed(static_cast<std::int64_t>(at), volume.bytes.subspan(at, length),
                             [&](std::int32_t index, const EntryVerdict& verdict) {
                                 judged.push_back({index, verdict});
                                 order.push_back(index);
                             },
                             [] { return true; }));
        FUZZ_CHECK(std::is_sorted(order.begin(), order.end()));  // in the order the entries were opened
    }

    std::vector<EntryVerdict> verdicts(entries.size());
    std::vector<bool> seen(entries.size(), false);
    for (const auto& [index, verdict] : judged) {
        FUZZ_CHECK(index >= 0 && static_cast<std::size_t>(index) < entries.size());
        FUZZ_CHECK(!seen[static_cast<std::size_t>(index)]);
        seen[static_cast<std::size_t>(index)] = true;
        verdicts[static_cast<std::size_t>(index)] = verdict;
    }
    for (const Entry& entry : entries) {
        const Alone alone = judgeAlone(volume, entry.firstByte, entry.lists);
        // A walk whose list reaches past the volume never ends in this feed: its entry stays open.
        if (seen[static_cast<std::size_t>(entry.index)])
            FUZZ_CHECK(verdicts[static_cast<std::size_t>(entry.index)] == alone.verdict);
    }
    FUZZ_CHECK(open.headersRead() <= headersBound);
    return 0;
}
