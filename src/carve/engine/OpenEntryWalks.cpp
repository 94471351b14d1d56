// The verdict feed (see OpenEntryWalks.h): bounds the verdict walks of files that share their
// chunk headers by joining them into chain walks fed the scan's own pieces.

#include "carve/engine/OpenEntryWalks.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <utility>

#include "carve/AviRules.h"
#include "disk/Geometry.h"

namespace vantrel {
namespace {

void addFinishedWalk(ListsJudgement& judgement, const MoviContentWalk& walk) {
    const bool broken = walk.outcome() == MoviContentWalk::Outcome::broken;
    judgement.addWalk(walk.frames(), broken ? std::optional<std::int64_t>(walk.headerByte()) : std::nullopt);
}

// The walk of the list's content that its judgement still needs: a movi list of known size
// that the chunk walk did not walk. None for other lists.
std::optional<MoviContentWalk> contentWalkOf(const WalkedList& list) {
    if (list.kind != WalkedList::Kind::movi || list.measuredByContent || list.contentWalked) return std::nullopt;
    return MoviContentWalk::bounded(list.contentFirstByte, list.endByte);
}

// Whether the list has content to walk: a list too short for a chunk header is judged without
// reading.
bool needsContentWalk(const WalkedList& list) {
    const std::optional<MoviContentWalk> walk = contentWalkOf(list);
    return walk && !walk->finished();
}

// What the list says before its content is walked: judgementOfList, and for a movi list too
// short for a chunk, the walk that ended at once; and whether its content is still to walk.
// Both from one content walk made for the question: a volume with a hit in every sector asks
// it of millions of lists.
struct BeforeWalking {
    ListsJudgement judgement;
    bool needsContentWalk = false;
};
BeforeWalking beforeWalking(const WalkedList& list) {
    BeforeWalking before{judgementOfList(list)};
    if (const std::optional<MoviContentWalk> walk = contentWalkOf(list)) {
        if (walk->finished()) addFinishedWalk(before.judgement, *walk);
        else before.needsContentWalk = true;
    }
    return before;
}

bool saysNothing(const VideoFacts& facts) { return facts == VideoFacts{}; }

// Chain walks (needed byte, chain) in the order of the byte they need. The order among walks
// that need the same byte does not matter: they are joined there.
bool byNeededByte(const std::pair<std::int64_t, std::uint32_t>& a, const std::pair<std::int64_t, std::uint32_t>& b) {
    return a.first < b.first;
}

// Walks opened by the scan's hits and by the lists it reaches come as two runs, each rising:
// merged rather than sorted, since every feed sorts a few thousand.
template <typename Iterator>
void sortByNeededByte(Iterator first, Iterator last) {
    const Iterator runEnd = std::is_sorted_until(first, last, byNeededByte);
    if (runEnd == last) return;
    if (std::is_sorted(runEnd, last, byNeededByte)) std::inplace_merge(first, runEnd, last, byNeededByte);
    else std::sort(first, last, byNeededByte);
}

// Puts judged entries (index, slot) in the order of their indices. Where every sector holds a
// file whose lists end at one place, or whose verdict waits for a chain of nodes, millions are
// judged in one feed, in the order their walks end or the chain is judged; their indices fill a
// range, so they are placed by index rather than sorted. So are a few hundred whose indices
// lie a few thousand apart (files whose lists end at places of their own): a pass over a
// range of a few thousand costs less than sorting them.
void putInIndexOrder(std::vector<std::pair<std::int32_t, std::uint32_t>>& judged) {
    constexpr std::size_t kFewest = 64;
    if (judged.size() < kFewest) {
        std::sort(judged.begin(), judged.end());
        return;
    }
    const auto [lowest, highest] = std::minmax_element(judged.begin(), judged.end());
    const auto span = static_cast<std::size_t>(highest->first - lowest->first) + 1;
    if (span > 16 * judged.size()) {
        std::sort(judged.begin(), judged.end());
        return;
    }
    constexpr std::uint32_t kNone = 0xFFFFFFFF;
    const std::int32_t first = lowest->first;
    std::vector<std::uint32_t> slotAt(span, kNone);
    for (const auto& [index, slot] : judged) slotAt[static_cast<std::size_t>(index - first)] = slot;
    judged.clear();
    for (std::size_t i = 0; i < span; ++i)
        if (slotAt[i] != kNone) judged.emplace_back(first + static_cast<std::int32_t>(i), slotAt[i]);
}

}  // namespace

void OpenEntryWalks::openLists(const std::shared_ptr<ListNode>& node) {
    ListsVerdictState& state = node->verdict;
    if (state.opened) return;
    state.opened = true;
    const bool hasMovi = std::any_of(node->own.begin(), node->own.end(),
                                     [](const WalkedList& list) { return list.kind == WalkedList::Kind::movi; });
    if (hasMovi) state.fromList.assign(node->own.size(), {});
    // A walk for each movi list whose size is known, opened when the feed reaches the list.
    std::optional<std::uint32_t> firstWalked;
    for (std::uint32_t i = 0; hasMovi && i < node->own.size(); ++i) {
        const BeforeWalking before = beforeWalking(node->own[i]);
        state.fromList[i] = before.judgement;
        if (!before.needsContentWalk) continue;
        if (!firstWalked) firstWalked = i;
        ++state.walksLeft;
    }
    if (firstWalked) toOpenLater(node.get(), *firstWalked);
    if (ListNode* tail = node->tail.node.get()) {
        if (!tail->verdict.opened) openLists(node->tail.node);
        if (!tail->verdict.known) {
            state.tailPending = true;
            state.nextNodeWaiting = tail->verdict.firstNodeWaiting;
            tail->verdict.firstNodeWaiting = node.get();
        }
    }
    if (state.walksLeft == 0 && !state.tailPending) {
        judgeFromEveryList(*node);
        return;
    }
    // Settled nodes live on where walks, entries or later nodes hold them; this list lets go.
    if (pendingNodes_.size() >= compactPendingAt_) {
        std::erase_if(pendingNodes_, [](const std::shared_ptr<ListNode>& pending) { return pending->verdict.known; });
        compactPendingAt_ = std::max<std::size_t>(1024, 2 * pendingNodes_.size());
    }
    pendingNodes_.push_back(node);
}

// The node's own walks have ended and its tail's judgement is known: its judgement from every
// list on follows, and so may that of the nodes and entries waiting for it. A worklist rather
// than recursion: chains of nodes can be as long as the volume has sectors.
void OpenEntryWalks::judgeFromEveryList(ListNode& judgedFirst) {
    std::vector<ListNode*> toJudge{&judgedFirst};
    while (!toJudge.empty()) {
        ListNode& node = *toJudge.back();
        toJudge.pop_back();
        ListsVerdictState& state = node.verdict;
        std::vector<ListsJudgement>& fromList = state.fromList;
        const ListsJudgement tail = node.tail.node ? node.tail.node->verdict.from(node.tail.first) : ListsJudgement{};
        if (fromList.empty()) state.sameFromEveryList = tail;
        else fromList.back().add(tail);
        for (std::size_t i = fromList.size(); i-- > 1;) fromList[i - 1].add(fromList[i]);
        state.known = true;
        for (std::uint32_t slot = state.firstEntryWaiting; slot != ListsVerdictState::kNoEntry;) {
            EntryWaiting& waiting = waitingOf_[slot];
            const EntryWaiting::Shared::InNode inNode = waiting.shared.inNode;
            const ListsJudgement& shared = state.from(inNode.first);
            waiting.tailPending = false;
            // Mostly judged in this feed: its entry is read then, in the order of the indices,
            // rather than here in the order the entries wait.
            if (waiting.walksLeft == 0) {
                waiting.shared.judgement = &shared;
                judged_.emplace_back(waiting.index, slot);
            } else {
                entries_[slot].judgement.add(shared);
                waiting.shared.judgement = nullptr;
            }
            slot = inNode.nextWaiting;
        }
        for (ListNode* waiting = state.firstNodeWaiting; waiting != nullptr;) {
            ListNode* next = waiting->verdict.nextNodeWaiting;
            waiting->verdict.nextNodeWaiting = nullptr;
            waiting->verdict.tailPending = false;
            if (waiting->verdict.walksLeft == 0) toJudge.push_back(waiting);
            waiting = next;
        }
        state.firstEntryWaiting = ListsVerdictState::kNoEntry;
        state.firstNodeWaiting = nullptr;
    }
}

std::optional<EntryVerdict> OpenEntryWalks::open(std::int32_t entryIndex, std::int64_t entryFirstByte,
                                                 const std::vector<WalkedList>& own, ListRef tail, VideoFacts facts) {
    ListsJudgement judgement;
    std::int32_t walksLeft = 0;
    // Which of the first 64 lists need a walk, so that it is not asked again below.
    std::uint64_t walkedLists = 0;
    constexpr std::size_t kListsMarked = 64;
    for (std::size_t i = 0; i < own.size(); ++i) {
        const BeforeWalking before = beforeWalking(own[i]);
        judgement.add(before.judgement);
        if (!before.needsContentWalk) continue;
        ++walksLeft;
        if (i < kListsMarked) walkedLists |= std::uint64_t{1} << i;
    }
    ListsVerdictState* tailState = tail.node ? &tail.node->verdict : nullptr;
    if (tailState != nullptr && !tailState->opened) openLists(tail.node);
    const bool tailPending = tailState != nullptr && !tailState->known;
    if (tailState != nullptr && !tailPending) judgement.add(tailState->from(tail.first));
    if (walksLeft == 0 && !tailPending) return verdictOf(entryFirstByte, judgement, std::move(facts));

    std::uint32_t slot = 0;
    if (freeEntrySlots_.empty()) {
        slot = static_cast<std::uint32_t>(entries_.size());
        entries_.emplace_back();
        waitingOf_.emplace_back();
    } else {
        slot = freeEntrySlots_.back();
        freeEntrySlots_.pop_back();
    }
    OpenEntry& entry = entries_[slot];
    entry.firstByte = entryFirstByte;
    entry.judgement = judgement;
    if (!saysNothing(facts)) entry.facts = std::make_unique<VideoFacts>(std::move(facts));
    EntryWaiting& waiting = waitingOf_[slot];
    waiting.index = entryIndex;
    waiting.walksLeft = walksLeft;
    waiting.tailPending = tailPending;
    if (tailPending) {
        // The node stays among the pending ones until it is judged: it needs no hold from here.
        waiting.shared.inNode = {tailState->firstEntryWaiting, tail.first};
        tailState->firstEntryWaiting = slot;
    } else {
        waiting.shared.judgement = nullptr;
    }
    // The entry's own lists are walked for it alone, from now on: they lie in the piece the
    // scan holds or past it.
    for (std::size_t i = 0; i < own.size() && walksLeft > 0; ++i) {
        const bool walked = i < kListsMarked ? (walkedLists >> i & 1) != 0 : needsContentWalk(own[i]);
        if (walked) newChain(own[i].contentFirstByte, {own[i].endByte, 0, nullptr, slot});
    }
    ++openEntries_;
    return std::nullopt;
}

std::optional<EntryVerdict> OpenEntryWalks::open(std::int32_t entryIndex, std::int64_t entryFirstByte,
                                                 const std::vector<WalkedList>& lists, VideoFacts facts) {
    return open(entryIndex, entryFirstByte, lists, ListRef{}, std::move(facts));
}

void OpenEntryWalks::toOpenLater(ListNode* node, std::uint32_t list) {
    toOpen_.push_back({node->own[list].contentFirstByte, node, list});
    std::push_heap(toOpen_.begin(), toOpen_.end(), std::greater<>{});
}

void OpenEntryWalks::openListsReachedBefore(std::int64_t endByte) {
    while (!toOpen_.empty() && toOpen_.front().firstByte < endByte) {
        const ListToOpen next = toOpen_.front();
        std::pop_heap(toOpen_.begin(), toOpen_.end(), std::greater<>{});
        toOpen_.pop_back();
        const std::vector<WalkedList>& lists = next.node->own;
        const WalkedList& list = lists[next.list];
        newChain(list.contentFirstByte, {list.endByte, 0, next.node, next.list});
        // The node's next list to walk: a walk passes its lists in rising order, so it lies
        // further on.
        for (std::uint32_t i = next.list + 1; i < lists.size(); ++i) {
            if (!needsContentWalk(lists[i])) continue;
            toOpenLater(next.node, i);
            break;
        }
    }
}

std::uint32_t OpenEntryWalks::newChain(std::int64_t firstHeaderByte, const ChainRider& rider) {
    ++liveChains_;
    std::uint32_t slot = 0;
    if (freeChainSlots_.empty()) {
        slot = static_cast<std::uint32_t>(chains_.size());
        chains_.push_back({MoviContentWalk::measuring(firstHeaderByte, -1), {}, true});
    } else {
        slot = freeChainSlots_.back();
        freeChainSlots_.pop_back();
        chains_[slot].path = MoviContentWalk::measuring(firstHeaderByte, -1);
        chains_[slot].alive = true;  // its riders were cleared when it ended
    }
    chains_[slot].riders.push(rider);
    justOpened_.emplace_back(firstHeaderByte, slot);
    return slot;
}

void OpenEntryWalks::endChain(std::uint32_t chain) {
    chains_[chain].alive = false;
    chains_[chain].riders.clear();
    freeChainSlots_.push_back(chain);
    --liveChains_;
}

void OpenEntryWalks::sleep(std::uint32_t chain) {
    waitingForBytes_.emplace_back(chains_[chain].path.neededByte(), chain);
    std::push_heap(waitingForBytes_.begin(), waitingForBytes_.end(), std::greater<>{});
}

void OpenEntryWalks::clear() {
    entries_.clear();
    waitingOf_.clear();
    freeEntrySlots_.clear();
    chains_.clear();
    freeChainSlots_.clear();
    liveChains_ = 0;
    waitingForBytes_ = {};
    justOpened_ = {};
    toOpen_ = {};
    // Nodes that stay in the walk memory (or with a caller) must not point at waiting entries
    // or nodes that are gone; the judgement of those that were not known stays unknown.
    for (const std::shared_ptr<ListNode>& node : pendingNodes_) {
        node->verdict.firstEntryWaiting = ListsVerdictState::kNoEntry;
        node->verdict.firstNodeWaiting = nullptr;
        node->verdict.nextNodeWaiting = nullptr;
    }
    pendingNodes_ = {};
    compactPendingAt_ = 1024;
    waiting_ = {};
    behindFirst_ = {};
    judged_.clear();
    openEntries_ = 0;
    headersRead_ = 0;
}

void OpenEntryWalks::finishWalk(ListNode& node, std::uint32_t list, std::int64_t frames,
                                std::optional<std::int64_t> brokenAtByte) {
    node.verdict.fromList[list].addWalk(frames, brokenAtByte);
    if (--node.verdict.walksLeft == 0 && !node.verdict.tailPending) judgeFromEveryList(node);
}

void OpenEntryWalks::finishEntryWalk(std::uint32_t slot, std::int64_t frames, std::optional<std::int64_t> brokenAtByte) {
    entries_[slot].judgement.addWalk(frames, brokenAtByte);
    EntryWaiting& waiting = waitingOf_[slot];
    if (--waiting.walksLeft == 0 && !waiting.tailPending) judged_.emplace_back(waiting.index, slot);
}

void OpenEntryWalks::finishRiders(ChainWalk& chain, std::int64_t belowEnd, bool broken, std::int64_t frames,
                                  std::int64_t atByte) {
    chain.riders.finishBelow(belowEnd, [&](const ChainRider& rider) {
        const std::optional<std::int64_t> brokenAt = broken ? std::optional<std::int64_t>(atByte) : std::nullopt;
        if (rider.node != nullptr) finishWalk(*rider.node, rider.list, frames + rider.framesOffset, brokenAt);
        else finishEntryWalk(rider.list, frames + rider.framesOffset, brokenAt);
    });
}

// Steps the chain walk from header to header. A rider's own walk, bounded by the end of its
// list E, breaks at a header h where no header fits before E (h + 8 > E), where the id does not
// belong, or whose chunk crosses E; it reaches its end when the chunk (and its pad byte, which
// may be missing at the very end) leads to E. pauses: stop at the first header in a sector
// other than the one the step began in.
// The headers before the nearest end less a header's room change no rider, and are stepped
// over in one go: a chunk that crosses or reaches a rider's end leads past that place, so it is
// the last of the run. Where chunks are a few bytes long, a header at a time would cost the
// scan more than all else.
OpenEntryWalks::LegEnd OpenEntryWalks::walkLeg(ChainWalk& chain, std::int64_t firstByte,
                                               std::span<const std::uint8_t> bytes, bool pauses) {
    const std::int64_t endOfPiece = firstByte + static_cast<std::int64_t>(bytes.size());
    const std::int64_t legSector = chain.path.headerByte() / kSectorBytes;
    for (;;) {
        const std::int64_t header = chain.path.headerByte();
        if (pauses && header / kSectorBytes != legSector) return LegEnd::paused;
        // Mostly no rider's list ends at a given header: asked here, without a call.
        if (chain.riders.anyEndsBefore(header + kChunkHeaderBytes))
            finishRiders(chain, header + kChunkHeaderBytes, true, chain.path.frames(), header);
        if (chain.riders.empty()) return LegEnd::finished;
        const std::int64_t needed = chain.path.neededByte();
        if (needed < firstByte || needed >= endOfPiece) return LegEnd::needsMoreBytes;
        std::int64_t pauseAt = chain.riders.nearest().endByte - kChunkHeaderBytes + 1;
        if (pauses) pauseAt = std::min(pauseAt, (legSector + 1) * kSectorBytes);
        pauseAt = std::max(pauseAt, header + 1);  // this header at least
        const std::int64_t steppedBefore = chain.path.chunksSteppedOver();
        chain.path.feed(firstByte, bytes, pauseAt);
        const std::int64_t stepped = chain.path.chunksSteppedOver() - steppedBefore;
        if (!chain.path.finished() && stepped == 0) return LegEnd::needsMoreBytes;
        headersRead_ += stepped + (chain.path.finished() ? 1 : 0);
        if (chain.path.finished()) {  // an id that belongs in no movi list, or a size of 0xFFFFFFFF
            finishRiders(chain, std::numeric_limits<std::int64_t>::max(), true, chain.path.frames(),
                         chain.path.headerByte());
            return LegEnd::finished;
        }
        if (chain.riders.anyEndsBefore(chain.path.lastChunkEndByte()))
            finishRiders(chain, chain.path.lastChunkEndByte(), true, chain.path.framesBeforeLastChunk(),
                         chain.path.lastChunkHeaderByte());
        if (chain.riders.anyEndsBefore(chain.path.headerByte() + 1))
            finishRiders(chain, chain.path.headerByte() + 1, false, chain.path.frames(), 0);
    }
}

void OpenEntryWalks::join(std::uint32_t into, std::uint32_t from) {
    ChainWalk& survivor = chains_[into];
    ChainWalk& joined = chains_[from];
    const std::int64_t framesDelta = joined.path.frames() - survivor.path.frames();
    joined.riders.forEach([&](ChainRider& rider) {
        rider.framesOffset += framesDelta;
        survivor.riders.push(rider);
    });
    endChain(from);
}

bool OpenEntryWalks::feed(std::int64_t firstByte, std::span<const std::uint8_t> bytes, const Judged& judged,
                          const KeepGoing& keepGoing) {
    const std::int64_t endOfPiece = firstByte + static_cast<std::int64_t>(bytes.size());
    // The chain walks that need a byte of this piece, the one that needs the lowest byte first:
    // those waiting since the piece began, in rising order, and those that stopped in it, in a
    // heap. Walks open in the order their files were found, so the first are nearly sorted.
    openListsReachedBefore(endOfPiece);
    waiting_.clear();
    while (!waitingForBytes_.empty() && waitingForBytes_.front().first < endOfPiece) {
        const auto nearest = waitingForBytes_.front();
        std::pop_heap(waitingForBytes_.begin(), waitingForBytes_.end(), std::greater<>{});
        waitingForBytes_.pop_back();
        // A walk that needs bytes fed before this piece is never fed them again: it stays open.
        if (nearest.first >= firstByte) waiting_.push_back(nearest);
    }
    // Walks opened since the last feed mostly need this piece: they skip the heap.
    const auto asleepWaiting = static_cast<std::ptrdiff_t>(waiting_.size());
    for (const auto& opened : justOpened_) {
        if (opened.first >= endOfPiece) sleep(opened.second);
        else if (opened.first >= firstByte) waiting_.push_back(opened);
    }
    justOpened_.clear();
    sortByNeededByte(waiting_.begin() + asleepWaiting, waiting_.end());
    std::inplace_merge(waiting_.begin(), waiting_.begin() + asleepWaiting, waiting_.end(), byNeededByte);
    std::size_t nextWaiting = 0;
    const auto later = [](const auto& a, const auto& b) { return a > b; };
    behindFirst_.clear();
    const auto queue = [&](std::int64_t needed, std::uint32_t chain) {
        behindFirst_.emplace_back(needed, chain);
        std::push_heap(behindFirst_.begin(), behindFirst_.end(), later);
    };
    // The walk to go on next, taken out of the queue when take is set; chain walks that were
    // joined into another leave the queue here. None: past the last.
    const auto popBehindFirst = [&] {
        std::pop_heap(behindFirst_.begin(), behindFirst_.end(), later);
        behindFirst_.pop_back();
    };
    const auto front = [&](bool take) -> std::optional<std::pair<std::int64_t, std::uint32_t>> {
        while (nextWaiting < waiting_.size() && !chains_[waiting_[nextWaiting].second].alive) ++nextWaiting;
        while (!behindFirst_.empty() && !chains_[behindFirst_.front().second].alive) popBehindFirst();
        const bool fromWaiting =
            nextWaiting < waiting_.size() && (behindFirst_.empty() || waiting_[nextWaiting] < behindFirst_.front());
        if (!fromWaiting && behindFirst_.empty()) return std::nullopt;
        const auto first = fromWaiting ? waiting_[nextWaiting] : behindFirst_.front();
        if (take && fromWaiting) ++nextWaiting;
        if (take && !fromWaiting) popBehindFirst();
        return first;
    };
    const auto nextNeeded = [&] {
        const auto first = front(false);
        return first ? first->first : endOfPiece;
    };
    // Chain walks that stand at the same header go the same way from there: the walk standing
    // at header takes over (or hands its riders to) every queued one standing there too, the
    // one with fewer riders handing them over, so that a rider changes chains O(log n) times
    // at most. Queued walks meet one another in order, so one that stands at the same header
    // as another behind a third is joined a sector later at the latest. Whether it goes on.
    const auto joinThoseAt = [&](std::int64_t header, std::uint32_t at) {
        for (;;) {
            const auto first = front(false);
            if (!first || first->first != header) return true;
            const std::uint32_t other = first->second;
            if (chains_[other].path.headerByte() != header) return true;  // it holds part of a header
            const bool keepOther = chains_[other].riders.size() >= chains_[at].riders.size();
            join(keepOther ? other : at, keepOther ? at : other);
            if (keepOther) return false;
        }
    };
    bool stopped = false;
    while (!stopped) {
        const auto first = front(true);
        if (!first) break;
        const std::uint32_t at = first->second;
        if (chains_[at].path.neededByte() == chains_[at].path.headerByte() && !joinThoseAt(first->first, at)) continue;
        LegEnd legEnd = LegEnd::paused;
        for (;;) {
            if (keepGoing && !keepGoing()) {
                legEnd = LegEnd::stopped;
                break;
            }
            legEnd = walkLeg(chains_[at], firstByte, bytes, true);
            if (legEnd != LegEnd::paused) break;
            // The walk furthest behind goes on while it stays behind every other: none can
            // stand where it is, and none can reach there later.
            const std::int64_t header = chains_[at].path.headerByte();
            if (header < nextNeeded()) continue;
            if (!joinThoseAt(header, at)) break;
            if (header < nextNeeded()) continue;
            queue(header, at);
            break;
        }
        if (legEnd == LegEnd::stopped) {
            stopped = true;
            sleep(at);
        } else if (legEnd == LegEnd::finished) {
            endChain(at);
        } else if (legEnd == LegEnd::needsMoreBytes) {
            sleep(at);
        }
    }
    // After a stop, the walks still queued wait for the next feed where they stand.
    for (; nextWaiting < waiting_.size(); ++nextWaiting)
        if (chains_[waiting_[nextWaiting].second].alive) sleep(waiting_[nextWaiting].second);
    for (const auto& [header, chain] : behindFirst_)
        if (chains_[chain].alive) sleep(chain);
    behindFirst_.clear();
    // Judged entries leave in the order of their indices, so the list hears of them in order.
    putInIndexOrder(judged_);
    for (const auto& [index, slot] : judged_) {
        OpenEntry& entry = entries_[slot];
        ListsJudgement judgement = entry.judgement;
        if (const ListsJudgement* shared = waitingOf_[slot].shared.judgement) judgement.add(*shared);
        const EntryVerdict verdict =
            verdictOf(entry.firstByte, judgement, entry.facts ? std::move(*entry.facts) : VideoFacts{});
        entry.facts.reset();
        freeEntrySlots_.push_back(slot);
        --openEntries_;
        if (judged) judged(index, verdict);
    }
    judged_.clear();
    if (openEntries_ == 0) {
        entries_.clear();
        waitingOf_.clear();
        freeEntrySlots_.clear();
    }
    return !stopped;
}

}  // namespace vantrel
