#include "winshell/NativeMenus.h"

#include <iterator>
#include <string>

#include "window/LinkSettings.h"
#include "window/WindowTexts.h"
#include "winshell/ControlIds.h"
#include "winshell/WideText.h"

namespace vantrel::winshell {
namespace {

void addItem(HMENU menu, int id, const char* caption, const wchar_t* shortcut = nullptr) {
    std::wstring text = widen(caption);
    // The shortcut is shown right-aligned after a tab, as menus show their accelerators.
    if (shortcut) text += std::wstring(L"\t") + shortcut;
    AppendMenuW(menu, MF_STRING, static_cast<UINT_PTR>(id), text.c_str());
}

}  // namespace

WindowMenus createWindowMenus() {
    using namespace window::texts;
    WindowMenus menus;
    menus.menuBar = CreateMenu();
    menus.recoverMenu = CreatePopupMenu();
    menus.toolsMenu = CreatePopupMenu();
    menus.aboutMenu = CreatePopupMenu();

    addItem(menus.recoverMenu, ids::kCheckAll, kCheckAllItem, L"Ctrl+A");
    // Not an inversion: every item ends unchecked.
    addItem(menus.recoverMenu, ids::kUncheckAll, kUncheckAllItem, L"Ctrl+Z");
    AppendMenuW(menus.recoverMenu, MF_SEPARATOR, 0, nullptr);
    addItem(menus.recoverMenu, ids::kSaveFiles, kSaveFilesItem);
    addItem(menus.recoverMenu, ids::kExportSample, kExportSampleItem);
    addItem(menus.recoverMenu, ids::kExit, kExitItem, L"Ctrl+F4");

    static_assert(std::size(window::links::kToolLinks) == 11, "the Tools menu has eleven links");
    int linkIndex = 0;
    bool firstGroup = true;
    for (const int groupSize : window::links::kToolGroupSizes) {
        if (!firstGroup) AppendMenuW(menus.toolsMenu, MF_SEPARATOR, 0, nullptr);
        firstGroup = false;
        for (int i = 0; i < groupSize; ++i, ++linkIndex)
            addItem(menus.toolsMenu, ids::kFirstToolLink + linkIndex, window::links::kToolLinks[linkIndex].caption);
    }
    addItem(menus.aboutMenu, ids::kAboutUs, kAboutUsItem);

    AppendMenuW(menus.menuBar, MF_POPUP, reinterpret_cast<UINT_PTR>(menus.recoverMenu), widen(kRecoverMenu).c_str());
    AppendMenuW(menus.menuBar, MF_POPUP, reinterpret_cast<UINT_PTR>(menus.toolsMenu), widen(kToolsMenu).c_str());
    AppendMenuW(menus.menuBar, MF_POPUP, reinterpret_cast<UINT_PTR>(menus.aboutMenu), widen(kAboutMenu).c_str());

    ACCEL shortcuts[] = {
        {FVIRTKEY | FCONTROL, 'A', static_cast<WORD>(ids::kCheckAll)},
        {FVIRTKEY | FCONTROL, 'Z', static_cast<WORD>(ids::kUncheckAll)},
        {FVIRTKEY | FCONTROL, VK_F4, static_cast<WORD>(ids::kExit)},
    };
    menus.shortcuts = CreateAcceleratorTableW(shortcuts, static_cast<int>(std::size(shortcuts)));
    return menus;
}

void destroyShortcuts(WindowMenus& menus) {
    if (menus.shortcuts) DestroyAcceleratorTable(menus.shortcuts);
    menus.shortcuts = nullptr;
}

std::optional<std::size_t> toolLinkIndex(int commandId) {
    const int index = commandId - ids::kFirstToolLink;
    if (index < 0 || index >= static_cast<int>(std::size(window::links::kToolLinks))) return std::nullopt;
    return static_cast<std::size_t>(index);
}

}  // namespace vantrel::winshell
