#include "app/RecoverPass.h"

#include <algorithm>
#include <map>
#include <unordered_set>

#include "app/OnlyNames.h"
#include "app/ProgressLine.h"
#include "disk/Geometry.h"
#include "output/EntryCopier.h"
#include "output/FolderFileCalls.h"
#include "output/OnePassWriter.h"
#include "output/SinkPassFile.h"
#include "platform/SystemServices.h"

namespace vantrel::app {

namespace {

// What the pass saved of an entry: the entry's name then and the file's.
struct PassSaved {
    std::string entryName;
    std::string fileName;
};

// The files the reassembly after the scan found in fragments: the pass wrote each as found
// (its first fragment and what followed it, under the name of that length), or left it out as
// not complete. That file goes, and the file is written from its fragments under its name.
void rewriteFragmentedFiles(RecoverySession& session, const RecoverPassOptions& options,
                            const std::unordered_set<std::string>& only,
                            const std::map<std::int32_t, PassSaved>& savedFileOf, RecoverPassOutcome& outcome) {
    FoundFileList& list = *session.list();
    SaveReport& save = outcome.save;
    for (std::int32_t index = 0; index < list.entryCount(); ++index) {
        if (list.entryFragmentCount(index) < 2) continue;
        if (const auto saved = savedFileOf.find(index); saved != savedFileOf.end()) {
            const PassSaved& file = saved->second;
            folderfiles::removeFile(*options.folder, file.fileName);
            --save.filesWritten;
            if (auto at = std::find(save.writtenFiles.begin(), save.writtenFiles.end(), file.entryName);
                at != save.writtenFiles.end())
                save.writtenFiles.erase(at);
            std::erase_if(save.renamedFiles, [&](const RenamedFile& r) { return r.fileName == file.fileName; });
            std::erase_if(save.zeroFilledFiles, [&](const ZeroFilledFile& z) { return z.fileName == file.fileName; });
        }
        std::erase(outcome.leftOut, index);
        const std::string name = list.entryName(index);
        if (!only.empty() && !only.contains(name)) continue;
        if (options.completeOnly && session.reportedVerdict(index).state != EntryState::complete) {
            outcome.leftOut.push_back(index);
            continue;
        }
        const CopyResult copy =
            copyEntryToFile(session.reader(), session.driveLetter(), list.entryExtents(index), options.folder, name);
        if (!copy.ok()) {
            save.failures.push_back({name, copy.outcome, copy.error, copy.partialRemoved});
            continue;
        }
        ++save.filesWritten;
        save.writtenFiles.push_back(name);
        const std::string savedName = copy.savedPath.filename().string();
        if (savedName != name) save.renamedFiles.push_back({name, savedName});
        if (copy.unreadableSectors > 0)
            save.zeroFilledFiles.push_back({savedName, list.entryLength(index), copy.unreadableSectors,
                                            copy.firstUnreadableSector});
        outcome.bytesWritten += copy.bytesWritten;
    }
    std::sort(outcome.leftOut.begin(), outcome.leftOut.end());
}

}  // namespace

std::size_t openFileBudget(std::int64_t openFileLimit) {
    // Kept for what else the process holds: the standard streams, the source, the output
    // folder, the finisher's files, and a margin.
    constexpr std::int64_t kKeptFiles = 32 + static_cast<std::int64_t>(FileFinisher::kMostWaiting) + 1;
    constexpr std::int64_t kFewest = 4;
    if (openFileLimit <= 0 || openFileLimit > (std::int64_t{1} << 40)) return 0;
    return static_cast<std::size_t>(std::max(openFileLimit - kKeptFiles, kFewest));
}

RecoverPassOutcome runRecoverPass(RecoverySession& session, const RecoverPassOptions& options, const Console& console,
                                  const std::function<bool()>& interrupted) {
    RecoverPassOutcome outcome;
    FoundFileList* list = session.list();
    if (list == nullptr) return outcome;
    const std::unordered_set<std::string> only(options.onlyNames.begin(), options.onlyNames.end());
    SaveReport& save = outcome.save;

    OnePassWriter::Hooks hooks;
    hooks.create = [&](std::int32_t index) -> std::unique_ptr<PassFile> {
        const std::string name = list->entryName(index);
        if (!only.empty() && !only.contains(name)) return nullptr;
        return std::make_unique<SinkPassFile>(options.folder, name);
    };
    if (options.completeOnly)
        // Asked once the scan has passed the file's last sector; the verdict has been fed the
        // same bytes first, so it is known by then.
        // Its sectors have all been read by then too, so an unreadable one among them is known.
        hooks.keep = [&](std::int32_t index) { return session.reportedVerdict(index).state == EntryState::complete; };
    // Where the pass saved each entry, for the files found in fragments after it.
    std::map<std::int32_t, PassSaved> savedFileOf;
    hooks.ended = [&](const PassFileEnd& end) {
        const std::string name = list->entryName(end.entryIndex);
        switch (end.kind) {
        case PassFileEnd::Kind::saved:
            savedFileOf[end.entryIndex] = {name, end.fileName};
            ++save.filesWritten;
            save.writtenFiles.push_back(name);
            if (end.fileName != name) save.renamedFiles.push_back({name, end.fileName});
            if (end.unreadableSectors > 0)
                save.zeroFilledFiles.push_back({end.fileName, end.sectorCount, end.unreadableSectors, end.firstUnreadableSector});
            break;
        case PassFileEnd::Kind::leftOut:
            outcome.leftOut.push_back(end.entryIndex);
            break;
        case PassFileEnd::Kind::writeFailed:
            save.failures.push_back({name, CopyOutcome::writeFailed, end.error, end.partialRemoved});
            break;
        }
    };
    hooks.mostOpenFiles = openFileBudget(platform::raiseOpenFileLimit());
    OnePassWriter writer(std::move(hooks));

    const std::int64_t totalBytes = session.scanState().totalSectors * kSectorBytes;
    ScanExtras extras;
    extras.listener = &writer;
    extras.progress = [&](std::int64_t reachedBytes, std::int32_t, double elapsedSeconds) {
        ProgressSnapshot snapshot{"recovering", reachedBytes, totalBytes, writer.filesSaved(), "saved", elapsedSeconds};
        snapshot.readBytes = session.reader().bytesReadTotal();
        snapshot.writtenBytes = writer.bytesWritten();
        return snapshot;
    };
    session.setReassembly(!options.asFound);
    outcome.scan = scanWholeVolume(session, console, interrupted, extras);
    // The whole files are still made durable after a stop (they are whole; a second Ctrl-C is
    // there for a user who will not wait). A Ctrl-C that came once the scan was over, while
    // the last files were made durable, still stops the run: it is told, not ignored.
    save.filesLeftOpen = static_cast<std::int32_t>(writer.abandonOpenFiles().size());
    save.cancelled = outcome.scan.interrupted || (interrupted && interrupted());
    outcome.bytesWritten = writer.bytesWritten();
    if (!save.cancelled) rewriteFragmentedFiles(session, options, only, savedFileOf, outcome);

    // The entries the pass was to save stay checked, so the report counts them.
    if (!options.onlyNames.empty()) checkOnlyNamed(*list, options.onlyNames);
    for (const std::int32_t index : outcome.leftOut) list->setChecked(index, false);
    return outcome;
}

}  // namespace vantrel::app
