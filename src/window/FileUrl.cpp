#include "window/FileUrl.h"

namespace vantrel::window {
namespace {

bool keptAsIs(unsigned char byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
           byte == '-' || byte == '.' || byte == '_' || byte == '~' || byte == '/' || byte == ':';
}

}  // namespace

std::string fileUrl(const std::filesystem::path& file) {
    std::error_code ignored;
    std::filesystem::path absolute = std::filesystem::absolute(file, ignored);
    if (absolute.empty()) absolute = file;
    const std::u8string utf8 = absolute.generic_u8string();
    std::string url = "file://";
    // A Windows path starts with its drive letter: the URL's path still starts with a slash.
    if (utf8.empty() || utf8.front() != u8'/') url += '/';
    static constexpr char kHexDigits[] = "0123456789ABCDEF";
    for (const char8_t unit : utf8) {
        const auto byte = static_cast<unsigned char>(unit);
        if (keptAsIs(byte)) {
            url += static_cast<char>(byte);
        } else {
            url += '%';
            url += kHexDigits[byte >> 4];
            url += kHexDigits[byte & 0x0F];
        }
    }
    return url;
}

}  // namespace vantrel::window
