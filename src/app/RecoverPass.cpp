#include "app/RecoverPass.h"

#include <algorithm>
#include <deque>
#include <map>
#include <unordered_set>

#include "app/CompletionProgress.h"
#include "app/OnlyNames.h"
#include "app/ProgressLine.h"
#include "disk/Geometry.h"
#include "output/CountingPassFile.h"
#include "output/EntryCopier.h"
#include "output/FolderFileCalls.h"
#include "output/HeldFileWriter.h"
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

bool namedToSave(RecoverySession& session, const std::unordered_set<std::string>& only, std::int32_t index) {
    return only.empty() || only.contains(session.list()->entryName(index));
}

bool completeEnoughToSave(RecoverySession& session, const RecoverPassOptions& options, std::int32_t index) {
    return !options.completeOnly || session.reportedVerdict(index).state == EntryState::complete;
}

// Whether the entry is still to be saved now that its name and verdict are final.
bool wantedAfterTheScan(RecoverySession& session, const RecoverPassOptions& options,
                        const std::unordered_set<std::string>& only, std::int32_t index, RecoverPassOutcome& outcome) {
    if (!namedToSave(session, only, index)) return false;
    if (!completeEnoughToSave(session, options, index)) {
        outcome.leftOut.push_back(index);
        return false;
    }
    return true;
}

void countSavedFile(SaveReport& save, const std::string& entryName, const std::string& fileName,
                    std::int64_t sectorCount, const CopyResult& copy) {
    ++save.filesWritten;
    save.writtenFiles.push_back(entryName);
    if (fileName != entryName) save.renamedFiles.push_back({entryName, fileName});
    if (copy.unreadableSectors > 0)
        save.zeroFilledFiles.push_back({fileName, sectorCount, copy.unreadableSectors, copy.firstUnreadableSector});
}

// Tells of the held files the writer has completed: each saved, or failed and removed (one
// given up for a stop counts with the files being written, removed).
void reportCompleted(const std::vector<HeldFileWriter::Done>& completed, const FoundFileList& list, SaveReport& save,
                     RecoverPassOutcome& outcome) {
    for (const HeldFileWriter::Done& done : completed) {
        if (done.copy.outcome == CopyOutcome::writeFailed && done.copy.error == CountingPassFile::kStoppedReason) {
            ++save.filesLeftOpen;
            continue;
        }
        if (!done.copy.ok()) {
            // A source gone by now is told as such, not passed over.
            if (done.copy.outcome == CopyOutcome::cannotOpenVolume) save.volumeOpened = false;
            save.failures.push_back({done.entryName, done.copy.outcome, done.copy.error, true});
            continue;
        }
        outcome.bytesWritten += done.copy.bytesWritten;
        if (!done.saved) {
            save.failures.push_back({done.entryName, CopyOutcome::writeFailed, done.error, true});
            continue;
        }
        countSavedFile(save, done.entryName, done.fileName, list.entryLength(done.entryIndex), done.copy);
    }
}

