#include "app/RecoverCommand.h"

#include "app/EntryReport.h"
#include "app/Interruption.h"
#include "app/OnlyNames.h"
#include "app/OutputFolder.h"
#include "app/RecoverSave.h"
#include "app/ScanOutcome.h"
#include "app/ScanRun.h"
#include "disk/Geometry.h"

namespace vantrel::app {

int runRecoverCommand(const RecoverOptions& options, const Console& console) {
    const Interruption interruption(console);
    const auto fail = [&](ExitCode code, const std::string& message) {
        console.err << "vantrel: " << message << '\n';
        return exitStatus(code);
    };

    RecoverySession session;
    FoundFileList list(session.scanState());
    const ListAttachment attachment(session, list);
    const auto resolved = resolveSource(options.source, session);
    if (const auto* failure = std::get_if<SourceFailure>(&resolved)) return fail(failure->code, failure->message);
    const ResolvedSource& source = std::get<ResolvedSource>(resolved);
    const std::filesystem::path folder = options.outputFolder;

    const platform::FolderPlacementReport placement = session.folderPlacement(folder);
    if (!options.force && placement.placement == platform::FolderPlacement::onVolume)
        return fail(ExitCode::usage, "refusing to save into " + folder.string() + ": it lies on " + source.shownName +
                                         ", the volume being read, where new files could overwrite the ones still "
                                         "to be recovered; choose a folder on another disk, or pass --force");
    if (placement.placement == platform::FolderPlacement::unknown)
        console.err << "vantrel: warning: " << unknownPlacementWarning(folder, source.shownName, placement.whyUnknown)
                    << '\n';
    if (auto problem = prepareOutputFolder(folder)) return fail(ExitCode::doneWithFailures, *problem);

    const ScanSummary summary = scanWholeVolume(session, console, interruption.check());
    const ScanVerdict verdict = judgeScan(source, session.scanState(), summary);
    for (const std::string& message : verdict.messages) console.err << "vantrel: " << message << '\n';
    if (verdict.code == ExitCode::sourceUnreadable) return exitStatus(verdict.code);
    if (summary.interrupted) {
        console.err << "vantrel: nothing was saved\n";
        return exitStatus(ExitCode::doneWithFailures);
    }
    console.err << scanEndLine(source.shownName, list.entryCount()) << '\n';

    ExitCode code = verdict.code;
    if (!options.onlyNames.empty()) {
        const std::vector<std::string> missing = checkOnlyNamed(list, options.onlyNames);
        for (const std::string& name : missing) console.err << "vantrel: no entry named " << name << " was found\n";
        if (!missing.empty()) code = ExitCode::doneWithFailures;
    }
    if (options.completeOnly)
        for (const std::int32_t index : uncheckIncomplete(list))
            console.out << "skipped " << list.entryName(index) << "  "
                        << entryStateText(list.entryVerdict(index), list.entryLength(index) * kSectorBytes) << '\n';

    const SaveReport report = saveWithProgress(session, folder, console, interruption.check());
    return exitStatus(reportSave(report, list, source, folder, console, code));
}

}  // namespace vantrel::app
