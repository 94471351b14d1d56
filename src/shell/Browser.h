#pragma once
// Opens an address (a web page, or a local file as a file: URL) in the user's default
// browser. The address is given fully encoded, as QUrl::toEncoded gives it. Returns whether
// the system took the request; what the browser then does is not known here.

#include <string>

namespace vantrel::shell {

bool openInBrowser(const std::string& encodedAddress);

}  // namespace vantrel::shell
