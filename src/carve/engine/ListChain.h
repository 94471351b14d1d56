#pragma once
// Bounds the lists held for files that share their chunks (every chunk a movi list chained to
// the next sector's): each list is kept once, in a node the walks that pass it share, not
// copied into every file that holds it.
//
// The lists a chunk walk passed, in file order, shared with the walks that join it.
//
// A walk that meets a place an earlier walk passed ends there with what that one found, its
// lists included. Copying those lists into every walk that joins would cost the square of the
// volume's size where every chunk is a movi list chained to the next sector's, and hold as
// much memory. So a walk that a later walk may join before one of its lists keeps the lists it
// passed itself in a node, followed by a reference into the lists of the walk it joined (the
// node's tail). A chain of nodes can be as long as the volume has sectors.
//
// A node also carries what the verdict walks learn of its lists (OpenEntryWalks.h): the
// judgement of its lists from each one on, tail included, once all of them are known.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "carve/EntryVerdict.h"
#include "carve/WalkedList.h"

namespace vantrel {

struct ListNode;

// The lists node->own[first], node->own[first + 1], ..., then the node's tail. No node: no
// lists. first is always below node->own.size().
struct ListRef {
    std::shared_ptr<ListNode> node;
    std::uint32_t first = 0;
};

// Kept on the node for the verdict walks (OpenEntryWalks), which alone read and change it.
// A node may wait until the scan's end for the judgement of its tail, and millions of files
// may wait for one node: the waiting nodes and entries are linked through themselves rather
// than held in lists of their own.
struct ListsVerdictState {
    static constexpr std::uint32_t kNoEntry = 0xFFFFFFFF;

    bool opened = false;
    bool known = false;  // fromList holds the judgement from every list on
    bool tailPending = false;
    std::int32_t walksLeft = 0;
    // fromList[i]: of own[i] alone until known, then of own[i..] and the tail. Empty when no
    // own list is a movi list (header lists only): the judgement from every list on is then
    // the tail's, sameFromEveryList.
    std::vector<ListsJudgement> fromList;
    ListsJudgement sameFromEveryList;
    ListNode* firstNodeWaiting = nullptr;  // the nodes whose tail this is ...
    ListNode* nextNodeWaiting = nullptr;   // ... each linking to the next
    std::uint32_t firstEntryWaiting = kNoEntry;  // slot of the first entry whose lists start here

    // Once known: the judgement of own[first..] and the tail.
    const ListsJudgement& from(std::uint32_t first) const { return fromList.empty() ? sameFromEveryList : fromList[first]; }
};

struct ListNode {
    ListNode(std::vector<WalkedList> ownLists, ListRef tailLists);
    ListNode(const ListNode&) = delete;
    ListNode& operator=(const ListNode&) = delete;
    ~ListNode();

    // Set when the node is made, never changed after. A walk passes its lists in rising
    // order of their bytes.
    std::vector<WalkedList> own;
    ListRef tail;
    ListsVerdictState verdict;

    // The first header list from own[first] on, tail included; nullptr when there is none.
    // It lives as long as this node.
    const WalkedList* firstHeaderAt(std::uint32_t first) const;

private:
    // Where runs of header lists begin in own, rising (a file has one header list; a volume
    // of chained header lists has one in every node's place, all in one run). The first header
    // list from a list on is that list, or the start of the next run.
    std::vector<std::uint32_t> headerRunStarts_;
    const WalkedList* tailHeader_ = nullptr;     // in a node down the tail, which this one holds
};

// The lists of ref one by one, in file order.
std::vector<WalkedList> listsInOrder(const ListRef& ref);
// The first header list of ref.
std::optional<WalkedList> firstHeaderList(const ListRef& ref);
// The reference to the lists own[first..] and then tail, making the node only when first lies
// inside own.
ListRef listsFrom(const std::shared_ptr<ListNode>& node, std::uint32_t first);

}  // namespace vantrel
