/*
 * Sorts the checked entries into refused, not needed, made and failed. Each entry gets its own
 * sector source, which first yields the copy's plan and is then handed to the writer if a copy is
 * needed. A source error or a cancel ends the whole run, while a refusal or a failed write ends
 * only that entry.
 */
#include "session/PlayableSave.h"

#include "playable/PlayableFile.h"
#include "playable/SectorByteSource.h"

namespace vantrel {

PlayableSaveReport savePlayableCopiesOfChecked(SectorReader& reader, DriveLetter driveLetter, const FoundFileList& list,
                                               const std::shared_ptr<const platform::OpenFolder>& folder,
                                               const SaveHooks& hooks) {
    PlayableSaveReport report;
    const bool cancelledBetweenEntries = forEachCheckedEntry(list, hooks, [&](std::int32_t index) {
        ++report.checkedEntries;
        const std::string name = list.entryName(index);
        playable::SectorByteSource source(reader, driveLetter, list.entryExtents(index));
        playable::PlayableCopy copy = playable::PlayableCopy::read(source);
        // Asked before the copy is judged, so that a failed source is not reported as a refusal of
        // the entry.
        if (!source.error().empty()) {
            report.volumeOpened = false;
            return EntryStep::stop;
        }
        if (copy.refused()) {
            report.refused.push_back({name, copy.refusal()});
        } else if (!copy.needsCopy()) {
            report.notNeeded.push_back(name);
        } else {
            const playable::PlayableFileResult written = playable::writePlayableFile(
                copy, source, folder, name, [&](std::int64_t, std::int64_t) {
                    // The hook runs first, so a cancel made during it is seen in this same call.
                    if (hooks.beforeEntry) hooks.beforeEntry();
                    return !(hooks.cancelled && hooks.cancelled());
                });
            if (written.written) {
                report.made.push_back({name, written.savedPath.filename().string(), copy.fixes(), copy.videoFrames()});
            } else if (written.error == "stopped") {
                report.cancelled = true;
                return EntryStep::stop;
            } else if (!source.error().empty()) {
                report.volumeOpened = false;
                return EntryStep::stop;
            } else {
                report.failures.push_back({name, written.error});
            }
        }
        // Refused and failed entries count here too; one that stopped the run does not.
        report.unreadableSectors += source.unreadableSectors();
        return EntryStep::goOn;
    });
    // Only sets the flag, so a cancel noted inside an entry stays.
    if (cancelledBetweenEntries) report.cancelled = true;
    return report;
}

}  // namespace vantrel