// Files found in fragments after the scan that the pass did not hold: it wrote each as found
// (its first fragment and what followed it, under the name of that length), or left it out as
// not complete. The file is written from its fragments under its name, and then the file the
// pass wrote goes; it stays where the fragments cannot be written (a source gone by now, a
// full disk): a file saved whole as found is not given up for one that could not be saved.
void rewriteFragmentedFiles(RecoverySession& session, const RecoverPassOptions& options,
                            const std::unordered_set<std::string>& only,
                            const std::map<std::int32_t, PassSaved>& savedFileOf,
                            const std::unordered_set<std::int32_t>& completed, CompletionProgress& progress,
                            const std::function<void()>& lookForAStop, RecoverPassOutcome& outcome) {
    FoundFileList& list = *session.list();
    SaveReport& save = outcome.save;
    const auto rewritten = [&](std::int32_t index) {
        return list.entryFragmentCount(index) >= 2 && !completed.contains(index);
    };
    const auto stopped = [&] { return save.cancelled || progress.stopped(); };
    // The whole to write first, for the progress line.
    for (std::int32_t index = 0; index < list.entryCount() && !stopped(); ++index)
        if (rewritten(index) && namedToSave(session, only, index) && completeEnoughToSave(session, options, index))
            progress.toWrite(list.entryLength(index) * kSectorBytes);
    // The file as found no longer counts as the entry's saved file.
    const auto uncount = [&](const PassSaved& file) {
        --save.filesWritten;
        if (auto at = std::find(save.writtenFiles.begin(), save.writtenFiles.end(), file.entryName);
            at != save.writtenFiles.end())
            save.writtenFiles.erase(at);
        std::erase_if(save.renamedFiles, [&](const RenamedFile& r) { return r.fileName == file.fileName; });
        std::erase_if(save.zeroFilledFiles, [&](const ZeroFilledFile& z) { return z.fileName == file.fileName; });
    };
    const auto removeSavedAsFound = [&](const PassSaved& file) {
        folderfiles::removeFile(*options.folder, file.fileName);
        uncount(file);
    };
    for (std::int32_t index = 0; index < list.entryCount(); ++index) {
        if (!rewritten(index)) continue;
        const auto saved = savedFileOf.find(index);
        const PassSaved* const asFound = saved != savedFileOf.end() ? &saved->second : nullptr;
        if (stopped()) {
            // Stopped (before this run's writing after the scan, or during it): the files as
            // found stay as the pass saved them, and are told as such.
            if (asFound) {
                uncount(*asFound);
                save.keptAsFound.push_back({list.entryName(index), asFound->fileName});
            }
            continue;
        }
        std::erase(outcome.leftOut, index);
        if (!wantedAfterTheScan(session, options, only, index, outcome)) {
            if (asFound) removeSavedAsFound(*asFound);
            continue;
        }
        const std::string name = list.entryName(index);
        progress.show();
        const CopyResult copy = copyEntryToFile(session.reader(), session.driveLetter(), list.entryExtents(index),
                                                options.folder, name, [&] {
                                                    progress.show();
                                                    lookForAStop();
                                                    return progress.stopped();
                                                });
        progress.written(copy.bytesWritten);
        if (copy.outcome == CopyOutcome::cancelled) {
            save.cancelled = true;
            ++save.filesLeftOpen;
            if (asFound) {
                uncount(*asFound);
                save.keptAsFound.push_back({name, asFound->fileName});
            }
            continue;
        }
        if (!copy.ok()) {
            // A source gone by now is told as such, not passed over.
            if (copy.outcome == CopyOutcome::cannotOpenVolume) save.volumeOpened = false;
            save.failures.push_back({name, copy.outcome, copy.error, copy.partialRemoved});
            if (asFound) {
                uncount(*asFound);
                save.keptAsFound.push_back({name, asFound->fileName});
            }
            continue;
        }
        std::string fileName = copy.savedPath.filename().string();
        if (asFound) {
            removeSavedAsFound(*asFound);
            // The name was taken only by the file as found, which is gone now.
            if (fileName != name && asFound->fileName == name &&
                folderfiles::renameKeeping(*options.folder, fileName, name).outcome == folderfiles::NameOutcome::done) {
                folderfiles::syncFolder(*options.folder);
                fileName = name;
            }
        }
        countSavedFile(save, name, fileName, list.entryLength(index), copy);
        outcome.bytesWritten += copy.bytesWritten;
    }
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
    if (!options.asFound)
        // A file whose content breaks, or whose recording was never closed, may be rebuilt
        // from fragments once the scan is over: the pass writes it only up to where its own
        // bytes stop, and it is completed then. The verdict has been fed each
        // piece before the writer, so a break in the piece at hand is known by then.
        hooks.holdFrom = [&](std::int32_t index) -> std::optional<std::int64_t> {
            if (!session.fragmentsLikelyRebuilt()) return std::nullopt;
            const EntryVerdict verdict = list->entryVerdict(index);
            if (verdict.state == EntryState::damaged && verdict.damagedAtByte) return *verdict.damagedAtByte;
            if (verdict.state == EntryState::unfinalised) return list->entryLength(index) * kSectorBytes;
            return std::nullopt;
        };
    if (!options.asFound)
        // Its likely next fragments are written as the scan reads them: reassembly keeps what
        // it confirms, and writing the rest after the scan would leave the output's device
        // idle during it.
        hooks.follow = [&](std::int32_t index, std::span<const std::uint8_t> fileHead,
                           std::int64_t heldFromByte) -> std::unique_ptr<FragmentFollower> {
            if (!session.fragmentsLikelyRebuilt() || list->entryVerdict(index).state != EntryState::damaged) return nullptr;
            const std::int64_t firstByte = list->entryStart(index) * kSectorBytes;
            return FragmentFollower::atBreak(session.gridWhileScanning(), firstByte, fileHead, heldFromByte);
        };
    hooks.mostOpenFiles = openFileBudget(platform::raiseOpenFileLimit());
    OnePassWriter writer(std::move(hooks));
    // One line for the scan and then for the held files' completion, which goes on after it.
    ProgressLine line(console.err, console.showProgress);
    CompletionProgress completion(line);

    // The held files: each is completed from its extents on the held writer's thread, a
    // rebuilt one as soon as reassembly has found its last fragment (the scan has passed every
    // file's end by then), the others once reassembly is over. Declared after the pass's
    // writer and before the listener that feeds it, so that it outlives neither.
    HeldFileWriter heldWriter(session.driveLetter());
    std::map<std::int32_t, HeldPassFile> held;
    bool heldTaken = false;
    const auto takeHeld = [&] {
        if (heldTaken) return;
        heldTaken = true;
        for (HeldPassFile& file : writer.takeHeldFiles()) held.emplace(file.entryIndex, std::move(file));
    };
    std::unordered_set<std::int32_t> completed;  // handed to the held writer, or discarded
    const auto completeHeld = [&](std::int32_t index) {
        const auto found = held.find(index);
        if (found == held.end()) return;
        completed.insert(index);
        if (!wantedAfterTheScan(session, options, only, index, outcome)) {
            found->second.file->discard();
        } else {
            std::vector<SectorRange> extents = list->entryExtents(index);
            completion.handOver(found->second, extents);
            heldWriter.complete(std::move(found->second), std::move(extents), list->entryName(index));
        }
        held.erase(found);
    };
    struct ListenerReset {
        RecoverySession& session;
        ~ListenerReset() { session.setRebuiltListener({}); }
    } listenerReset{session};
    session.setRebuiltListener([&](std::int32_t index) {
        takeHeld();
        completeHeld(index);
        completion.show();
    });

    const std::int64_t totalBytes = session.scanState().totalSectors * kSectorBytes;
    ScanExtras extras;
    extras.listener = &writer;
    extras.line = &line;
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
    // The held files left: those reassembly did not rebuild, completed as found. After a stop
    // they are too (no reassembly ran), as the whole files are still made durable.
    takeHeld();
    std::vector<std::int32_t> left;
    for (const auto& [index, file] : held) left.push_back(index);
    for (const std::int32_t index : left) completeHeld(index);
    // A Ctrl-C once the scan has read the volume (during reassembly, or from here on) stops the
    // writing after the scan: the files not complete by then are removed. (A stop of the scan
    // itself leaves the held files it passed to be completed as found, as the whole files are
    // still made durable after a stop.)
    const bool scanStopped = outcome.scan.interrupted;
    const auto lookForAStop = [&] {
        if (!scanStopped && !completion.stopped() && interrupted && interrupted()) completion.stop();
    };
    lookForAStop();
    completion.show();
    std::vector<HeldFileWriter::Done> done = heldWriter.finishAll([&] {
        completion.show();
        lookForAStop();
    });
    if (completion.stopped()) save.cancelled = true;
    std::stable_sort(done.begin(), done.end(), [](const HeldFileWriter::Done& a, const HeldFileWriter::Done& b) {
        return a.entryIndex < b.entryIndex;
    });
    reportCompleted(done, *list, save, outcome);
    outcome.bytesReadAfterTheScan = heldWriter.bytesRead();
    rewriteFragmentedFiles(session, options, only, savedFileOf, completed, completion, lookForAStop, outcome);
    line.clear();
    std::sort(outcome.leftOut.begin(), outcome.leftOut.end());

    // The entries the pass was to save stay checked, so the report counts them.
    if (!options.onlyNames.empty()) checkOnlyNamed(*list, options.onlyNames);
    for (const std::int32_t index : outcome.leftOut) list->setChecked(index, false);
    return outcome;
}

}  // namespace vantrel::app
