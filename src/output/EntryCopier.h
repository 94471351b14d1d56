#pragma once
// Copies one found file's sectors from the volume into an output file: whole chunks of
// 100,000 sectors, then the part-chunk that is left. Used by the save, the preview and the
// command line alike, so every copy of an entry holds the same bytes.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/DriveLetter.h"

#include "disk/SectorReader.h"
#include "output/FileSink.h"

namespace vantrel {

enum class CopyOutcome { copied, cannotOpenVolume, writeFailed, cancelled };

struct CopyResult {
    CopyOutcome outcome = CopyOutcome::copied;
    std::string error;                    // the system's reason for writeFailed
    std::int64_t bytesWritten = 0;
    std::int64_t unreadableSectors = 0;   // written as zeros
    std::int64_t firstUnreadableSector = -1;
    // By copyEntryToFile: where the file went (another name than the one asked for when that
    // was taken), and whether a partial file was created and then removed on failure.
    std::filesystem::path savedPath;
    bool partialRemoved = false;
    bool ok() const { return outcome == CopyOutcome::copied; }
};

// Writes sectorCount * 512 bytes starting at startSector of the volume into sink. Sectors
// past the volume's end or unreadable arrive as zeros. cancelled, when given, is asked
// between chunks. The sink is left open; the caller closes or discards it.
CopyResult copyEntrySectors(SectorReader& reader, DriveLetter driveLetter, std::int64_t startSector,
                            std::int64_t sectorCount, FileSink& sink,
                            const std::function<bool()>& cancelled = {});

// The same for a file in fragments: each extent's sectors in turn, in the order given, so a
// reassembled file is written as the original file.
CopyResult copyEntryExtents(SectorReader& reader, DriveLetter driveLetter, std::span<const SectorRange> extents,
                            FileSink& sink, const std::function<bool()>& cancelled = {});

// Creates the file, copies the entry into it and closes it. A file that could not be
// written whole, or a cancelled copy, is removed.
CopyResult copyEntryToFile(SectorReader& reader, DriveLetter driveLetter, std::int64_t startSector,
                           std::int64_t sectorCount, const std::filesystem::path& path,
                           const std::function<bool()>& cancelled = {});
CopyResult copyEntryToFile(SectorReader& reader, DriveLetter driveLetter, std::span<const SectorRange> extents,
                           const std::filesystem::path& path, const std::function<bool()>& cancelled = {});
// The same for a file named name in a folder held open.
CopyResult copyEntryToFile(SectorReader& reader, DriveLetter driveLetter, std::span<const SectorRange> extents,
                           const std::shared_ptr<const platform::OpenFolder>& folder, const std::string& name,
                           const std::function<bool()>& cancelled = {});

}  // namespace vantrel
