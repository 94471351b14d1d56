/*
 * Makes the names a file passes through without touching the disk; whether a name is taken shows
 * only when it is used.
 */
#include "output/PartialFile.h"

#include <random>

namespace vantrel {

std::string numberedFileName(const std::string& name, int number) {
    const std::size_t dot = name.rfind('.');
    std::string suffix(1, '-');
    suffix += std::to_string(number);
    // A leading dot starts no extension: ".amr" with 2 becomes ".amr-2".
    if (dot == std::string::npos || dot == 0) return name + suffix;
    return name.substr(0, dot) + suffix + name.substr(dot);
}

std::string partialFileName(const std::string& name, const std::string& tag) { return name + "." + tag + ".partial"; }

std::string randomPartialTag() {
    static std::random_device device;
    static std::mt19937_64 generator(device());
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string tag(8, '0');
    // The array's closing zero is left out, so the index stays within 0 to 35.
    for (char& c : tag) c = kDigits[generator() % (sizeof kDigits - 1)];
    return tag;
}

}  // namespace vantrel
