// Bounds the stack on a chain of nodes as long as the volume has sectors: nodes are let go of
// one by one in a loop, not by recursing destructors.

#include "carve/engine/ListChain.h"

#include <utility>

namespace vantrel {
namespace {

// Lets go of a node's reference to its tail without recursing: a chain as long as the volume
// has sectors, freed node by node from its destructors, would overflow the stack.
//
// The list of nodes waiting is the outermost call's own, reached by the nested calls through a
// plain thread-local pointer: a thread-local object with a destructor is destroyed at thread
// exit, and in a statically linked Windows DLL (vantrel.dll, on the host's thread) that
// destruction reads storage already freed.
void releaseTail(std::shared_ptr<ListNode> tail) {
    thread_local std::vector<std::shared_ptr<ListNode>>* toRelease = nullptr;
    if (!tail) return;
    if (toRelease) {
        toRelease->push_back(std::move(tail));  // the loop below, further up the stack, frees it
        return;
    }
    std::vector<std::shared_ptr<ListNode>> waiting;
    waiting.push_back(std::move(tail));
    toRelease = &waiting;
    while (!waiting.empty()) {
        std::shared_ptr<ListNode> last = std::move(waiting.back());
        waiting.pop_back();
        last.reset();  // may push the tail of the node it frees
    }
    toRelease = nullptr;
}

}  // namespace

ListNode::ListNode(std::vector<WalkedList> ownLists, ListRef tailLists)
    : own(std::move(ownLists)), tail(std::move(tailLists)) {
    for (std::uint32_t i = 0; i < own.size(); ++i)
        if (own[i].kind == WalkedList::Kind::header && (i == 0 || own[i - 1].kind != WalkedList::Kind::header))
            headerRunStarts_.push_back(i);
    if (tail.node) tailHeader_ = tail.node->firstHeaderAt(tail.first);
}

ListNode::~ListNode() { releaseTail(std::move(tail.node)); }

const WalkedList* ListNode::firstHeaderAt(std::uint32_t first) const {
    if (first < own.size() && own[first].kind == WalkedList::Kind::header) return &own[first];
    const auto at = std::upper_bound(headerRunStarts_.begin(), headerRunStarts_.end(), first);
    if (at != headerRunStarts_.end()) return &own[*at];
    return tailHeader_;
}

std::vector<WalkedList> listsInOrder(const ListRef& ref) {
    std::vector<WalkedList> lists;
    for (const ListRef* at = &ref; at->node; at = &at->node->tail)
        lists.insert(lists.end(), at->node->own.begin() + at->first, at->node->own.end());
    return lists;
}

std::optional<WalkedList> firstHeaderList(const ListRef& ref) {
    if (!ref.node) return std::nullopt;
    const WalkedList* header = ref.node->firstHeaderAt(ref.first);
    if (header == nullptr) return std::nullopt;
    return *header;
}

ListRef listsFrom(const std::shared_ptr<ListNode>& node, std::uint32_t first) {
    if (!node) return {};
    if (first < node->own.size()) return {node, first};
    return node->tail;
}

}  // namespace vantrel
