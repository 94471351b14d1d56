#include "app/RecoverCommand.h"

#include <algorithm>

#include "app/EntryReport.h"
#include "app/Interruption.h"
#include "app/OutputFolder.h"
#include "app/ProgressLine.h"
#include "app/RecoverPass.h"
#include "app/ScanOutcome.h"
#include "app/ScanRun.h"
#include "output/PreviewCopy.h"
#include "disk/Geometry.h"

namespace vantrel::app {
namespace {

std::int64_t entryBytes(const FoundFileList& list, std::int32_t index) {
    return list.entryLength(index) * kSectorBytes;
}

// The names given with --only that no entry has, each once, in the order given.
std::vector<std::string> missingNames(const FoundFileList& list, const std::vector<std::string>& names) {
    std::vector<std::string> missing;
    for (const std::string& name : names) {
        bool found = false;
        for (std::int32_t i = 0; i < list.entryCount() && !found; ++i) found = list.entryName(i) == name;
        if (!found && std::find(missing.begin(), missing.end(), name) == missing.end()) missing.push_back(name);
    }
    return missing;
}

std::string filesText(std::size_t count) { return std::to_string(count) + (count == 1 ? " file" : " files"); }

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

    const RecoverPassOutcome pass =
        runRecoverPass(session, {folder, options.onlyNames, options.completeOnly}, console, interruption.check());
    const ScanVerdict verdict = judgeScan(source, session.state, pass.scan);
    for (const std::string& message : verdict.messages) console.err << "vantrel: " << message << '\n';
    if (!verdict.listUsable) return exitStatus(verdict.code);
    FoundFileList& list = session.list;
    console.err << "scanned " << source.shownName << ": " << describeFound(list.entryCount()) << '\n';
    ExitCode code = verdict.code;

    const std::vector<std::string> missing = missingNames(list, options.onlyNames);
    for (const std::string& name : missing) console.err << "vantrel: no entry named " << name << " was found\n";
    if (!missing.empty()) code = worse(code, ExitCode::doneWithFailures);

    // What became of each file, told in list order.
    std::vector<const PassFileEnd*> endOf(static_cast<std::size_t>(list.entryCount()), nullptr);
    for (const PassFileEnd& end : pass.ends) endOf.at(static_cast<std::size_t>(end.entryIndex)) = &end;
    std::int32_t wanted = 0;
    std::int32_t saved = 0;
    std::size_t zeroFilled = 0;
    for (std::int32_t i = 0; i < list.entryCount(); ++i) {
        const PassFileEnd* end = endOf[static_cast<std::size_t>(i)];
        if (end != nullptr && end->kind == PassFileEnd::Kind::leftOut)
            console.out << "skipped " << list.entryName(i) << "  " << entryStateText(list.entryVerdict(i), entryBytes(list, i))
                        << '\n';
        else if (end != nullptr || std::find(pass.abandoned.begin(), pass.abandoned.end(), i) != pass.abandoned.end())
            ++wanted;
        if (end == nullptr || end->kind != PassFileEnd::Kind::saved) continue;
        ++saved;
        console.out << "saved " << list.entryName(i) << "  " << entryBytes(list, i) << " bytes  "
                    << entryStateText(list.entryVerdict(i), entryBytes(list, i)) << '\n';
    }
    for (const PassFileEnd& end : pass.ends) {
        if (end.kind == PassFileEnd::Kind::writeFailed) {
            console.err << "vantrel: " << list.entryName(end.entryIndex) << " was not saved: " << end.error
                        << (end.partialRemoved ? "; its partial file was removed" : "") << '\n';
            code = worse(code, ExitCode::doneWithFailures);
        }
        if (end.kind == PassFileEnd::Kind::saved && end.unreadableSectors > 0) {
            ++zeroFilled;
            console.err << "vantrel: " << list.entryName(end.entryIndex) << " was saved with " << end.unreadableSectors
                        << " of its " << end.sectorCount << " sectors unreadable, as zeros (the first is sector "
                        << end.firstUnreadableSector << ")\n";
        }
    }
    if (!pass.abandoned.empty()) {
        const bool gone = !pass.scan.totals.volumeOpened;
        console.err << "vantrel: " << (gone ? "" : "interrupted; ") << "the " << filesText(pass.abandoned.size())
                    << " being written " << (pass.abandoned.size() == 1 ? "was" : "were")
                    << " removed, the files saved before stay\n";
        code = worse(code, gone ? ExitCode::sourceUnreadable : ExitCode::doneWithFailures);
    }
    console.out << "saved " << saved << " of " << filesText(static_cast<std::size_t>(wanted)) << " into "
                << folder.string();
    if (zeroFilled > 0) console.out << " (" << zeroFilled << " with unreadable sectors saved as zeros)";
    console.out << '\n';
    if (options.stats)
        console.err << bytesReadLine(source.shownName, session.reader.bytesReadTotal(),
                                     session.state.totalSectors * kSectorBytes)
                    << '\n';
    return exitStatus(code);
}

}  // namespace vantrel::app
