#pragma once
// What a finished scan means for the user: the messages to show and the exit status. Shared
// by `vantrel scan` and `vantrel recover`, so both tell the same truth about a scan.

#include <cstdint>
#include <string>
#include <vector>

#include "app/ExitCode.h"
#include "app/ScanRun.h"
#include "app/SourceVolume.h"

namespace vantrel::app {

struct ScanVerdict {
    ExitCode code = ExitCode::done;
    bool listUsable = true;             // false: nothing was read, there is no list to show
    std::vector<std::string> messages;  // warnings and errors, without the "vantrel: " prefix
};

// sourceUnreadable when the volume could not be opened (no list) or went away midway (the
// list so far); doneWithFailures for unreadable sectors and for Ctrl-C; done otherwise.
ScanVerdict judgeScan(const ResolvedSource& source, const ScanState& state, const ScanSummary& summary);

// "read 1153433600 bytes from IMG of 1153433600 bytes: 1.0000 bytes read per byte": what a
// scan (or a recovery) cost in reading, beside the volume's size.
std::string bytesReadLine(const std::string& shownName, std::int64_t readBytes, std::int64_t volumeBytes);

// How many bytes of the selected volume's last sector lie past its end (0 to 511): a volume
// whose length is not a whole number of sectors counts its partial last sector as one.
std::int64_t bytesPastVolumeEnd(const RecoverySession& session);
// The --stats line that tells of them; empty when the last sector is whole.
std::string partialSectorLine(const std::string& shownName, std::int64_t bytesPastEnd);

// "cluster geometry: clusters of 32768 bytes on sectors 30 + 64k (boot_sector): the FAT32 boot
// sector gives ...", or "cluster geometry: none: <why>": which grid reassembly used, and why.
std::string geometryLine(const ClusterGeometry& geometry);

// "reassembly: 2 of 3 damaged or unfinished files rebuilt from 5 fragments; 9 clusters tried,
// 1327104 bytes read; cluster index 262144 bytes", or "reassembly: not run: <why>".
std::string reassemblyLine(const ReassemblyReport& report);

// --stats of `scan --json`: one JSON object with the keys bytes_read, volume_bytes, bytes_past_end,
// boot_area_headers (their sectors),
// cluster_geometry (source, cluster_bytes, grid_offset_sector, file_system, file_starts,
// starts_off_grid, reason) and reassembly (ran, why, files_tried, files_rebuilt,
// fragments_joined, candidates_tried, bytes_read, index_memory_bytes, files_judged_by_their_end).
std::string statsJson(std::int64_t readBytes, std::int64_t volumeBytes, const ClusterGeometry& geometry,
                      const ReassemblyReport& reassembly = {}, std::int64_t bytesPastEnd = 0,
                      const std::vector<std::int64_t>& bootAreaHeaders = {});

// The --stats line of the RIFF AVI headers found in sectors 0 to 2, never listed: "AVI headers
// in the boot area (sectors 0 to 2), not listed: 1 (sector 0)".
std::string bootAreaLine(const std::vector<std::int64_t>& headerSectors);

// "no AVI files found", "1 AVI file found", "3 AVI files found".
std::string describeFound(std::int32_t count);

// The line that ends a scan: "scanned card.img: 3 AVI files found", "scanned E: 3 AVI files
// found" (a letter's own colon serves).
std::string scanEndLine(const std::string& shownName, std::int32_t count);

}  // namespace vantrel::app
