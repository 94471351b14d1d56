#include "shell/DesktopServices.h"

#include <QApplication>
#include <QByteArray>
#include <QDesktopServices>
#include <QUrl>

namespace vantrel::shell {

// Without a system sound service of its own, the desktop's bell through Qt.
void ringSystemBell() { QApplication::beep(); }

// The desktop's default application for the address, through Qt (xdg-open and the like).
bool openInBrowser(const std::string& encodedAddress) {
    return QDesktopServices::openUrl(QUrl::fromEncoded(QByteArray::fromStdString(encodedAddress)));
}

}  // namespace vantrel::shell
