#include "app/GuiLauncher.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "app/ExitCode.h"
#include "shell/ModuleEntry.h"

#ifndef VANTREL_MODULE_FROM_PROGRAM
#error "VANTREL_MODULE_FROM_PROGRAM (the installed library folder, relative to the program's) must be set by the build"
#endif

namespace vantrel::app {
namespace {

bool displayAvailable() {
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(variable);
        if (value && *value) return true;
    }
    return false;
}

std::vector<std::filesystem::path> libraryCandidates() {
    std::vector<std::filesystem::path> candidates;
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        candidates.push_back(executable.parent_path() / module::kLibraryFileName);
        // Installed: the library's own folder under the library directory (the package puts
        // it in /usr/lib/<multiarch>/vantrel for /usr/bin/vantrel).
        candidates.push_back(executable.parent_path() / VANTREL_MODULE_FROM_PROGRAM / module::kLibraryFileName);
        candidates.push_back(executable.parent_path().parent_path() / "lib" / module::kLibraryFileName);
    }
    // Last, by name: LD_LIBRARY_PATH and the system's library folders.
    candidates.emplace_back(module::kLibraryFileName);
    return candidates;
}

void* loadLibrary() {
    std::string firstError;
    for (const std::filesystem::path& candidate : libraryCandidates()) {
        if (candidate.has_parent_path() && !std::filesystem::exists(candidate)) continue;
        if (void* library = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL)) return library;
        if (firstError.empty()) firstError = dlerror();
    }
    std::cerr << "vantrel gui: cannot load " << module::kLibraryFileName << ": "
              << (firstError.empty() ? "not found next to the program nor in the library path" : firstError) << "\n";
    return nullptr;
}

template <typename Function>
Function resolve(void* library, const char* name) {
    void* symbol = dlsym(library, name);
    if (!symbol) std::cerr << "vantrel gui: " << module::kLibraryFileName << " has no entry point " << name << "\n";
    return reinterpret_cast<Function>(symbol);
}

}  // namespace

int runGui(const std::vector<std::string>& images, bool withSystemDisks) {
    if (!displayAvailable()) {
        std::cerr << "vantrel gui: no display to show the window on (DISPLAY and WAYLAND_DISPLAY are unset); "
                     "the drives, scan and recover commands work without one\n";
        return exitStatus(ExitCode::usage);
    }
    // The library lists the machine's disks when it is given no drive at all, so a window
    // without them needs at least one image.
    if (!withSystemDisks && images.empty()) {
        std::cerr << "vantrel gui: --no-system leaves no drive to show; name an image file or block device\n";
        return exitStatus(ExitCode::usage);
    }
    void* library = loadLibrary();
    if (!library) return exitStatus(ExitCode::usage);
    const auto zerava = resolve<module::ZeravaFunction>(library, module::kZeravaSymbol);
    const auto attachImage = resolve<module::AttachImageFunction>(library, module::kAttachImageSymbol);
    const auto addSystemDisks = resolve<module::AddSystemDisksFunction>(library, module::kAddSystemDisksSymbol);
    if (!zerava || !attachImage || !addSystemDisks) return exitStatus(ExitCode::usage);

    if (withSystemDisks) addSystemDisks();
    for (const std::string& image : images) {
        char error[1024] = "";
        if (attachImage(image.c_str(), error, sizeof error) != 0) {
            std::cerr << "vantrel gui: " << error << "\n";
            return exitStatus(ExitCode::sourceUnreadable);
        }
    }
    zerava();
    // The library stays loaded until the process ends; its unload then releases the module
    // state and the Qt it started.
    return exitStatus(ExitCode::done);
}

}  // namespace vantrel::app
