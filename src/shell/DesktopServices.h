#pragma once
// What the window asks of the desktop it runs on, one file per platform
// (DesktopServicesPosix.cpp, DesktopServicesWindows.cpp).

#include <string>

namespace vantrel::shell {

// The system's default beep, as a message box question is announced.
void ringSystemBell();

// Opens an address (a web page, or a local file as a file: URL) in the user's default
// browser. The address is given fully encoded, as QUrl::toEncoded gives it. Returns whether
// the system took the request; what the browser then does is not known here.
bool openInBrowser(const std::string& encodedAddress);

}  // namespace vantrel::shell
