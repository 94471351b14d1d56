#pragma once
// The main of a window test program: one QApplication for the whole program, on the Qt platform
// given, with a temporary-files folder of its own (named from folderPrefix), since the preview
// writes its copy there and parallel test processes must not share one. The folder goes at
// exit, also when the exit command ends a test's process from inside a window.

namespace vantrel::testing {

struct WindowTestProgram {
    const char* qtPlatform;       // "offscreen", or "xcb" on a virtual display
    const char* folderPrefix;     // of the temporary-files folder, in the system's one
    bool chineseTranslations;     // Qt's own buttons and dialogs in Chinese
};

int runWindowTests(int argc, char** argv, const WindowTestProgram& program);

}  // namespace vantrel::testing
