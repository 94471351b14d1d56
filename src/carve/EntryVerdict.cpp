#include "carve/EntryVerdict.h"

namespace vantrel {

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
