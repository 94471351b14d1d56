#pragma once
// The menu bar: the Recover menu (also the file tree's context menu), the Tools menu's eleven
// links in groups of eight, one and two, and the About menu; and the keyboard shortcuts of
// the Recover menu as an accelerator table.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstddef>
#include <optional>

namespace vantrel::winshell {

struct WindowMenus {
    HMENU menuBar = nullptr;
    HMENU recoverMenu = nullptr;  // a submenu of the bar; TrackPopupMenu pops it up on its own too
    HMENU toolsMenu = nullptr;
    HMENU aboutMenu = nullptr;
    HACCEL shortcuts = nullptr;  // Ctrl+A, Ctrl+Z, Ctrl+F4
};

WindowMenus createWindowMenus();
// The accelerator table; the menus go with the window they are set on.
void destroyShortcuts(WindowMenus& menus);

// The Tools link (0 to 10) a command id stands for; nothing when it is none of them.
std::optional<std::size_t> toolLinkIndex(int commandId);

}  // namespace vantrel::winshell
