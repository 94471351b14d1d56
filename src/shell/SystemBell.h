#pragma once
// The system's default beep, as a message box question is announced.

namespace vantrel::shell {

void ringSystemBell();

}  // namespace vantrel::shell
