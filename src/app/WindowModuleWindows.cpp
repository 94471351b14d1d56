// The window on Windows: vantrel.dll is loaded from the program's own folder (never from the
// current folder or the search path, where another vantrel.dll could be planted).

#include "app/WindowModule.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "shell/ModuleEntry.h"

namespace vantrel::app {
namespace {

constexpr const wchar_t* kLibraryFileName = L"vantrel.dll";
constexpr const char* kLibraryShownName = "vantrel.dll";

std::filesystem::path programFolder() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return {};
        if (length < buffer.size()) return std::filesystem::path(std::wstring(buffer.data(), length)).parent_path();
        buffer.resize(buffer.size() * 2);
    }
}

std::string systemMessage(DWORD code) {
    char* text = nullptr;
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, reinterpret_cast<LPSTR>(&text), 0, nullptr);
    std::string message = length > 0 && text != nullptr ? std::string(text, length) : "error " + std::to_string(code);
    if (text != nullptr) LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
        message.pop_back();
    return message;
}

HMODULE loadLibrary() {
    const std::filesystem::path library = programFolder() / kLibraryFileName;
    HMODULE module = LoadLibraryExW(library.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr)
        std::cerr << "vantrel gui: cannot load " << library.string() << ": " << systemMessage(GetLastError()) << "\n";
    return module;
}

void* entryPointOf(HMODULE library, const char* name) {
    const FARPROC symbol = GetProcAddress(library, name);
    if (symbol == nullptr) std::cerr << "vantrel gui: " << kLibraryShownName << " has no entry point " << name << "\n";
    return reinterpret_cast<void*>(symbol);
}

}  // namespace

// A window of its own always has a desktop to go to on Windows.
bool windowDisplayAvailable() { return true; }

std::optional<EntryPointLookup> loadWindowLibrary() {
    HMODULE library = loadLibrary();
    if (library == nullptr) return std::nullopt;
    return [library](const char* name) { return entryPointOf(library, name); };
}

}  // namespace vantrel::app
