#pragma once
// The first 5 MiB that begin at an entry's start sector, whatever the entry's length: a
// sample to try in a player without saving the whole file. A file found in fragments is read
// from its fragments in order, and past its last one the sectors that follow it.

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/DriveLetter.h"

#include "disk/ByteBuffer.h"
#include "disk/SectorReader.h"

namespace vantrel {

// 5,242,880 bytes (zeros past the volume's end), or empty when the drive cannot be opened.
ByteBuffer takeSample(SectorReader& reader, DriveLetter driveLetter, std::int64_t startSector);
ByteBuffer takeSample(SectorReader& reader, DriveLetter driveLetter, std::span<const SectorRange> extents);

// The name the sample dialog proposes: the entry's eight-digit number.
std::string proposedSampleName(const std::string& entryName);

}  // namespace vantrel
