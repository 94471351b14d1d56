#include "app/RecoverSave.h"

#include <string>
#include <unordered_map>

#include "app/EntryReport.h"
#include "app/OutputFolder.h"
#include "disk/Geometry.h"

namespace vantrel::app {
namespace {

std::int64_t entryBytes(const FoundFileList& list, std::int32_t index) { return list.entryLength(index) * kSectorBytes; }

std::int32_t checkedCount(const FoundFileList& list) {
    std::int32_t count = 0;
    for (std::int32_t i = 0; i < list.entryCount(); ++i) count += list.isChecked(i) ? 1 : 0;
    return count;
}

}  // namespace

ExitCode reportSave(const SaveReport& report, const RecoverySession& session, const ResolvedSource& source,
                    const std::filesystem::path& folder, const Console& console, ExitCode code) {
    const FoundFileList& list = *session.list();
    // Each saved file with its length and its state ("complete", "damaged at 43%", ...).
    std::unordered_map<std::string, std::int32_t> indexByName;
    for (std::int32_t i = 0; i < list.entryCount(); ++i) indexByName.emplace(list.entryName(i), i);
    for (const std::string& name : report.writtenFiles) {
        const auto found = indexByName.find(name);
        const std::int64_t bytes = found == indexByName.end() ? 0 : entryBytes(list, found->second);
        const std::string state =
            found == indexByName.end()
                ? std::string()
                : entryStateText(list.entryVerdict(found->second), bytes, session.unreadableIn(found->second));
        console.out << "saved " << savedNameOf(report, name) << "  " << bytes << " bytes  " << state << '\n';
    }
    for (const RenamedFile& renamed : report.renamedFiles)
        console.err << "vantrel: " << renamed.entryName << " was saved as " << renamed.fileName
                    << ": a file of that name is in the folder already and was left as it is\n";

    for (const SaveFailure& failure : report.failures) {
        if (failure.outcome == CopyOutcome::cannotOpenVolume) continue;
        console.err << "vantrel: " << failure.fileName << " was not saved: " << failure.reason
                    << (failure.partialRemoved ? "; its partial file was removed" : "") << '\n';
        code = ExitCode::doneWithFailures;
    }
    for (const RenamedFile& kept : report.keptAsFound)
        console.err << "vantrel: " << kept.entryName << " was not written from its fragments; the file saved "
                    << "as found stays as " << kept.fileName << " (what --as-found saves)\n";
    for (const ZeroFilledFile& file : report.zeroFilledFiles)
        console.err << "vantrel: " << file.fileName << " was saved with " << file.unreadableSectors << " of its "
                    << file.sectorCount << " sectors unreadable, as zeros (the first is sector "
                    << file.firstUnreadableSector << ")\n";
    // A file holding zeros for the source's bytes is not what the source held, also where only
    // the reads after the scan met those sectors (a source cut short while the files held back
    // were completed), which the scan's count of unreadable sectors does not know of.
    if (!report.zeroFilledFiles.empty()) code = worse(code, ExitCode::doneWithFailures);
    if (report.unreadableSectors > 0) {
        console.err << "vantrel: " << report.unreadableSectors << " sectors of " << source.shownName
                    << " could not be read while saving; they were saved as zeros\n";
        code = ExitCode::doneWithFailures;
    }
    if (report.filesLeftOpen > 0) {
        console.err << "vantrel: " << (report.cancelled ? "interrupted; " : "") << "the " << report.filesLeftOpen
                    << (report.filesLeftOpen == 1 ? " file being written was" : " files being written were")
                    << " removed, the files saved before stay\n";
    } else if (report.cancelled) {
        console.err << "vantrel: interrupted; the files saved before stay\n";
    }
    if (report.cancelled) code = worse(code, ExitCode::doneWithFailures);
    if (!report.volumeOpened) {
        console.err << "vantrel: " << source.shownName << " (" << source.backingPath
                    << ") could not be opened for reading; nothing more was saved\n";
        code = ExitCode::sourceUnreadable;
    }
    const std::int32_t checked = checkedCount(list);
    console.out << "saved " << report.filesWritten << " of " << checked << (checked == 1 ? " file" : " files")
                << " into " << folder.string();
    if (!report.zeroFilledFiles.empty())
        console.out << " (" << report.zeroFilledFiles.size() << " with unreadable sectors saved as zeros)";
    console.out << '\n';
    return code;
}

}  // namespace vantrel::app
