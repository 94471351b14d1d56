#pragma once
// Recognising the raw device paths of the Windows device namespace. Pure text parsing: no
// device is looked up or opened here.

#include <optional>
#include <string_view>
#include <variant>

namespace vantrel::platform {

// "\\.\X:": a volume by its letter, stored upper case.
struct VolumePath {
    char letter = 0;
    friend bool operator==(const VolumePath&, const VolumePath&) = default;
};

// "\\.\PhysicalDriveN": a whole drive by its index N (0 or more).
struct PhysicalDrivePath {
    int driveIndex = 0;
    friend bool operator==(const PhysicalDrivePath&, const PhysicalDrivePath&) = default;
};

// std::monostate: the text names no device.
using DevicePath = std::variant<std::monostate, VolumePath, PhysicalDrivePath>;

// "\\.\" followed by either a letter A-Z (either case) and ":", nothing after it; or
// "PhysicalDrive" (any case, as Windows object names are) and a decimal number without sign
// or leading zeros that fits an int. Everything else, "\\.\PhysicalDrive-1" included, names
// no device.
DevicePath parseDevicePath(std::string_view path);

// The letter of a volume's root as GetDiskFreeSpaceExA takes it: "D:" or "D:\", either
// case; the letter comes back upper case. nullopt for anything else.
std::optional<char> parseDriveRoot(std::string_view directory);

}  // namespace vantrel::platform
