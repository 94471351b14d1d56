#pragma once
// E01 evidence sets made by ewfacquire at test time, from an image the test made: unattended,
// compressed, split into segments of the smallest size ewfacquire allows (1 MiB), with a case
// number and an evidence number.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vantrel::testing {

bool haveEwfacquire();

struct EvidenceSet {
    std::filesystem::path firstSegment;         // <folder>/<base>.E01
    std::vector<std::filesystem::path> segments;  // in order, the first included
};

inline constexpr const char* kEvidenceCaseNumber = "2027-001";
inline constexpr const char* kEvidenceNumber = "EV-7";

// Acquires image into folder/base.E01, .E02, ...; the reason when ewfacquire fails.
std::optional<std::string> acquireEvidence(const std::filesystem::path& image, const std::filesystem::path& folder,
                                           const std::string& base, EvidenceSet& made);

}  // namespace vantrel::testing
