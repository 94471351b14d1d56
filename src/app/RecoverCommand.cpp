#include "app/RecoverCommand.h"

#include <algorithm>

#include "app/EntryReport.h"
#include "app/Interruption.h"
#include "app/OnlyNames.h"
#include "app/OutputFolder.h"
#include "app/RecoverPass.h"
#include "app/RecoverPlayable.h"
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
    const auto refuse = [&] {
        return fail(ExitCode::usage, "refusing to save into " + folder.string() + ": it lies on " + source.shownName +
                                         ", the volume being read, where new files could overwrite the ones still "
                                         "to be recovered; choose a folder on another disk, or pass --force");
    };

    // A folder still to be made is judged where it would be made, before anything is.
    std::error_code ignored;
    if (!options.force && !std::filesystem::exists(folder, ignored) &&
        session.folderPlacement(folder).placement == platform::FolderPlacement::onVolume)
        return refuse();
    if (auto problem = createOutputFolder(folder)) return fail(ExitCode::doneWithFailures, *problem);
    // Held open from here to the end: the folder checked is the one every file goes into,
    // whatever its path leads to later.
    const auto [held, whyNotHeld] = holdOutputFolder(folder);
    if (whyNotHeld) return fail(ExitCode::doneWithFailures, *whyNotHeld);
    const platform::FolderPlacementReport placement = session.folderPlacement(*held);
    if (!options.force && placement.placement == platform::FolderPlacement::onVolume) return refuse();
    if (placement.placement == platform::FolderPlacement::unknown)
        console.err << "vantrel: warning: " << unknownPlacementWarning(folder, source.shownName, placement.whyUnknown)
                    << '\n';
    if (auto problem = proveFolderTakesFiles(held)) return fail(ExitCode::doneWithFailures, *problem);

    // One pass: the files are written from the bytes the scan reads.
    const RecoverPassOutcome pass =
        runRecoverPass(session, {held, options.onlyNames, options.completeOnly, options.asFound}, console,
                       interruption.check());
    const ScanVerdict verdict = judgeScan(source, session.scanState(), pass.scan);
    for (const std::string& message : verdict.messages) console.err << "vantrel: " << message << '\n';
    if (!verdict.listUsable) return exitStatus(verdict.code);
    console.err << scanEndLine(source.shownName, list.entryCount()) << '\n';

    ExitCode code = verdict.code;
    if (!options.onlyNames.empty()) {
        // The list is final now: a name given that no entry has is told once.
        std::vector<std::string> missing;
        for (const std::string& name : options.onlyNames) {
            bool found = false;
            for (std::int32_t i = 0; i < list.entryCount() && !found; ++i) found = list.entryName(i) == name;
            if (!found && std::find(missing.begin(), missing.end(), name) == missing.end()) missing.push_back(name);
        }
        for (const std::string& name : missing) console.err << "vantrel: no entry named " << name << " was found\n";
        if (!missing.empty()) code = worse(code, ExitCode::doneWithFailures);
    }
    for (const std::int32_t index : pass.leftOut)
        console.out << "skipped " << list.entryName(index) << "  "
                    << entryStateText(list.entryVerdict(index), list.entryLength(index) * kSectorBytes,
                                      session.unreadableIn(index))
                    << '\n';

    code = reportSave(pass.save, session, source, folder, console, code);
    const auto moved = movedFolderNotice(*held);
    // The copies go by the folder's path: made only while it still leads to the folder saved into.
    if (options.playable && !pass.save.cancelled && !moved)
        code = writePlayableCopies(pass.save, folder, console, interruption.check(), code);
    if (moved) {
        console.err << "vantrel: " << *moved << '\n';
        code = worse(code, ExitCode::doneWithFailures);
    }
    if (options.stats)
        console.err << bytesReadLine(source.shownName, session.reader().bytesReadTotal() + pass.bytesReadAfterTheScan,
                                     session.scanState().totalSectors * kSectorBytes)
                    << '\n'
                    << geometryLine(pass.scan.result.geometry) << '\n'
                    << bootAreaLine(pass.scan.result.totals.bootAreaHeaderSectors) << '\n'
                    << reassemblyLine(pass.scan.result.reassembly) << '\n';
    if (options.stats && bytesPastVolumeEnd(session) > 0)
        console.err << partialSectorLine(source.shownName, bytesPastVolumeEnd(session)) << '\n';
    return exitStatus(code);
}

}  // namespace vantrel::app
