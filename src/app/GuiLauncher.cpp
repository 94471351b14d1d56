#include "app/GuiLauncher.h"

#include <iostream>

#include "app/ExitCode.h"
#include "app/WindowModule.h"

namespace vantrel::app {

std::optional<WindowModule> loadWindowModule() {
    const std::optional<EntryPointLookup> entryPoint = loadWindowLibrary();
    if (!entryPoint) return std::nullopt;
    WindowModule entryPoints;
    entryPoints.zerava = reinterpret_cast<module::ZeravaFunction>((*entryPoint)(module::kZeravaSymbol));
    entryPoints.attachImage = reinterpret_cast<module::AttachImageFunction>((*entryPoint)(module::kAttachImageSymbol));
    entryPoints.attachMappedImage =
        reinterpret_cast<module::AttachMappedImageFunction>((*entryPoint)(module::kAttachMappedImageSymbol));
    entryPoints.addSystemDisks =
        reinterpret_cast<module::AddSystemDisksFunction>((*entryPoint)(module::kAddSystemDisksSymbol));
    if (!entryPoints.zerava || !entryPoints.attachImage || !entryPoints.attachMappedImage || !entryPoints.addSystemDisks)
        return std::nullopt;
    return entryPoints;
}

int runGui(const std::vector<std::string>& images, const std::vector<std::string>& mapfiles, bool withSystemDisks) {
    if (!windowDisplayAvailable()) return exitStatus(ExitCode::usage);
    // The library lists the machine's disks when it is given no drive at all, so a window
    // without them needs at least one image.
    if (!withSystemDisks && images.empty()) {
        std::cerr << "vantrel gui: --no-system leaves no drive to show; name an image file or block device\n";
        return exitStatus(ExitCode::usage);
    }
    const std::optional<WindowModule> module = loadWindowModule();
    if (!module) return exitStatus(ExitCode::usage);

    if (withSystemDisks) module->addSystemDisks();
    for (std::size_t i = 0; i < images.size(); ++i) {
        const std::string& image = images[i];
        const std::string mapfile = i < mapfiles.size() ? mapfiles[i] : std::string();
        char error[1024] = "";
        const int attached = mapfile.empty() ? module->attachImage(image.c_str(), error, sizeof error)
                                             : module->attachMappedImage(image.c_str(), mapfile.c_str(), error, sizeof error);
        if (attached != 0) {
            std::cerr << "vantrel gui: " << error << "\n";
            return exitStatus(ExitCode::sourceUnreadable);
        }
    }
    module->zerava();
    // The library stays loaded until the process ends; its unload then releases the module
    // state and the Qt it started.
    return exitStatus(ExitCode::done);
}

}  // namespace vantrel::app
