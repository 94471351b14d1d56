#include "output/SaveRun.h"

namespace vantrel {

bool forEachCheckedEntry(const FoundFileList& list, const SaveHooks& hooks,
                         const std::function<EntryStep(std::int32_t index)>& forChecked) {
    const std::int32_t count = list.entryCount();
    for (std::int32_t i = 1; i <= count; ++i) {
        if (hooks.beforeEntry) hooks.beforeEntry();
        if (hooks.cancelled && hooks.cancelled()) return true;
        const std::int32_t index = i - 1;
        if (list.isChecked(index) && forChecked(index) == EntryStep::stop) return false;
        if (hooks.progress) hooks.progress(saveProgress(i, count));
    }
    return false;
}

SaveReport saveCheckedEntries(SectorReader& reader, DriveLetter driveLetter, const FoundFileList& list,
                              const std::shared_ptr<const platform::OpenFolder>& folder, const SaveHooks& hooks) {
    SaveReport report;
    const bool cancelledBetweenEntries = forEachCheckedEntry(list, hooks, [&](std::int32_t index) {
        const std::string name = list.entryName(index);
        const CopyResult copy =
            copyEntryToFile(reader, driveLetter, list.entryExtents(index), folder, name, hooks.cancelled);
        report.unreadableSectors += copy.unreadableSectors;
        if (copy.outcome == CopyOutcome::cancelled) {
            report.cancelled = true;
            return EntryStep::stop;
        }
        if (copy.outcome == CopyOutcome::cannotOpenVolume) {
            report.volumeOpened = false;
            report.failures.push_back({name, copy.outcome, {}});
            return EntryStep::stop;
        }
        if (copy.ok()) {
            ++report.filesWritten;
            report.writtenFiles.push_back(name);
            const std::string savedName = copy.savedPath.filename().string();
            if (savedName != name) report.renamedFiles.push_back({name, savedName});
            if (copy.unreadableSectors > 0)
                report.zeroFilledFiles.push_back(
                    {savedName, list.entryLength(index), copy.unreadableSectors, copy.firstUnreadableSector});
        } else {
            report.failures.push_back({name, copy.outcome, copy.error, copy.partialRemoved});
        }
        return EntryStep::goOn;
    });
    if (cancelledBetweenEntries) report.cancelled = true;
    return report;
}

SaveReport saveCheckedEntries(SectorReader& reader, DriveLetter driveLetter, const FoundFileList& list,
                              const std::filesystem::path& folder, const SaveHooks& hooks) {
    return saveCheckedEntries(reader, driveLetter, list, std::make_shared<const platform::OpenFolder>(folder), hooks);
}

}  // namespace vantrel
