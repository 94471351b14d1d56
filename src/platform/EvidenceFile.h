#pragma once
// E01 evidence files (the Expert Witness format): a disk's media stored in compressed chunks,
// each with a checksum, over a set of segment files (case.E01, case.E02, ...), with the case
// facts the examiner typed when acquiring it. Read through libewf where the build found it
// (EvidenceFileLibewf.cpp); elsewhere (the Windows build: Debian has no libewf for MinGW) an
// evidence file is refused with a message saying so (EvidenceFileUnsupported.cpp), never read
// as if its container bytes were the media.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "platform/ImageSource.h"

namespace vantrel::platform {

struct EvidenceFile {
    std::shared_ptr<ImageSource> media;
    std::string caseNumber;      // empty when the file names none
    std::string evidenceNumber;  // empty when the file names none
    // Sectors that the acquisition itself could not read, as the file records them.
    struct SectorRun {
        std::uint64_t firstSector = 0;
        std::uint64_t sectorCount = 0;
    };
    std::vector<SectorRun> acquiryErrors;
};

// Whether the first bytes are those of an EWF segment file: "EVF" (E01), "EVF2" (Ex01),
// "LVF"/"LEF2" (the logical kinds, L01/Lx01, which hold files rather than a disk). Needs 8 bytes.
enum class EvidenceKind { none, media, logical };
EvidenceKind evidenceKindOf(std::span<const std::uint8_t> firstBytes);

// Opens the whole segment set that path (its first file, or any of its files) belongs to.
// An error names the path and says why.
std::variant<EvidenceFile, std::string> openEvidenceFile(const std::string& path);

}  // namespace vantrel::platform
