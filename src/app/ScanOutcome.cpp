#include "app/ScanOutcome.h"

namespace vantrel::app {
namespace {

std::string sectorsText(std::int64_t count) { return std::to_string(count) + (count == 1 ? " sector" : " sectors"); }

}  // namespace

ScanVerdict judgeScan(const ResolvedSource& source, const ScanState& state, const ScanSummary& summary) {
    ScanVerdict verdict;
    const ScanTotals& totals = summary.result.totals;
    if (!totals.volumeOpened) {
        verdict.code = ExitCode::sourceUnreadable;
        if (totals.chunksRead == 0) {
            verdict.listUsable = false;
            verdict.messages.push_back(source.shownName + " (" + source.backingPath +
                                       ") could not be opened for reading");
            return verdict;
        }
        verdict.messages.push_back(source.shownName + " could not be opened any more at sector " +
                                   std::to_string(summary.result.sectorsScanned) + " of " +
                                   std::to_string(state.totalSectors) +
                                   "; only what was found before is listed");
    }
    if (totals.unreadableSectors > 0) {
        if (verdict.code == ExitCode::done) verdict.code = ExitCode::doneWithFailures;
        verdict.messages.push_back(sectorsText(totals.unreadableSectors) + " of " + source.shownName +
                                   " could not be read (the first is sector " +
                                   std::to_string(totals.firstUnreadableSector) +
                                   "); they were scanned as zeros, so files there may be missed");
    }
    if (summary.interrupted) {
        if (verdict.code == ExitCode::done) verdict.code = ExitCode::doneWithFailures;
        verdict.messages.push_back("interrupted after " + std::to_string(summary.result.sectorsScanned) + " of " +
                                   sectorsText(state.totalSectors) + "; only what was found before is listed");
    }
    return verdict;
}

std::string scanEndLine(const std::string& shownName, std::int32_t count) {
    const bool endsInColon = !shownName.empty() && shownName.back() == ':';
    return "scanned " + shownName + (endsInColon ? " " : ": ") + describeFound(count);
}

std::string describeFound(std::int32_t count) {
    if (count == 0) return "no AVI files found";
    return std::to_string(count) + (count == 1 ? " AVI file found" : " AVI files found");
}

}  // namespace vantrel::app
