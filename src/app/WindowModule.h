#pragma once
// The window library as the host reaches it: loaded at run time, so the program builds and
// runs its commands without Qt. How it is found and loaded is the platform's
// (WindowModulePosix.cpp, WindowModuleWindows.cpp); what is done with it is GuiLauncher.cpp's.

#include <functional>
#include <optional>

#include "shell/ModuleEntry.h"

namespace vantrel::app {

struct WindowModule {
    module::ZeravaFunction zerava = nullptr;
    module::AttachImageFunction attachImage = nullptr;
    module::AttachMappedImageFunction attachMappedImage = nullptr;
    module::AddSystemDisksFunction addSystemDisks = nullptr;
};

// Whether there is a screen to show the window on; when not, says why on stderr.
bool windowDisplayAvailable();

// Finds an entry point of the loaded library by name; null, said on stderr, when it lacks it.
using EntryPointLookup = std::function<void*(const char* name)>;

// The platform's part: loads the library. Nothing when it cannot be loaded; the reason is on
// stderr. The library stays loaded until the process ends.
std::optional<EntryPointLookup> loadWindowLibrary();

// Loads the library and resolves its three entry points. Nothing when it cannot be loaded or
// lacks one of them; the reason is on stderr.
std::optional<WindowModule> loadWindowModule();

}  // namespace vantrel::app
