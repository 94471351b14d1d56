#pragma once
// Opens a web address (or a local file's URL) in the default browser; false when nothing
// could open it. Behind an interface so that tests see which address a menu item opens.

#include <QUrl>

#include "shell/DesktopServices.h"

namespace vantrel::shell {

class LinkOpener {
public:
    virtual ~LinkOpener() = default;
    virtual bool openLink(const QUrl& address) = 0;
};

class DesktopLinkOpener final : public LinkOpener {
public:
    bool openLink(const QUrl& address) override { return openInBrowser(address.toEncoded().toStdString()); }
};

}  // namespace vantrel::shell
