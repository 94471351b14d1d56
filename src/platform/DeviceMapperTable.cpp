#include "platform/DeviceMapperTable.h"

#include <algorithm>
#include <sstream>

namespace vantrel::platform {
namespace {

constexpr std::uint64_t kSectorBytes = 512;

bool parseDevice(const std::string& token, unsigned& major, unsigned& minor) {
    const std::size_t colon = token.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == token.size()) return false;
    const auto digitsOnly = [](const std::string& text) {
        return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    const std::string majorText = token.substr(0, colon);
    const std::string minorText = token.substr(colon + 1);
    if (!digitsOnly(majorText) || !digitsOnly(minorText) || majorText.size() > 9 || minorText.size() > 9) return false;
    major = static_cast<unsigned>(std::stoul(majorText));
    minor = static_cast<unsigned>(std::stoul(minorText));
    return true;
}

}  // namespace

MappedRanges mapThroughTable(const std::vector<DeviceMapperTarget>& table, std::uint64_t firstByte,
                             std::uint64_t lengthBytes) {
    MappedRanges out;
    if (lengthBytes == 0) return out;
    const std::uint64_t endByte = firstByte + lengthBytes < firstByte ? UINT64_MAX : firstByte + lengthBytes;
    for (const DeviceMapperTarget& target : table) {
        const std::uint64_t targetFirst = target.firstSector * kSectorBytes;
        const std::uint64_t targetEnd = targetFirst + target.sectorCount * kSectorBytes;
        const std::uint64_t overlapFirst = std::max(firstByte, targetFirst);
        const std::uint64_t overlapEnd = std::min(endByte, targetEnd);
        if (overlapFirst >= overlapEnd) continue;

        std::istringstream words(target.parameters);
        if (target.type == "linear") {
            std::string device;
            std::uint64_t offsetSectors = 0;
            MemberRange member;
            if (!(words >> device >> offsetSectors) || !parseDevice(device, member.major, member.minor)) {
                out.complete = false;
                continue;
            }
            member.firstByte = offsetSectors * kSectorBytes + (overlapFirst - targetFirst);
            member.lengthBytes = overlapEnd - overlapFirst;
            out.members.push_back(member);
            continue;
        }
        // Striped, mirrored, encrypted, thin ...: their layouts are not followed; every
        // device they name counts whole, which can only say "on the volume" too often.
        std::string word;
        while (words >> word) {
            MemberRange member;
            if (!parseDevice(word, member.major, member.minor)) continue;
            member.whole = true;
            out.members.push_back(member);
        }
    }
    return out;
}

}  // namespace vantrel::platform
