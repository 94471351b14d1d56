#pragma once
// Bounds the verdict walks of files whose movi lists chain through the same chunk headers to
// the volume's end: walks that meet become one chain walk, so every sector is walked over a
// bounded number of times, and no verdict costs a read of its own.
//
// The found files whose verdict the scan cannot give yet: each holds a content walk per
// movi list whose size is known, and the scan feeds every open walk the chunks it reads
// anyway, in order. A file's verdict is known once all its walks have ended, which happens at
// the latest when the scan has read past the file's last movi list. So the verdict costs no
// read of its own: the only reads are the chunk walk's look-ahead.
//
// Hostile input can open a file at every sector whose movi lists all chain through the same
// chunk headers to the volume's end; walked one by one, they would cost the square of the
// volume's size. But from a given chunk header on, every walk reads the same headers, and
// only where each one stops depends on its list's end. So walks that stand at the same header
// become one chain walk carrying the ends of all of them (and how many frames each had
// counted before they met). The chain walks advance together, a sector at a time, the one
// furthest behind first, and two that stop at the same header in a sector are joined there;
// each sector is then walked over by a bounded number of chain walks.
//
// A file may share the lists its walk found after it joined an earlier walk with the files of
// that walk (ListChain.h). The lists of each node are walked once, whatever the number of files
// that share them; a file's verdict adds the judgement of the lists it shares to that of its
// own, and is known once the walks of its own lists, of that node and of every node down its
// tail have ended.
//
// A later reader of the same chunks (a recovery that writes files as the scan passes over
// them) can follow the same pattern: open entries, advanced chunk by chunk.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "carve/EntryVerdict.h"
#include "carve/VideoFacts.h"
#include "carve/WalkedList.h"
#include "carve/engine/BlockTable.h"
#include "carve/engine/EndOrderedRiders.h"
#include "carve/engine/ListChain.h"
#include "carve/engine/MoviContentWalk.h"

namespace vantrel {

class OpenEntryWalks {
public:
    using Judged = std::function<void(std::int32_t entryIndex, const EntryVerdict& verdict)>;
    // Asked between steps of the walks; false ends the feed where the walks stand.
    using KeepGoing = std::function<bool()>;

    // Starts the walks of the node's movi lists whose size is known, once for each node; its
    // tail's lists must have been opened before, and its lists must not lie before the bytes
    // fed so far.
    void openLists(const std::shared_ptr<ListNode>& node);
    // Starts the walks of the entry's own movi lists whose size is known (lists no other entry
    // shares), and waits for the judgement of those it shares, tail (opened). Returns the
    // verdict at once when there is nothing to wait for (and keeps nothing open).
    std::optional<EntryVerdict> open(std::int32_t entryIndex, std::int64_t entryFirstByte,
                                     const std::vector<WalkedList>& own, ListRef tail, VideoFacts facts);
    // The same for an entry that shares no list with another.
    std::optional<EntryVerdict> open(std::int32_t entryIndex, std::int64_t entryFirstByte,
                                     const std::vector<WalkedList>& lists, VideoFacts facts);
    // Feeds the bytes [firstByte, firstByte + bytes.size()) of the volume to every open walk;
    // pieces come in rising order. Calls judged for every entry whose verdict became known,
    // in rising order of their indices, and forgets it. keepGoing is asked once per
    // sector a chain walk enters; when it answers false, the feed ends at once and the walks
    // stay where they are (their entries stay open, unjudged). Returns false then.
    bool feed(std::int64_t firstByte, std::span<const std::uint8_t> bytes, const Judged& judged,
              const KeepGoing& keepGoing = {});

