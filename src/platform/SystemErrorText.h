#pragma once
// The system's own words for a Windows error code, in English and without the trailing full
// stop and line break, so that they fit inside Vantrel's messages ("cannot be opened: Access
// is denied"). A code the system has no text for reads "error N". Windows only.

#include <string>

namespace vantrel::platform {

std::string systemErrorText(unsigned long code);

}  // namespace vantrel::platform
