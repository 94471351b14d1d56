// The layer's device-path parsing: "\\.\X:", "\\.\PhysicalDriveN" and the "X:" / "X:\" roots.
//
// Input: the whole input is the path text.
//
// Checked against an independent reading of the contracts: a volume path is exactly the
// prefix, a letter and ":"; a drive path is the prefix, "PhysicalDrive" in any case and a
// decimal without sign or leading zeros that fits an int; everything else names nothing.
// What is recognised, written back in its canonical form, parses to the same device. A root
// is "X:" or "X:\" and comes back upper case.

#include <climits>
#include <optional>
#include <string>
#include <variant>

#include "FuzzSupport.h"
#include "platform/DevicePath.h"

namespace {

namespace platform = vantrel::platform;

const std::string kPrefix = "\\\\.\\";

std::optional<char> letterOf(char c) {
    if (c >= 'A' && c <= 'Z') return c;
    if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
    return std::nullopt;
}

platform::DevicePath modelParse(const std::string& path) {
    if (path.compare(0, kPrefix.size(), kPrefix) != 0) return std::monostate{};
    const std::string name = path.substr(kPrefix.size());
    if (name.size() == 2 && name[1] == ':' && letterOf(name[0])) return platform::VolumePath{*letterOf(name[0])};

    const std::string word = "PHYSICALDRIVE";
    if (name.size() <= word.size()) return std::monostate{};
    for (std::size_t i = 0; i < word.size(); ++i)
        if (letterOf(name[i]) != word[i]) return std::monostate{};
    const std::string number = name.substr(word.size());
    if (number.size() > 1 && number[0] == '0') return std::monostate{};
    if (number.size() > 10) return std::monostate{};
    long long value = 0;
    for (const char c : number) {
        if (c < '0' || c > '9') return std::monostate{};
        value = value * 10 + (c - '0');
    }
    if (value > INT_MAX) return std::monostate{};
    return platform::PhysicalDrivePath{static_cast<int>(value)};
}

std::optional<char> modelRoot(const std::string& directory) {
    if (directory.size() == 2 && directory[1] == ':') return letterOf(directory[0]);
    if (directory.size() == 3 && directory[1] == ':' && directory[2] == '\\') return letterOf(directory[0]);
    return std::nullopt;
}

std::string canonical(const platform::DevicePath& device) {
    if (const auto* volume = std::get_if<platform::VolumePath>(&device)) return kPrefix + volume->letter + ":";
    if (const auto* drive = std::get_if<platform::PhysicalDrivePath>(&device))
        return kPrefix + "PhysicalDrive" + std::to_string(drive->driveIndex);
    return "";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path(data, data + size);

    const platform::DevicePath parsed = platform::parseDevicePath(path);
    FUZZ_CHECK(parsed == modelParse(path));
    if (const auto* volume = std::get_if<platform::VolumePath>(&parsed)) {
        FUZZ_CHECK(volume->letter >= 'A' && volume->letter <= 'Z');
        FUZZ_CHECK(path.size() == kPrefix.size() + 2);
    }
    if (const auto* drive = std::get_if<platform::PhysicalDrivePath>(&parsed)) FUZZ_CHECK(drive->driveIndex >= 0);
    if (!std::holds_alternative<std::monostate>(parsed)) {
        FUZZ_CHECK(platform::parseDevicePath(canonical(parsed)) == parsed);
        FUZZ_CHECK(canonical(parsed).size() == path.size());
    }

    const std::optional<char> root = platform::parseDriveRoot(path);
    FUZZ_CHECK(root == modelRoot(path));
    if (root) FUZZ_CHECK(platform::parseDriveRoot(std::string(1, *root) + ":") == root);
    return 0;
}
