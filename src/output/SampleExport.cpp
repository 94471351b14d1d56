#include "output/SampleExport.h"

#include "disk/Geometry.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace vantrel {

ByteBuffer takeSample(SectorReader& reader, DriveLetter driveLetter, std::int64_t startSector) {
    return reader.readSectors(driveLetter, startSector, static_cast<std::int64_t>(kSampleBytes) / kSectorBytes);
}

ByteBuffer takeSample(SectorReader& reader, DriveLetter driveLetter, std::span<const SectorRange> extents) {
    if (extents.size() <= 1) return takeSample(reader, driveLetter, extents.empty() ? 0 : extents.front().firstSector);
    constexpr std::int64_t kSampleSectors = static_cast<std::int64_t>(kSampleBytes) / kSectorBytes;
    std::vector<std::uint8_t> sample;
    sample.reserve(kSampleBytes);
    std::int64_t sectorsLeft = kSampleSectors;
    for (std::size_t i = 0; i < extents.size() && sectorsLeft > 0; ++i) {
        const bool last = i + 1 == extents.size();
        const std::int64_t sectors = last ? sectorsLeft : std::min(sectorsLeft, extents[i].sectorCount);
        const ByteBuffer part = reader.readSectors(driveLetter, extents[i].firstSector, sectors);
        if (part.size() == 0) return {};
        sample.insert(sample.end(), part.data(), part.data() + part.size());
        sectorsLeft -= sectors;
    }
    return ByteBuffer(std::move(sample));
}

std::string proposedSampleName(const std::string& entryName) { return entryName.substr(0, 8); }

}  // namespace vantrel
