// The partial files being written, removed when the console is closed, the user logs off,
// the system shuts down or Ctrl-C or Ctrl-Break reaches a process where no command watches
// them. Windows runs console handlers on a thread of their own, last installed first: a
// command's own Ctrl-C handler (InterruptWatchWindows.cpp) answers before this one.

#include "output/PartialFileRegistry.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <atomic>
#include <cstring>

namespace vantrel {
namespace {

constexpr DWORD kMostPathCharacters = 32768;

std::atomic<bool> handlerInstalled{false};

BOOL WINAPI onConsoleEnd(DWORD /*event*/) {
    removePartialFilesNow();
    // Not handled: the system goes on to end the process as it would have.
    return FALSE;
}

// The path of a file in a held folder: the folder's final path, a backslash and the name
// (UTF-8). Built in a buffer of its own: the handler thread must not wait on the heap's
// lock, which a thread ended by the console may hold.
wchar_t pathBuffer[kMostPathCharacters];

}  // namespace

void removeRememberedFile(std::intptr_t folderHandle, const char* name) {
    const DWORD folderLength =
        GetFinalPathNameByHandleW(reinterpret_cast<HANDLE>(folderHandle), pathBuffer, kMostPathCharacters - 1, 0);
    if (folderLength == 0 || folderLength >= kMostPathCharacters - 2) return;
    DWORD at = folderLength;
    if (pathBuffer[at - 1] != L'\\') pathBuffer[at++] = L'\\';
    const int nameBytes = static_cast<int>(std::strlen(name));
    const int characters = MultiByteToWideChar(CP_UTF8, 0, name, nameBytes, pathBuffer + at,
                                               static_cast<int>(kMostPathCharacters - at - 1));
    if (characters <= 0) return;
    pathBuffer[at + static_cast<DWORD>(characters)] = L'\0';
    DeleteFileW(pathBuffer);
}

void removePartialFilesOnFatalSignals() {
    if (handlerInstalled.exchange(true)) return;
    SetConsoleCtrlHandler(onConsoleEnd, TRUE);
}

}  // namespace vantrel
