#include "carve/OpenEntryWalks.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <utility>

#include "disk/Geometry.h"

namespace vantrel {
namespace {

constexpr std::int64_t kHeaderBytes = 8;

struct Judgement {
    bool hasMovi = false;
    bool measuredByContent = false;
    std::int64_t frames = 0;
    std::optional<std::int64_t> firstBadByte;
};

EntryVerdict verdictOf(std::int64_t entryFirstByte, const Judgement& judgement, VideoFacts facts) {
    EntryVerdict verdict;
    verdict.facts = std::move(facts);
    verdict.frames = judgement.frames;
    if (!judgement.hasMovi) {
        verdict.state = EntryState::damaged;
        verdict.damagedAtByte = 0;
    } else if (judgement.firstBadByte) {
        // Damage outweighs an unwritten size: the user should know the data is broken.
        verdict.state = EntryState::damaged;
        verdict.damagedAtByte = *judgement.firstBadByte - entryFirstByte;
    } else {
        verdict.state = judgement.measuredByContent ? EntryState::unfinalised : EntryState::complete;
    }
    return verdict;
}

// What the lists alone say: whether there is a movi list, and the frames of those measured by
// their content.
Judgement judgementOfLists(const std::vector<WalkedList>& lists) {
    Judgement judgement;
    for (const WalkedList& list : lists) {
        if (list.kind != WalkedList::Kind::movi) continue;
        judgement.hasMovi = true;
        if (list.measuredByContent) {
            judgement.measuredByContent = true;
            judgement.frames += list.frames;
        }
    }
    return judgement;
}

void addWalk(Judgement& judgement, std::int64_t frames, std::optional<std::int64_t> brokenAtByte) {
    judgement.frames += frames;
    if (brokenAtByte && (!judgement.firstBadByte || *brokenAtByte < *judgement.firstBadByte))
        judgement.firstBadByte = brokenAtByte;
}

void addFinishedWalk(Judgement& judgement, const MoviContentWalk& walk) {
    const bool broken = walk.outcome() == MoviContentWalk::Outcome::broken;
    addWalk(judgement, walk.frames(), broken ? std::optional<std::int64_t>(walk.headerByte()) : std::nullopt);
}

bool saysNothing(const VideoFacts& facts) { return facts == VideoFacts{}; }

}  // namespace

EntryVerdict judgeEntry(std::int64_t entryFirstByte, const std::vector<WalkedList>& lists,
                        const std::vector<MoviContentWalk>& finishedWalks, VideoFacts facts) {
    Judgement judgement = judgementOfLists(lists);
    for (const MoviContentWalk& walk : finishedWalks) addFinishedWalk(judgement, walk);
    return verdictOf(entryFirstByte, judgement, std::move(facts));
}

std::optional<EntryVerdict> OpenEntryWalks::open(std::int32_t entryIndex, std::int64_t entryFirstByte,
                                                 const std::vector<WalkedList>& lists, VideoFacts facts) {
    Judgement judgement = judgementOfLists(lists);
    // A chain walk for each movi list whose size is known; nothing is kept for the entry when
    // none needs one.
    const auto slot = static_cast<std::uint32_t>(entries_.size());
    std::int32_t walksLeft = 0;
    for (const WalkedList& list : lists) {
        if (list.kind != WalkedList::Kind::movi || list.measuredByContent) continue;
        const MoviContentWalk walk = MoviContentWalk::bounded(list.contentFirstByte, list.endByte);
        if (walk.finished()) {
            addFinishedWalk(judgement, walk);  // nothing to read: the list is too short for a chunk
            continue;
        }
        ChainWalk& chain = chains_.emplace_back(ChainWalk{MoviContentWalk::measuring(walk.headerByte(), -1), {}, true});
        chain.riders.push({walk.endByte(), 0, slot});
        ++walksLeft;
    }
    if (walksLeft == 0) return verdictOf(entryFirstByte, judgement, std::move(facts));

    OpenEntry entry;
    entry.index = entryIndex;
    entry.firstByte = entryFirstByte;
    entry.walksLeft = walksLeft;
    entry.hasMovi = judgement.hasMovi;
    entry.measuredByContent = judgement.measuredByContent;
    entry.frames = judgement.frames;
    entry.firstBadByte = judgement.firstBadByte;
    if (!saysNothing(facts)) entry.facts = std::make_unique<VideoFacts>(std::move(facts));
    entries_.push_back(std::move(entry));
    ++openEntries_;
    return std::nullopt;
}

void OpenEntryWalks::clear() {
    entries_.clear();
    chains_.clear();
    waiting_ = {};
    behindFirst_ = {};
    judgedSlots_.clear();
    openEntries_ = 0;
    headersRead_ = 0;
}

void OpenEntryWalks::finishWalk(std::uint32_t entrySlot, std::int64_t frames, std::optional<std::int64_t> brokenAtByte) {
    OpenEntry& entry = entries_[entrySlot];
    Judgement judgement{entry.hasMovi, entry.measuredByContent, entry.frames, entry.firstBadByte};
    addWalk(judgement, frames, brokenAtByte);
    entry.frames = judgement.frames;
    entry.firstBadByte = judgement.firstBadByte;
    if (--entry.walksLeft == 0) judgedSlots_.push_back(entrySlot);
}

void OpenEntryWalks::finishRiders(ChainWalk& chain, std::int64_t belowEnd, bool broken, std::int64_t frames,
                                  std::int64_t atByte) {
    chain.riders.finishBelow(belowEnd, [&](const ChainRider& rider) {
        finishWalk(rider.entrySlot, frames + rider.framesOffset, broken ? std::optional<std::int64_t>(atByte) : std::nullopt);
    });
}

// Steps the chain walk from header to header. A rider's own walk, bounded by the end of its
// list E, breaks at a header h where no header fits before E (h + 8 > E), where the id does not
// belong, or whose chunk crosses E; it reaches its end when the chunk (and its pad byte, which
// may be missing at the very end) leads to E. pauses: stop at the first header in a sector
// other than the one the leg began in.
OpenEntryWalks::LegEnd OpenEntryWalks::walkLeg(ChainWalk& chain, std::int64_t firstByte,
                                               std::span<const std::uint8_t> bytes, bool pauses) {
    const std::int64_t endOfPiece = firstByte + static_cast<std::int64_t>(bytes.size());
    const std::int64_t legSector = chain.path.headerByte() / kSectorBytes;
    for (;;) {
        const std::int64_t header = chain.path.headerByte();
        if (pauses && header / kSectorBytes != legSector) return LegEnd::paused;
        finishRiders(chain, header + kHeaderBytes, true, chain.path.frames(), header);
        if (chain.riders.empty()) return LegEnd::finished;
        const std::int64_t needed = chain.path.neededByte();
        if (needed < firstByte || needed >= endOfPiece) return LegEnd::needsMoreBytes;
        const std::int64_t framesBefore = chain.path.frames();
        chain.path.feed(firstByte, bytes, header + 1);  // one header at most
        if (!chain.path.finished() && chain.path.headerByte() == header) return LegEnd::needsMoreBytes;
        ++headersRead_;
        if (chain.path.finished()) {  // an id that belongs in no movi list, or a size of 0xFFFFFFFF
            finishRiders(chain, std::numeric_limits<std::int64_t>::max(), true, framesBefore, header);
            return LegEnd::finished;
        }
        finishRiders(chain, chain.path.lastChunkEndByte(), true, framesBefore, header);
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
    joined.riders.clear();
    joined.alive = false;
}

bool OpenEntryWalks::feed(std::int64_t firstByte, std::span<const std::uint8_t> bytes, const Judged& judged,
                          const KeepGoing& keepGoing) {
    const std::int64_t endOfPiece = firstByte + static_cast<std::int64_t>(bytes.size());
    // The chain walks that need a byte of this piece, the one that needs the lowest byte first:
    // those waiting since the piece began, in rising order, and those that stopped in it, in a
    // heap. Walks open in the order their files were found, so the first are nearly sorted.
    waiting_.clear();
    for (std::uint32_t i = 0; i < chains_.size(); ++i) {
        const std::int64_t needed = chains_[i].path.neededByte();
        if (chains_[i].alive && needed >= firstByte && needed < endOfPiece) waiting_.emplace_back(needed, i);
    }
    if (!std::is_sorted(waiting_.begin(), waiting_.end())) std::sort(waiting_.begin(), waiting_.end());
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
        } else if (legEnd == LegEnd::finished) {
            chains_[at].alive = false;
        }
    }

