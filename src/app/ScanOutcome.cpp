#include "app/ScanOutcome.h"

#include <nlohmann/json.hpp>

#include <iomanip>
#include <sstream>

#include "platform/DeviceTable.h"

namespace vantrel::app {
namespace {

std::vector<std::string> mediaProblems(DriveLetter letter) {
    const platform::DeviceTable& table = platform::DeviceTable::instance();
    const platform::Volume* volume = table.volumeFor(letter.value());
    const platform::Drive* drive = volume != nullptr ? table.driveAt(volume->driveIndex) : nullptr;
    if (drive == nullptr || !drive->media) return {};
    return drive->media->problems();
}

std::string sectorsText(std::int64_t count) { return std::to_string(count) + (count == 1 ? " sector" : " sectors"); }

}  // namespace

ScanVerdict judgeScan(const ResolvedSource& source, const ScanState& state, const ScanSummary& summary) {
    ScanVerdict verdict;
    const ScanTotals& totals = summary.result.totals;
    if (!totals.volumeOpened) {
        verdict.code = ExitCode::sourceUnreadable;
        if (totals.chunksRead == 0) {
            verdict.listUsable = false;
            verdict.messages.push_back(source.shownName + " (" + source.backingPath +
                                       ") could not be opened for reading");
            return verdict;
        }
        verdict.messages.push_back(source.shownName + " could not be opened any more at sector " +
                                   std::to_string(summary.result.sectorsScanned) + " of " +
                                   std::to_string(state.totalSectors) +
                                   "; only what was found before is listed");
    }
    if (totals.unreadableSectors > 0) {
        if (verdict.code == ExitCode::done) verdict.code = ExitCode::doneWithFailures;
        verdict.messages.push_back(sectorsText(totals.unreadableSectors) + " of " + source.shownName +
                                   " could not be read (the first is sector " +
                                   std::to_string(totals.firstUnreadableSector) +
                                   "); they were scanned as zeros, so files there may be missed");
    }
    // Why the source gave no bytes for some sectors, where it can tell: an evidence file's
    // missing segment or failing chunks.
    for (const std::string& problem : mediaProblems(source.letter)) {
        if (verdict.code == ExitCode::done) verdict.code = ExitCode::doneWithFailures;
        verdict.messages.push_back(problem);
    }
    // Sectors 0 to 2 belong to the boot area and are never listed; a header there (an AVI file
    // itself scanned as a volume) is told rather than skipped without a word.
    for (const std::int64_t sector : totals.bootAreaHeaderSectors)
        verdict.messages.push_back("an AVI header at sector " + std::to_string(sector) +
                                   " lies in the boot area and is not listed");
    if (summary.interrupted) {
        if (verdict.code == ExitCode::done) verdict.code = ExitCode::doneWithFailures;
        verdict.messages.push_back("interrupted after " + std::to_string(summary.result.sectorsScanned) + " of " +
                                   sectorsText(state.totalSectors) + "; only what was found before is listed");
    }
    return verdict;
}

std::string bytesReadLine(const std::string& shownName, std::int64_t readBytes, std::int64_t volumeBytes) {
    std::ostringstream line;
    line << "read " << readBytes << " bytes from " << shownName << " of " << volumeBytes << " bytes: " << std::fixed
         << std::setprecision(4)
         << (volumeBytes > 0 ? static_cast<double>(readBytes) / static_cast<double>(volumeBytes) : 0.0)
         << " bytes read per byte";
    return line.str();
}

std::string geometryLine(const ClusterGeometry& geometry) {
    std::ostringstream line;
    line << "cluster geometry: ";
    if (geometry.known())
        line << "clusters of " << geometry.clusterBytes() << " bytes on sectors " << geometry.gridOffsetSectors
             << " + " << geometry.clusterSectors << "k (" << geometrySourceName(geometry.source) << "): ";
    else
        line << "none: ";
    line << geometry.reason;
    return line.str();
}

std::int64_t bytesPastVolumeEnd(const RecoverySession& session) {
    const DriveLetter letter = session.driveLetter();
    if (letter.empty()) return 0;
    const platform::Volume* volume = platform::DeviceTable::instance().volumeFor(letter.value());
    if (volume == nullptr) return 0;
    const std::int64_t countedBytes = session.scanState().totalSectors * kSectorBytes;
    const auto lengthBytes = static_cast<std::int64_t>(volume->lengthBytes);
    return countedBytes > lengthBytes && countedBytes - lengthBytes < kSectorBytes ? countedBytes - lengthBytes : 0;
}

std::string partialSectorLine(const std::string& shownName, std::int64_t bytesPastEnd) {
    if (bytesPastEnd <= 0) return {};
    return "the last sector of " + shownName + " is partial: " + std::to_string(bytesPastEnd) + " of its " +
           std::to_string(kSectorBytes) + " bytes lie past the end and read as zeros";
}

std::string bootAreaLine(const std::vector<std::int64_t>& headerSectors) {
    std::string line = "AVI headers in the boot area (sectors 0 to 2), not listed: " +
                       std::to_string(headerSectors.size());
    for (std::size_t i = 0; i < headerSectors.size(); ++i)
        line += (i == 0 ? " (sector " : ", ") + std::to_string(headerSectors[i]);
    if (!headerSectors.empty()) line += ")";
    return line;
}


std::string reassemblyLine(const ReassemblyReport& report) {
    std::ostringstream line;
    line << "reassembly: ";
    const auto judged = [&] {
        if (report.filesJudgedByTheirEnd > 0)
            line << "; " << report.filesJudgedByTheirEnd << " files in one piece judged again by their index or end";
    };
    if (!report.ran) {
        line << "not run: " << report.why;
        judged();
        return line.str();
    }
    line << report.filesRebuilt << " of " << report.filesTried << " damaged or unfinished files rebuilt from "
         << report.filesRebuilt + report.fragmentsJoined << " fragments; " << report.candidatesTried
         << " clusters tried, " << report.bytesRead << " bytes read; cluster index " << report.indexMemoryBytes
         << " bytes";
    judged();
    return line.str();
}

std::string statsJson(std::int64_t readBytes, std::int64_t volumeBytes, const ClusterGeometry& geometry,
                      const ReassemblyReport& reassembly, std::int64_t bytesPastEnd,
                      const std::vector<std::int64_t>& bootAreaHeaders) {
    nlohmann::ordered_json stats;
    stats["bytes_read"] = readBytes;
    stats["volume_bytes"] = volumeBytes;
    stats["bytes_past_end"] = bytesPastEnd;
    stats["boot_area_headers"] = bootAreaHeaders;
    nlohmann::ordered_json& grid = stats["cluster_geometry"];
    grid["source"] = geometrySourceName(geometry.source);
    grid["cluster_bytes"] = geometry.known() ? nlohmann::ordered_json(geometry.clusterBytes()) : nullptr;
    grid["grid_offset_sector"] = geometry.known() ? nlohmann::ordered_json(geometry.gridOffsetSectors) : nullptr;
    grid["file_system"] = geometry.fileSystem.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(geometry.fileSystem);
    grid["file_starts"] = geometry.fileStarts;
    grid["starts_off_grid"] = geometry.startsOffGrid;
    grid["reason"] = geometry.reason;
    nlohmann::ordered_json& rebuilt = stats["reassembly"];
    rebuilt["ran"] = reassembly.ran;
    rebuilt["why"] = reassembly.ran ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(reassembly.why);
    rebuilt["files_tried"] = reassembly.filesTried;
    rebuilt["files_rebuilt"] = reassembly.filesRebuilt;
    rebuilt["fragments_joined"] = reassembly.fragmentsJoined;
    rebuilt["candidates_tried"] = reassembly.candidatesTried;
    rebuilt["bytes_read"] = reassembly.bytesRead;
    rebuilt["index_memory_bytes"] = reassembly.indexMemoryBytes;
    rebuilt["files_judged_by_their_end"] = reassembly.filesJudgedByTheirEnd;
    return stats.dump();
}

std::string scanEndLine(const std::string& shownName, std::int32_t count) {
    const bool endsInColon = !shownName.empty() && shownName.back() == ':';
    return "scanned " + shownName + (endsInColon ? " " : ": ") + describeFound(count);
}

std::string describeFound(std::int32_t count) {
    if (count == 0) return "no AVI files found";
    return std::to_string(count) + (count == 1 ? " AVI file found" : " AVI files found");
}

}  // namespace vantrel::app
