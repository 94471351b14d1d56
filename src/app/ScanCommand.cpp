#include "app/ScanCommand.h"

#include "app/EntryReport.h"
#include "app/Interruption.h"
#include "app/ScanOutcome.h"
#include "app/ScanRun.h"
#include "disk/Geometry.h"

#include <iomanip>
#include <sstream>

namespace vantrel::app {

int runScanCommand(const ScanOptions& options, const Console& console) {
    const Interruption interruption(console);
    RecoverySession session;
    FoundFileList list(session.scanState());
    const ListAttachment attachment(session, list);
    const auto resolved = resolveSource(options.source, session);
    if (const auto* failure = std::get_if<SourceFailure>(&resolved)) {
        console.err << "vantrel: " << failure->message << '\n';
        return exitStatus(failure->code);
    }
    const ResolvedSource& source = std::get<ResolvedSource>(resolved);

    const ScanSummary summary = scanWholeVolume(session, console, interruption.check());
    const ScanVerdict verdict = judgeScan(source, session.scanState(), summary);
    if (!verdict.listUsable) {
        console.err << "vantrel: " << verdict.messages.front() << '\n';
        return exitStatus(verdict.code);
    }

    if (options.json)
        printEntryJson(list, console.out, session.reader().unreadableSectorsMet());
    else
        printEntryTable(list, console.out, session.reader().unreadableSectorsMet());
    for (const std::string& message : verdict.messages) console.err << "vantrel: " << message << '\n';
    console.err << scanEndLine(source.shownName, list.entryCount()) << '\n';
    if (options.stats) {
        const std::int64_t readBytes = session.reader().bytesReadTotal();
        const std::int64_t volumeBytes = session.scanState().totalSectors * kSectorBytes;
        const std::int64_t bytesPastEnd = bytesPastVolumeEnd(session);
        if (options.json) {
            console.err << statsJson(readBytes, volumeBytes, summary.result.geometry, summary.result.reassembly,
                                     bytesPastEnd, summary.result.totals.bootAreaHeaderSectors)
                        << '\n';
        } else {
            console.err << bytesReadLine(source.shownName, readBytes, volumeBytes) << '\n'
                        << geometryLine(summary.result.geometry) << '\n'
                        << reassemblyLine(summary.result.reassembly) << '\n'
                        << bootAreaLine(summary.result.totals.bootAreaHeaderSectors) << '\n';
            if (bytesPastEnd > 0) console.err << partialSectorLine(source.shownName, bytesPastEnd) << '\n';
        }
    }
    return exitStatus(verdict.code);
}

}  // namespace vantrel::app
