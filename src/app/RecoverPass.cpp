#include "app/RecoverPass.h"

#include <algorithm>
#include <unordered_set>

#include "app/ProgressLine.h"
#include "disk/Geometry.h"
#include "output/SinkPassFile.h"

namespace vantrel::app {

RecoverPassOutcome runRecoverPass(ScanSession& session, const RecoverPassOptions& options, const Console& console,
                                  const std::function<bool()>& interrupted) {
    RecoverPassOutcome outcome;
    FoundFileList& list = session.list;
    const std::unordered_set<std::string> only(options.onlyNames.begin(), options.onlyNames.end());

    OnePassWriter::Hooks hooks;
    hooks.create = [&](std::int32_t index) -> std::unique_ptr<PassFile> {
        const std::string name = list.entryName(index);
        if (!only.empty() && !only.contains(name)) return nullptr;
        return std::make_unique<SinkPassFile>(joinOutputPath(options.folder, name));
    };
    if (options.completeOnly)
        // The verdict is known once the scan has passed the file's last sector, which is when
        // this is asked: both are fed the same bytes, the verdict first.
        hooks.keep = [&](std::int32_t index) { return list.entryVerdict(index).state == EntryState::complete; };
    hooks.ended = [&](const PassFileEnd& end) { outcome.ends.push_back(end); };
    OnePassWriter writer(std::move(hooks));

    const std::int64_t totalBytes = session.state.totalSectors * kSectorBytes;
    ScanExtras extras;
    extras.listener = &writer;
    extras.progress = [&](std::int64_t reachedBytes, std::int32_t, double elapsedSeconds) {
        ProgressSnapshot snapshot{"recovering", reachedBytes, totalBytes, writer.filesSaved(), "saved", elapsedSeconds};
        snapshot.readBytes = session.reader.bytesReadTotal();
        snapshot.writtenBytes = writer.bytesWritten();
        return snapshot;
    };
    outcome.scan = scanWholeVolume(session, console, interrupted, extras);
    outcome.abandoned = writer.abandonOpenFiles();
    outcome.bytesWritten = writer.bytesWritten();
    return outcome;
}

}  // namespace vantrel::app