    void clear();
    // No entry waits for its verdict.
    bool empty() const { return openEntries_ == 0; }
    std::size_t size() const { return openEntries_; }
    // No list is being walked: feeding would change nothing.
    bool idle() const { return liveChains_ == 0 && toOpen_.empty(); }
    // Chunk headers read by all walks since the last clear: the work done, for tests.
    std::int64_t headersRead() const { return headersRead_; }

private:
    // The lists an entry shares are not held here: the judgement of those it waits for is
    // found through its waiting state, so millions of entries that wait for one node hold no
    // reference to it of their own.
    struct OpenEntry {
        std::int64_t firstByte = 0;
        ListsJudgement judgement;           // of its own lists so far (and of those it shares, once known)
        std::unique_ptr<VideoFacts> facts;  // absent when the header told nothing
    };
    // What an open entry waits for, kept apart from the rest of it: when the lists that
    // millions of files share become known at once, each of those files is looked at here
    // only, in the order they wait for the nodes, far from the order of their slots.
    struct EntryWaiting {
        std::int32_t index = 0;
        std::int32_t walksLeft = 0;  // of its own lists
        union Shared {
            // While tailPending: the slot of the next entry waiting for the same node, and
            // where its lists start in that node.
            struct InNode {
                std::uint32_t nextWaiting;
                std::uint32_t first;
            } inNode;
            // Once that node was judged in the feed that judges the entry: the judgement of the
            // lists it shares, which lives in the node, and the node until the feed ends. An
            // entry judged later had it added to its own (nullptr here).
            const ListsJudgement* judgement;
        } shared{.judgement = nullptr};
        bool tailPending = false;
    };
    struct ChainWalk {
        MoviContentWalk path;     // a measuring walk without a volume end: only the ids stop it
        EndOrderedRiders riders;  // the walks of entries' lists riding on it
        bool alive = true;
    };
    enum class LegEnd { paused, needsMoreBytes, finished, stopped };

    LegEnd walkLeg(ChainWalk& chain, std::int64_t firstByte, std::span<const std::uint8_t> bytes, bool pauses);
    void finishRiders(ChainWalk& chain, std::int64_t belowEnd, bool broken, std::int64_t frames,
                      std::int64_t atByte);
    void finishWalk(ListNode& node, std::uint32_t list, std::int64_t frames, std::optional<std::int64_t> brokenAtByte);
    void finishEntryWalk(std::uint32_t slot, std::int64_t frames, std::optional<std::int64_t> brokenAtByte);
    void judgeFromEveryList(ListNode& node);
    void join(std::uint32_t into, std::uint32_t from);
    void toOpenLater(ListNode* node, std::uint32_t list);
    void openListsReachedBefore(std::int64_t endByte);
    // A chain walk from the header at firstHeaderByte carrying rider.
    std::uint32_t newChain(std::int64_t firstHeaderByte, const ChainRider& rider);
    void endChain(std::uint32_t chain);
    void sleep(std::uint32_t chain);

    // Slots of the entries waiting for their verdict; judged ones are taken again by later
    // entries. A deque: millions can be open at once, and a vector would hold twice their room
    // while growing.
    std::deque<OpenEntry> entries_;
    // Of the entry in the same slot, 24 bytes an entry: in huge pages where the platform has
    // them, since the files that wait for one node lie far apart in it.
    BlockTable<EntryWaiting> waitingOf_;
    std::vector<std::uint32_t> freeEntrySlots_;
    std::size_t openEntries_ = 0;
    // The nodes whose judgement is not known yet (and some that became known since): kept
    // here so that the riders and the nodes waiting for them can point at them.
    std::vector<std::shared_ptr<ListNode>> pendingNodes_;
    std::size_t compactPendingAt_ = 1024;
    // Slots; dead ones are taken again by chains opened later (never during a feed, so a
    // queue of a feed never meets a slot that changed hands).
    std::vector<ChainWalk> chains_;
    std::vector<std::uint32_t> freeChainSlots_;
    std::size_t liveChains_ = 0;
    // The chain walks waiting for bytes not fed yet, nearest first (a heap: needed byte, chain).
    // A feed takes out only those that need its bytes: where every sector holds a movi list,
    // a walk opened near the volume's start waits for bytes near its end, and looking at every
    // waiting walk in each feed would cost the square of the volume's size.
    std::vector<std::pair<std::int64_t, std::uint32_t>> waitingForBytes_;
    std::vector<std::pair<std::int64_t, std::uint32_t>> justOpened_;  // since the last feed: needed byte, chain
    // The next list to walk of each node whose lists the feed has not reached yet, nearest
    // first (a heap). A walk that passed a movi list in every sector of the volume waits for
    // one list at a time instead of holding a chain walk for each.
    struct ListToOpen {
        std::int64_t firstByte = 0;
        ListNode* node = nullptr;
        std::uint32_t list = 0;
        bool operator>(const ListToOpen& other) const { return firstByte > other.firstByte; }
    };
    std::vector<ListToOpen> toOpen_;
    std::vector<std::pair<std::int32_t, std::uint32_t>> judged_;  // entry index, slot
    // Kept between feeds so that a feed allocates nothing once they have their size.
    std::vector<std::pair<std::int64_t, std::uint32_t>> waiting_;      // rising: needed byte, chain
    std::vector<std::pair<std::int64_t, std::uint32_t>> behindFirst_;  // a heap: needed byte, chain
    std::int64_t headersRead_ = 0;
};

}  // namespace vantrel
