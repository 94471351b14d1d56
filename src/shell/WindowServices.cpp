#include "shell/WindowServices.h"

#include <QGuiApplication>

#include "window/LinkSettings.h"
#include "shell/MpvPlayer.h"

namespace vantrel::shell {

ShellServices::ShellServices(WindowServices given)
    : given_(std::move(given)), companionImage_(given_.companionImage.value_or(links::kCompanionImage)) {}

ShellServices::~ShellServices() = default;

PreviewPlayer& ShellServices::player() {
    if (given_.player) return *given_.player;
    if (!ownPlayer_) ownPlayer_ = std::make_unique<MpvPlayer>(mpvOutputsFor(QGuiApplication::platformName()));
    return *ownPlayer_;
}

LinkOpener& ShellServices::links() {
    if (given_.links) return *given_.links;
    if (!ownLinks_) ownLinks_ = std::make_unique<DesktopLinkOpener>();
    return *ownLinks_;
}

ProcessTerminator& ShellServices::processes() {
    if (given_.processes) return *given_.processes;
    if (!ownProcesses_) ownProcesses_ = std::make_unique<SystemProcessTerminator>();
    return *ownProcesses_;
}

}  // namespace vantrel::shell
