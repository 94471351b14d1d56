// The desktop's default application for the address, through Qt (xdg-open and the like).

#include <QByteArray>
#include <QDesktopServices>
#include <QUrl>

#include "shell/Browser.h"

namespace vantrel::shell {

bool openInBrowser(const std::string& encodedAddress) {
    return QDesktopServices::openUrl(QUrl::fromEncoded(QByteArray::fromStdString(encodedAddress)));
}

}  // namespace vantrel::shell
