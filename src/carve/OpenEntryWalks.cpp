#include "carve/OpenEntryWalks.h"

#include <algorithm>

namespace vantrel {

EntryVerdict judgeEntry(std::int64_t entryFirstByte, const std::vector<WalkedList>& lists,
                        const std::vector<MoviContentWalk>& finishedWalks, VideoFacts facts) {
    EntryVerdict verdict;
    verdict.facts = std::move(facts);
    std::int64_t frames = 0;
    bool hasMovi = false;
    bool measuredByContent = false;
    std::optional<std::int64_t> firstBadByte;
    for (const WalkedList& list : lists) {
        if (list.kind != WalkedList::Kind::movi) continue;
        hasMovi = true;
        if (list.measuredByContent) {
            measuredByContent = true;
            frames += list.frames;
        }
    }
    for (const MoviContentWalk& walk : finishedWalks) {
        frames += walk.frames();
        if (walk.outcome() == MoviContentWalk::Outcome::broken && (!firstBadByte || walk.headerByte() < *firstBadByte))
            firstBadByte = walk.headerByte();
    }
    verdict.frames = frames;
    if (!hasMovi) {
        verdict.state = EntryState::damaged;
        verdict.damagedAtByte = 0;
    } else if (firstBadByte) {
        // Damage outweighs an unwritten size: the user should know the data is broken.
        verdict.state = EntryState::damaged;
        verdict.damagedAtByte = *firstBadByte - entryFirstByte;
    } else {
        verdict.state = measuredByContent ? EntryState::unfinalised : EntryState::complete;
    }
    return verdict;
}

bool OpenEntryWalks::OpenEntry::finished() const {
    return std::all_of(walks.begin(), walks.end(), [](const MoviContentWalk& walk) { return walk.finished(); });
}

std::optional<EntryVerdict> OpenEntryWalks::open(std::int32_t entryIndex, std::int64_t entryFirstByte,
                                                 std::vector<WalkedList> lists, VideoFacts facts) {
    OpenEntry entry{entryIndex, entryFirstByte, std::move(lists), {}, std::move(facts)};
    for (const WalkedList& list : entry.lists)
        if (list.kind == WalkedList::Kind::movi && !list.measuredByContent)
            entry.walks.push_back(MoviContentWalk::bounded(list.contentFirstByte, list.endByte));
    if (entry.finished()) return judgeEntry(entry.firstByte, entry.lists, entry.walks, std::move(entry.facts));
    entries_.push_back(std::move(entry));
    return std::nullopt;
}

void OpenEntryWalks::feed(std::int64_t firstByte, std::span<const std::uint8_t> bytes, const Judged& judged) {
    for (OpenEntry& entry : entries_)
        for (MoviContentWalk& walk : entry.walks) walk.feed(firstByte, bytes);
    // Judged entries leave in the order they were opened, so the list hears of them in order.
    std::vector<OpenEntry> stillOpen;
    for (OpenEntry& entry : entries_) {
        if (!entry.finished()) {
            stillOpen.push_back(std::move(entry));
            continue;
        }
        const EntryVerdict verdict = judgeEntry(entry.firstByte, entry.lists, entry.walks, std::move(entry.facts));
        if (judged) judged(entry.index, verdict);
    }
    entries_ = std::move(stillOpen);
}

}  // namespace vantrel
