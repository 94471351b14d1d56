// The lists a walk shares with the walks that join it: the first header list from any list on,
// down a chain of nodes, is the one a walk of all those lists in order meets first.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <random>
#include <vector>

#include "carve/engine/ListChain.h"

namespace vantrel {
namespace {

std::optional<WalkedList> firstHeaderInOrder(const ListRef& ref) {
    for (const WalkedList& list : listsInOrder(ref))
        if (list.kind == WalkedList::Kind::header) return list;
    return std::nullopt;
}

TEST(ListChain, TheFirstHeaderListFromAnyListOnIsTheOneMetFirstInOrder) {
    // Nodes of runs of header and movi lists, no header list at all, or header lists only,
    // each ending in a reference into an earlier node (or none).
    for (const unsigned seed : {1u, 7u, 42u}) {
        std::mt19937 random(seed);
        std::vector<std::shared_ptr<ListNode>> nodes;
        std::int64_t byte = 0;
        for (int n = 0; n < 200; ++n) {
            const int headerShare = static_cast<int>(random() % 4);  // in quarters: none to most
            std::vector<WalkedList> own;
            const auto count = 1 + random() % 12;
            for (std::size_t i = 0; i < count; ++i, byte += 100) {
                const bool header = headerShare == 3 || static_cast<int>(random() % 4) < headerShare;
                own.push_back(header ? WalkedList::header(byte, byte + 50) : WalkedList::movi(byte, byte + 50));
            }
            ListRef tail;
            if (!nodes.empty() && random() % 5 != 0) {
                const auto& to = nodes[random() % nodes.size()];
                tail = {to, static_cast<std::uint32_t>(random() % to->own.size())};
            }
            nodes.push_back(std::make_shared<ListNode>(std::move(own), std::move(tail)));
        }
        for (const auto& node : nodes)
            for (std::uint32_t first = 0; first < node->own.size(); ++first) {
                const ListRef ref{node, first};
                EXPECT_EQ(firstHeaderList(ref), firstHeaderInOrder(ref)) << "seed " << seed << ", list " << first;
            }
    }
}

}  // namespace
}  // namespace vantrel
