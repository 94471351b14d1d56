#include "platform/DevicePath.h"

#include <climits>

namespace vantrel::platform {

namespace {

constexpr std::string_view kNamespacePrefix = "\\\\.\\";
constexpr std::string_view kPhysicalDrive = "PhysicalDrive";

std::optional<char> upperLetter(char c) {
    if (c >= 'A' && c <= 'Z') return c;
    if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
    return std::nullopt;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto x = upperLetter(a[i]);
        const auto y = upperLetter(b[i]);
        if (x != y || (!x && a[i] != b[i])) return false;
    }
    return true;
}

std::optional<int> decimalIndex(std::string_view digits) {
    if (digits.empty() || (digits.size() > 1 && digits[0] == '0')) return std::nullopt;
    long long value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
        if (value > INT_MAX) return std::nullopt;
    }
    return static_cast<int>(value);
}

}  // namespace

DevicePath parseDevicePath(std::string_view path) {
    if (!path.starts_with(kNamespacePrefix)) return std::monostate{};
    const std::string_view name = path.substr(kNamespacePrefix.size());

    if (name.size() == 2 && name[1] == ':') {
        if (const auto letter = upperLetter(name[0])) return VolumePath{*letter};
        return std::monostate{};
    }
    if (name.size() > kPhysicalDrive.size() &&
        equalsIgnoringCase(name.substr(0, kPhysicalDrive.size()), kPhysicalDrive)) {
        if (const auto index = decimalIndex(name.substr(kPhysicalDrive.size())))
            return PhysicalDrivePath{*index};
    }
    return std::monostate{};
}

std::optional<char> parseDriveRoot(std::string_view directory) {
    if (directory.size() < 2 || directory.size() > 3 || directory[1] != ':') return std::nullopt;
    if (directory.size() == 3 && directory[2] != '\\') return std::nullopt;
    return upperLetter(directory[0]);
}

}  // namespace vantrel::platform
