#pragma once
// What the window reaches outside itself besides its dialogs and the session: the player,
// the browser and the process list. Tests put in their own; a member left empty means the
// real one, which ShellServices then makes.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/LinkOpener.h"
#include "window/PreviewPlayer.h"
#include "window/ProcessTerminator.h"
#include "shell/WindowCore.h"

namespace vantrel::shell {

struct WindowServices {
    PreviewPlayer* player = nullptr;         // the window's own libmpv player
    LinkOpener* links = nullptr;             // the desktop's browser
    ProcessTerminator* processes = nullptr;  // the system's processes
    std::optional<std::string> companionImage;  // the build setting
};

// The services one window uses, the real ones made on first use and owned here.
class ShellServices {
public:
    explicit ShellServices(WindowServices given);
    ~ShellServices();
    ShellServices(const ShellServices&) = delete;
    ShellServices& operator=(const ShellServices&) = delete;

    PreviewPlayer& player();
    LinkOpener& links();
    ProcessTerminator& processes();
    const std::string& companionImage() const { return companionImage_; }

private:
    WindowServices given_;
    std::unique_ptr<PreviewPlayer> ownPlayer_;
    std::unique_ptr<LinkOpener> ownLinks_;
    std::unique_ptr<ProcessTerminator> ownProcesses_;
    std::string companionImage_;
};

}  // namespace vantrel::shell
