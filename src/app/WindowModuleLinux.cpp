/*
 * Finds and opens the shared library that holds the window, and checks beforehand whether a
 * display is there for it. loadWindowLibrary tries candidate paths in order of preference and
 * returns a lookup that resolves entry points by name in the first one that opens. Failures are
 * told on standard error and passed back as false, null or an empty optional.
 */
#include "app/WindowModule.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "shell/ModuleEntry.h"

#ifndef VANTREL_MODULE_FROM_PROGRAM
#error "VANTREL_MODULE_FROM_PROGRAM (the installed library folder, relative to the program's) must be set by the build"
#endif

namespace vantrel::app {
namespace {

std::vector<std::filesystem::path> libraryCandidates() {
    std::vector<std::filesystem::path> candidates;
    std::error_code error;
    // The link gives the program's real path even when it was started through a symlink; if it
    // can't be read, only the search by name remains.
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        candidates.push_back(executable.parent_path() / module::kLibraryFileName);
        // Installed: the library's own folder under the library directory (the package puts
        // it in /usr/lib/<multiarch>/vantrel for /usr/bin/vantrel).
        candidates.push_back(executable.parent_path() / VANTREL_MODULE_FROM_PROGRAM / module::kLibraryFileName);
        // For a program at /opt/x/bin/prog this looks in /opt/x/lib.
        candidates.push_back(executable.parent_path().parent_path() / "lib" / module::kLibraryFileName);
    }
    // Last, by name: LD_LIBRARY_PATH and the system's library folders.
    candidates.emplace_back(module::kLibraryFileName);
    return candidates;
}

void* loadLibrary() {
    std::string firstError;
    for (const std::filesystem::path& candidate : libraryCandidates()) {
        // The bare name has no parent path and must reach dlopen, which does its own search.
        if (candidate.has_parent_path() && !std::filesystem::exists(candidate)) continue;
        // RTLD_NOW makes unresolved functions fail here, where the next candidate can still be
        // tried, not at a later call.
        if (void* library = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL)) return library;
        // The first failure is kept because a later candidate's error would hide why a preferred
        // library didn't load.
        if (firstError.empty()) firstError = dlerror();
    }
    std::cerr << "vantrel gui: cannot load " << module::kLibraryFileName << ": "
              << (firstError.empty() ? "not found next to the program nor in the library path" : firstError) << "\n";
    return nullptr;
}

void* entryPointOf(void* library, const char* name) {
    void* symbol = dlsym(library, name);
    if (!symbol) std::cerr << "vantrel gui: " << module::kLibraryFileName << " has no entry point " << name << "\n";
    return symbol;
}

}  // namespace

bool windowDisplayAvailable() {
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(variable);
        // A variable set to an empty string counts as unset.
        if (value && *value) return true;
    }
    std::cerr << "vantrel gui: no display to show the window on (DISPLAY and WAYLAND_DISPLAY are unset); "
                 "the drives, scan and recover commands work without one\n";
    return false;
}

std::optional<EntryPointLookup> loadWindowLibrary() {
    void* library = loadLibrary();
    if (!library) return std::nullopt;
    // The handle is captured by value and not closed here, so the lookup outlives this call.
    return [library](const char* name) { return entryPointOf(library, name); };
}

}  // namespace vantrel::app
