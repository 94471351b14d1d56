#include "output/SampleExport.h"

#include "disk/Geometry.h"

namespace vantrel {

ByteBuffer takeSample(SectorReader& reader, DriveLetter driveLetter, std::int64_t startSector) {
    return reader.readSectors(driveLetter, startSector, static_cast<std::int64_t>(kSampleBytes) / kSectorBytes);
}

std::string proposedSampleName(const std::string& entryName) { return entryName.substr(0, 8); }

}  // namespace vantrel
