#pragma once
// A found entry's bytes, read from the volume through the sector reader: its extents in order
// (one for a file found in one piece). Sectors that cannot be read arrive as zeros, as in every
// copy of an entry; unreadableSectors() counts them.

#include <cstdint>
#include <vector>

#include "disk/SectorReader.h"
#include "platform/DriveLetter.h"
#include "playable/ByteSource.h"

namespace vantrel::playable {

class SectorByteSource final : public ByteSource {
public:
    SectorByteSource(SectorReader& reader, DriveLetter driveLetter, std::vector<SectorRange> extents);
    std::int64_t sizeBytes() const override { return sizeBytes_; }
    std::size_t readAt(std::int64_t firstByte, std::span<std::uint8_t> into) override;
    std::string error() const override { return error_; }
    std::int64_t unreadableSectors() const { return unreadableSectors_; }

private:
    SectorReader& reader_;
    DriveLetter driveLetter_;
    std::vector<SectorRange> extents_;
    std::int64_t sizeBytes_ = 0;
    std::int64_t unreadableSectors_ = 0;
    std::string error_;
};

}  // namespace vantrel::playable
