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

namespace vantrel {
namespace {

constexpr int kSlotCount = kPartialFileSlots;
constexpr int kMostPathCharacters = 4096;

// A slot's path is written first and marked in use after, so the handler never reads a path
// being written; a slot is marked free before it is reused.
struct Slot {
    std::atomic<bool> inUse{false};
    wchar_t path[kMostPathCharacters] = {};
};

Slot slots[kSlotCount];
std::atomic<bool> handlerInstalled{false};

BOOL WINAPI onConsoleEnd(DWORD /*event*/) {
    removePartialFilesNow();
    // Not handled: the system goes on to end the process as it would have.
    return FALSE;
}

}  // namespace

int rememberPartialFile(const std::string& path) {
    // The path comes as UTF-8.
    const int characters = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(),
                                               static_cast<int>(path.size()), nullptr, 0);
    if (characters <= 0 || characters >= kMostPathCharacters) return -1;
    for (int i = 0; i < kSlotCount; ++i) {
        Slot& slot = slots[i];
        if (slot.inUse.load()) continue;
        MultiByteToWideChar(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), slot.path, characters);
        slot.path[characters] = L'\0';
        slot.inUse.store(true);
        return i;
    }
    return -1;
}

void forgetPartialFile(int slot) {
    if (slot < 0 || slot >= kSlotCount) return;
    slots[slot].inUse.store(false);
}

void removePartialFilesNow() {
    for (Slot& slot : slots)
        if (slot.inUse.load()) DeleteFileW(slot.path);
}

void removePartialFilesOnFatalSignals() {
    if (handlerInstalled.exchange(true)) return;
    SetConsoleCtrlHandler(onConsoleEnd, TRUE);
}

}  // namespace vantrel
