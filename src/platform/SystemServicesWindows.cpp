#include "platform/SystemServices.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <io.h>

#include <algorithm>
#include <cstdio>
#include <thread>
#include <string>

namespace vantrel::platform {

// Raw volume access needs an elevated process: the token says whether this one is.
bool runningAsAdministrator() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    const bool elevated = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) &&
                          elevation.TokenIsElevated != 0;
    CloseHandle(token);
    return elevated;
}

// GetTempPathW: TMP, else TEMP, else USERPROFILE, else the Windows folder; ends with a
// backslash, which is taken off so that the folder joins like any other path.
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

bool standardErrorIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

std::int64_t raiseOpenFileLimit() { return 0; }

unsigned processorsToRunOn() { return std::max(1U, std::thread::hardware_concurrency()); }

void leaveEndingSignalsToOtherThreads() {}

}  // namespace vantrel::platform
