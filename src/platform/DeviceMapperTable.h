#pragma once
// A device-mapper device's table: which byte ranges of which devices its own bytes are. Read
// from the kernel on Linux; mapping a range through it is pure arithmetic and is tested
// everywhere.

#include <cstdint>
#include <string>
#include <vector>

namespace vantrel::platform {

// One line of the table, as the kernel reports it: sectors of 512 bytes whatever the
// device's sector size, and the target's parameters with devices as "major:minor".
struct DeviceMapperTarget {
    std::uint64_t firstSector = 0;
    std::uint64_t sectorCount = 0;
    std::string type;        // "linear", "striped", "crypt", ...
    std::string parameters;  // "8:16 2048" for a linear target
};

// A byte range of a device under the mapped one. whole: the target's mapping is not followed
// (any type but linear), so the whole device counts.
struct MemberRange {
    unsigned major = 0;
    unsigned minor = 0;
    std::uint64_t firstByte = 0;
    std::uint64_t lengthBytes = 0;
    bool whole = false;
};

// Where the bytes [firstByte, firstByte + lengthBytes) of the mapped device lie: for a linear
// target, the matching range of its device (shifted by its offset); for any other target
// that the range touches, every device its parameters name, whole. complete is false when a
// linear target's parameters cannot be read, so that the caller counts everything under the
// device instead.
struct MappedRanges {
    std::vector<MemberRange> members;
    bool complete = true;
};
MappedRanges mapThroughTable(const std::vector<DeviceMapperTarget>& table, std::uint64_t firstByte,
                             std::uint64_t lengthBytes);

}  // namespace vantrel::platform
