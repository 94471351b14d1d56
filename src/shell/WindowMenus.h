#pragma once
// The menu bar's items: the Recover menu (also the file tree's context menu, popped up by
// the right button's press alone), the Tools menu's links and the About item.

#include "shell/WindowControls.h"

namespace vantrel::shell {

class MainWindow;

// Fills the window's menus, each item calling its handler, and binds the file tree's right
// button to the Recover menu.
void fillWindowMenus(MainWindow& window, const WindowControls& controls);

}  // namespace vantrel::shell
