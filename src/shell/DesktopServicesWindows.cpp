#include "shell/DesktopServices.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <shellapi.h>

#include <string>

namespace vantrel::shell {

// The default beep, the sound the user has chosen for it.
void ringSystemBell() { MessageBeep(MB_OK); }

// The shell's "open" verb on the address: the default browser for web addresses, the
// associated program for a file: URL.
bool openInBrowser(const std::string& encodedAddress) {
    // An encoded address is ASCII, so it widens character by character.
    const std::wstring address(encodedAddress.begin(), encodedAddress.end());
    const HINSTANCE result = ShellExecuteW(nullptr, L"open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    // ShellExecute reports success as a value above 32.
    return reinterpret_cast<INT_PTR>(result) > 32;
}

}  // namespace vantrel::shell
