// The library's exported C functions: the only symbols libvantrel.so makes visible.

#include "shell/ModuleEntry.h"

#include <cstdio>
#include <string>

#include <QApplication>

#include "platform/DeviceTable.h"
#include "window/HostAttach.h"
#include "shell/Application.h"
#include "shell/CloseWhenShown.h"
#include "shell/ModuleSession.h"
#include "shell/ModuleUnload.h"
#include "shell/RunWindow.h"
#include "shell/UserDialogs.h"

#if defined(_WIN32)
#define VANTREL_EXPORT __declspec(dllexport)
#else
#define VANTREL_EXPORT __attribute__((visibility("default")))
#endif

extern "C" VANTREL_EXPORT void zerava(void) {
    using namespace vantrel::shell;
    armModuleUnload();
    if (!ensureApplication()) {
        std::fputs("zerava: the host runs a Qt application without widgets; the window cannot be shown\n", stderr);
        return;
    }
    substituteMissingFonts();
    installChineseTranslations();
    // A host that attached nothing before its first call gets the machine's disks, as the
    // window's drive selector would otherwise be empty.
    static const bool firstCall = [] {
        vantrel::platform::DeviceTable& table = vantrel::platform::DeviceTable::instance();
        if (table.drives().empty()) table.addSystemDisks();
        return true;
    }();
    (void)firstCall;
    // Kept between windows: the file dialogs open where the user went last.
    static QtUserDialogs dialogs;
    runMainWindow(moduleSession(), dialogs, {}, closeWhenShownFromEnvironment());
}

extern "C" VANTREL_EXPORT int vantrel_attach_image(const char* path, char* error, std::size_t errorSize) {
    return vantrel::window::attachImageForHost(path, error, errorSize);
}

extern "C" VANTREL_EXPORT int vantrel_attach_mapped_image(const char* path, const char* mapfilePath, char* error,
                                               std::size_t errorSize) {
    return vantrel::window::attachMappedImageForHost(path, mapfilePath, error, errorSize);
}

extern "C" VANTREL_EXPORT int vantrel_add_system_disks(void) {
    return vantrel::platform::DeviceTable::instance().addSystemDisks();
}
