// Without a system sound service of its own, the desktop's bell through Qt.

#include <QApplication>

#include "shell/SystemBell.h"

namespace vantrel::shell {

void ringSystemBell() { QApplication::beep(); }

}  // namespace vantrel::shell
