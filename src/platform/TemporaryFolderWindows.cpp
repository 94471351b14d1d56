// GetTempPathW: TMP, else TEMP, else USERPROFILE, else the Windows folder; ends with a
// backslash, which is taken off so that the folder joins like any other path.

#include "platform/TemporaryFolder.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>

namespace vantrel::platform {

std::filesystem::path temporaryFolder() {
    std::wstring buffer(MAX_PATH + 1, L'\0');
    DWORD length = GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (length > buffer.size()) {
        buffer.resize(length);
        length = GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
    }
    if (length == 0 || length > buffer.size()) return {};
    buffer.resize(length);
    while (buffer.size() > 3 && (buffer.back() == L'\\' || buffer.back() == L'/')) buffer.pop_back();
    return std::filesystem::path(buffer);
}

}  // namespace vantrel::platform
