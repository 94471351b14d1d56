#pragma once
// Keeps the scan state in step with the chosen drive: which letter, scan position back to
// sector 0, and how many 512-byte sectors the volume has (a partial last sector counts). The size comes from the volume's
// own report of its total bytes; when that yields 0, from the partition tables of the
// physical drive that holds it (PartitionTableText.h).

#include <cstdint>
#include <string_view>

#include "platform/DriveLetter.h"

#include "disk/ScanState.h"
#include "disk/SectorReader.h"

namespace vantrel {

enum class SizeSource { none, volumeReport, partitionTables };

class VolumeSizer {
public:
    explicit VolumeSizer(SectorReader& reader) : reader_(reader) {}

    // Sets driveLetter, puts currentSector at 0 and computes totalSectors. Says where the
    // size came from (none: totalSectors is 0).
    SizeSource selectDrive(ScanState& state, DriveLetter driveLetter);

    // Total bytes the volume reports; 0 when the query fails.
    std::int64_t volumeBytes(DriveLetter driveLetter) const;
    // Sector count from the partition tables; 0 when no rule applies.
    std::int64_t partitionSectors(DriveLetter driveLetter);
    // Index N of "\\.\PhysicalDriveN" holding the volume; -1 when the query fails.
    std::int32_t deviceNumber(DriveLetter driveLetter) const;
    // 1-based place of the letter among the letters B to Z on the same physical drive, in
    // alphabetical order; -1 when not found (A, or anything that is not a letter B to Z).
    std::int32_t partitionOrdinal(DriveLetter driveLetter) const;

private:
    SectorReader& reader_;
};

}  // namespace vantrel