    std::erase_if(chains_, [](const ChainWalk& chain) { return !chain.alive; });
    // Judged entries leave in the order they were opened, so the list hears of them in order.
    std::sort(judgedSlots_.begin(), judgedSlots_.end());
    for (const std::uint32_t slot : judgedSlots_) {
        OpenEntry& entry = entries_[slot];
        const Judgement judgement{entry.hasMovi, entry.measuredByContent, entry.frames, entry.firstBadByte};
        const EntryVerdict verdict =
            verdictOf(entry.firstByte, judgement, entry.facts ? std::move(*entry.facts) : VideoFacts{});
        entry.facts.reset();
        --openEntries_;
        if (judged) judged(entry.index, verdict);
    }
    judgedSlots_.clear();
    if (openEntries_ == 0) {
        entries_.clear();
    } else if (entries_.size() > 1024 && openEntries_ * 2 < entries_.size()) {
        compactEntries();
    }
    return !stopped;
}

// Judged entries leave empty slots behind; on a volume where files keep being opened while
// older ones are still open, the slots would grow with every file found. So the open ones
// move together now and then, and the riders learn their new slots.
void OpenEntryWalks::compactEntries() {
    std::vector<std::uint32_t> newSlot(entries_.size(), 0);
    std::deque<OpenEntry> kept;
    for (std::uint32_t slot = 0; slot < entries_.size(); ++slot) {
        if (entries_[slot].walksLeft == 0) continue;
        newSlot[slot] = static_cast<std::uint32_t>(kept.size());
        kept.push_back(std::move(entries_[slot]));
    }
    entries_ = std::move(kept);
    for (ChainWalk& chain : chains_)
        chain.riders.forEach([&newSlot](ChainRider& rider) { rider.entrySlot = newSlot[rider.entrySlot]; });
}

}  // namespace vantrel
