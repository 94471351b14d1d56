#include "carve/EntryVerdict.h"

#include <algorithm>
#include <utility>

namespace vantrel {

void ListsJudgement::add(const ListsJudgement& later) {
    hasMovi = hasMovi || later.hasMovi;
    measuredByContent = measuredByContent || later.measuredByContent;
    frames += later.frames;
    firstBad_ = std::min(firstBad_, later.firstBad_);
}

void ListsJudgement::addWalk(std::int64_t walkFrames, std::optional<std::int64_t> brokenAtByte) {
    frames += walkFrames;
    if (brokenAtByte) firstBad_ = std::min(firstBad_, *brokenAtByte);
}

ListsJudgement judgementOfList(const WalkedList& list) {
    ListsJudgement judgement;
    if (list.kind != WalkedList::Kind::movi) return judgement;
    judgement.hasMovi = true;
    if (list.measuredByContent) {
        judgement.measuredByContent = true;
        judgement.frames = list.frames;
    } else if (list.contentWalked) {
        judgement.addWalk(list.frames, list.brokenAtByte());
    }
    return judgement;
}

EntryVerdict verdictOf(std::int64_t entryFirstByte, const ListsJudgement& judgement, VideoFacts facts) {
    EntryVerdict verdict;
    verdict.facts = std::move(facts);
    verdict.frames = judgement.frames;
    if (!judgement.hasMovi) {
        verdict.state = EntryState::damaged;
        verdict.damagedAtByte = 0;
    } else if (const std::optional<std::int64_t> firstBadByte = judgement.firstBadByte()) {
        verdict.state = EntryState::damaged;
        verdict.damagedAtByte = *firstBadByte - entryFirstByte;
    } else {
        verdict.state = judgement.measuredByContent ? EntryState::unfinalised : EntryState::complete;
    }
    return verdict;
}

std::optional<double> EntryVerdict::durationSeconds() const {
    if (!frames || !facts.framesPerSecond || *facts.framesPerSecond <= 0) return std::nullopt;
    return static_cast<double>(*frames) / *facts.framesPerSecond;
}

const char* entryStateName(EntryState state) {
    switch (state) {
        case EntryState::complete: return "complete";
        case EntryState::damaged: return "damaged";
        case EntryState::unfinalised: return "unfinalised";
        case EntryState::unknown: break;
    }
    return "unknown";
}

std::int64_t damagedAtPercent(const EntryVerdict& verdict, std::int64_t entryBytes) {
    if (entryBytes <= 0 || !verdict.damagedAtByte) return 0;
    return *verdict.damagedAtByte * 100 / entryBytes;
}

}  // namespace vantrel
