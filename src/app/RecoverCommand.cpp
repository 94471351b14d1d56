#include "app/RecoverCommand.h"

#include <algorithm>

#include "app/EntryReport.h"
#include "app/Interruption.h"
#include "app/OutputFolder.h"
#include "app/ProgressLine.h"
#include "app/ScanOutcome.h"
#include "app/ScanRun.h"
#include "disk/Geometry.h"
#include "output/PreviewCopy.h"
#include "output/SaveRun.h"

namespace vantrel::app {
namespace {

// Checks the entries named with --only and no other; returns the names not in the list.
std::vector<std::string> checkOnly(FoundFileList& list, const std::vector<std::string>& names) {
    std::vector<std::string> missing;
    list.setAllChecked(false);
    for (const std::string& name : names) {
        bool found = false;
        for (std::int32_t i = 0; i < list.entryCount(); ++i) {
            if (list.entryName(i) != name) continue;
            list.setChecked(i, true);
            found = true;
        }
        if (!found && std::find(missing.begin(), missing.end(), name) == missing.end()) missing.push_back(name);
    }
    return missing;
}

std::int64_t entryBytes(const FoundFileList& list, std::int32_t index) {
    return list.entryLength(index) * kSectorBytes;
}

}  // namespace

int runRecoverCommand(const RecoverOptions& options, const Console& console) {
    const Interruption interruption(console);
    const auto fail = [&](ExitCode code, const std::string& message) {
        console.err << "vantrel: " << message << '\n';
        return exitStatus(code);
    };

    ScanSession session;
    const auto resolved = resolveSource(options.source, session.reader, session.state);
    if (const auto* failure = std::get_if<SourceFailure>(&resolved)) return fail(failure->code, failure->message);
    const ResolvedSource& source = std::get<ResolvedSource>(resolved);
    const std::string letter(1, source.letter);
    const std::filesystem::path folder = options.outputFolder;

    if (!options.force && folderLiesOnScannedVolume(folder, letter))
        return fail(ExitCode::usage, "refusing to save into " + folder.string() + ": it lies on " + source.shownName +
                                         ", the volume being read, where new files could overwrite the ones still "
                                         "to be recovered; choose a folder on another disk, or pass --force");
    if (auto problem = prepareOutputFolder(folder)) return fail(ExitCode::doneWithFailures, *problem);

    const ScanSummary summary = scanWholeVolume(session, console, interruption.check());
    const ScanVerdict verdict = judgeScan(source, session.state, summary);
    for (const std::string& message : verdict.messages) console.err << "vantrel: " << message << '\n';
    if (verdict.code == ExitCode::sourceUnreadable) return exitStatus(verdict.code);
    if (summary.interrupted) {
        console.err << "vantrel: nothing was saved\n";
        return exitStatus(ExitCode::doneWithFailures);
    }
    FoundFileList& list = session.list;
    console.err << "scanned " << source.shownName << ": " << describeFound(list.entryCount()) << '\n';

    ExitCode code = verdict.code;
    std::vector<std::string> missing;
    if (!options.onlyNames.empty()) missing = checkOnly(list, options.onlyNames);
    for (const std::string& name : missing) console.err << "vantrel: no entry named " << name << " was found\n";
    if (!missing.empty()) code = ExitCode::doneWithFailures;
    if (options.completeOnly) {
        for (std::int32_t i = 0; i < list.entryCount(); ++i) {
            if (!list.isChecked(i) || list.entryVerdict(i).state == EntryState::complete) continue;
            list.setChecked(i, false);
            console.out << "skipped " << list.entryName(i) << "  "
                        << entryStateText(list.entryVerdict(i), entryBytes(list, i)) << '\n';
        }
    }

    std::int64_t totalBytes = 0;
    std::int32_t checkedCount = 0;
    for (std::int32_t i = 0; i < list.entryCount(); ++i) {
        if (!list.isChecked(i)) continue;
        totalBytes += entryBytes(list, i);
        ++checkedCount;
    }

    ProgressLine progress(console.err, console.showProgress);
    std::int32_t entriesDone = 0;
    std::int64_t bytesDone = 0;
    std::int32_t filesDone = 0;
    SaveHooks hooks;
    hooks.progress = [&](const ProgressView&) {
        if (list.isChecked(entriesDone)) {
            bytesDone += entryBytes(list, entriesDone);
            ++filesDone;
        }
        ++entriesDone;
        progress.show({"saving", bytesDone, totalBytes, filesDone, "done", progress.elapsedSeconds()});
    };
    hooks.cancelled = interruption.check();
    const SaveReport report = saveCheckedEntries(session.reader, letter, list, folder, hooks);
    progress.clear();

    for (const std::string& name : report.writtenFiles) {
        std::int64_t bytes = 0;
        std::string state;
        for (std::int32_t i = 0; i < list.entryCount(); ++i) {
            if (list.entryName(i) != name) continue;
            bytes = entryBytes(list, i);
            state = entryStateText(list.entryVerdict(i), bytes);
        }
        console.out << "saved " << name << "  " << bytes << " bytes  " << state << '\n';
    }
    for (const SaveFailure& failure : report.failures) {
        if (failure.outcome == CopyOutcome::cannotOpenVolume) continue;
        console.err << "vantrel: " << failure.fileName << " was not saved: " << failure.reason
                    << (failure.fileCreated ? "; its partial file was removed" : "") << '\n';
        code = ExitCode::doneWithFailures;
    }
    for (const ZeroFilledFile& file : report.zeroFilledFiles)
        console.err << "vantrel: " << file.fileName << " was saved with " << file.unreadableSectors << " of its "
                    << file.sectorCount << " sectors unreadable, as zeros (the first is sector "
                    << file.firstUnreadableSector << ")\n";
    if (report.unreadableSectors > 0) {
        console.err << "vantrel: " << report.unreadableSectors << " sectors of " << source.shownName
                    << " could not be read while saving; they were saved as zeros\n";
        code = ExitCode::doneWithFailures;
    }
    if (report.cancelled) {
        console.err << "vantrel: interrupted; the file being written was removed, the files saved before stay\n";
        code = ExitCode::doneWithFailures;
    }
    if (!report.volumeOpened) {
        console.err << "vantrel: " << source.shownName << " (" << source.backingPath
                    << ") could not be opened for reading; nothing more was saved\n";
        code = ExitCode::sourceUnreadable;
    }
    console.out << "saved " << report.filesWritten << " of " << checkedCount << (checkedCount == 1 ? " file" : " files")
                << " into " << folder.string();
    if (!report.zeroFilledFiles.empty())
        console.out << " (" << report.zeroFilledFiles.size() << " with unreadable sectors saved as zeros)";
    console.out << '\n';
    return exitStatus(code);
}

}  // namespace vantrel::app
