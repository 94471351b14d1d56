#include <algorithm>
#include <array>

#include "platform/EvidenceFile.h"

namespace vantrel::platform {

EvidenceKind evidenceKindOf(std::span<const std::uint8_t> firstBytes) {
    const auto startsWith = [&](std::array<std::uint8_t, 8> signature) {
        return firstBytes.size() >= signature.size() && std::equal(signature.begin(), signature.end(), firstBytes.begin());
    };
    if (startsWith({'E', 'V', 'F', 0x09, 0x0D, 0x0A, 0xFF, 0x00}) || startsWith({'E', 'V', 'F', '2', 0x0D, 0x0A, 0x81, 0x00}))
        return EvidenceKind::media;
    if (startsWith({'L', 'V', 'F', 0x09, 0x0D, 0x0A, 0xFF, 0x00}) || startsWith({'L', 'E', 'F', '2', 0x0D, 0x0A, 0x81, 0x00}))
        return EvidenceKind::logical;
    return EvidenceKind::none;
}

}  // namespace vantrel::platform
