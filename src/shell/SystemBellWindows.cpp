// The default beep, the sound the user has chosen for it.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "shell/SystemBell.h"

namespace vantrel::shell {

void ringSystemBell() { MessageBeep(MB_OK); }

}  // namespace vantrel::shell
