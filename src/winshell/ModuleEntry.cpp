// vantrel.dll's exported C functions, the only symbols it exports (exports.def): the same
// entry points as the Linux library, so the host loads either the same way.

#include "shell/ModuleEntry.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <commctrl.h>

#include "platform/DeviceTable.h"
#include "session/RecoverySession.h"
#include "window/HostAttach.h"
#include "winshell/CloseWhenShown.h"
#include "winshell/NativeDialogs.h"
#include "winshell/NativeWindow.h"

namespace {

HMODULE thisModule() {
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&thisModule), &module);
    return module;
}

// The module's state: made by the first call of zerava, kept between windows, released when
// the library is unloaded (function-local statics of a DLL end at its detach).
vantrel::RecoverySession& moduleSession() {
    static vantrel::RecoverySession session;
    return session;
}

vantrel::winshell::NativeDialogs& moduleDialogs() {
    // Kept between windows: the file dialogs open where the user went last.
    static vantrel::winshell::NativeDialogs dialogs;
    return dialogs;
}

// The common controls of version 6 (the link control, the system's look) come from the
// manifest in the library's resources, activated around the window's life: the host's own
// manifest, if any, is not ours to rely on.
class CommonControlsContext {
public:
    CommonControlsContext() {
        ACTCTXW context{};
        context.cbSize = sizeof context;
        context.dwFlags = ACTCTX_FLAG_HMODULE_VALID | ACTCTX_FLAG_RESOURCE_NAME_VALID;
        context.hModule = thisModule();
        context.lpResourceName = MAKEINTRESOURCEW(2);
        handle_ = CreateActCtxW(&context);
        if (handle_ != INVALID_HANDLE_VALUE && !ActivateActCtx(handle_, &cookie_)) {
            ReleaseActCtx(handle_);
            handle_ = INVALID_HANDLE_VALUE;
        }
    }
    ~CommonControlsContext() {
        if (handle_ == INVALID_HANDLE_VALUE) return;
        DeactivateActCtx(0, cookie_);
        ReleaseActCtx(handle_);
    }
    CommonControlsContext(const CommonControlsContext&) = delete;
    CommonControlsContext& operator=(const CommonControlsContext&) = delete;

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
    ULONG_PTR cookie_ = 0;
};

bool closeWhenShownRequested() {
    const char* value = std::getenv(vantrel::winshell::kCloseWhenShownVariable);
    return value != nullptr && *value != '\0';
}

}  // namespace

extern "C" __declspec(dllexport) void zerava(void) {
    using namespace vantrel::winshell;
    const CommonControlsContext commonControls;
    static const bool classesReady = [] {
        INITCOMMONCONTROLSEX controls{};
        controls.dwSize = sizeof controls;
        controls.dwICC = ICC_WIN95_CLASSES | ICC_LINK_CLASS | ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS |
                         ICC_TREEVIEW_CLASSES | ICC_BAR_CLASSES;
        InitCommonControlsEx(&controls);
        // A host that attached nothing before its first call gets the machine's disks, as the
        // drive selector would otherwise be empty.
        vantrel::platform::DeviceTable& table = vantrel::platform::DeviceTable::instance();
        if (table.drives().empty()) table.addSystemDisks();
        return NativeWindow::registerClasses(thisModule());
    }();
    if (!classesReady) {
        std::fputs("zerava: the window classes cannot be registered; the window cannot be shown\n", stderr);
        return;
    }
    NativeWindowOptions options;
    options.closeWhenShown = closeWhenShownRequested();
    NativeWindow window(moduleSession(), moduleDialogs(), options);
    window.run();
}

extern "C" __declspec(dllexport) int vantrel_attach_image(const char* path, char* error, std::size_t errorSize) {
    return vantrel::window::attachImageForHost(path, error, errorSize);
}

extern "C" __declspec(dllexport) int vantrel_attach_mapped_image(const char* path, const char* mapfilePath, char* error,
                                               std::size_t errorSize) {
    return vantrel::window::attachMappedImageForHost(path, mapfilePath, error, errorSize);
}

extern "C" __declspec(dllexport) int vantrel_add_system_disks(void) {
    return vantrel::platform::DeviceTable::instance().addSystemDisks();
}
