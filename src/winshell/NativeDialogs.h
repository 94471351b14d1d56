#pragma once
// The system's modal dialogs as the window uses them: message boxes, the folder-browse
// dialog of the folder chooser and the save-file dialog of the sample export. All are the
// system's own, owned by the main window; tests answer them as a user would, by finding the
// dialog window and pressing its buttons.

#include <filesystem>
#include <optional>
#include <string>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace vantrel::winshell {

enum class MessageIcon { information, warning, error, question };

class NativeDialogs {
public:
    // Icon and an OK button (the information form is message-box flags 64).
    void show(HWND owner, MessageIcon icon, const std::string& title, const std::string& text);
    // Question icon with Yes and No (flags 36); true for Yes.
    bool askYesNo(HWND owner, const std::string& title, const std::string& text);
    // The folder-browse dialog with the prompt; opens at the folder chosen last. Nothing when
    // cancelled or when the choice is no file-system folder.
    std::optional<std::filesystem::path> chooseFolder(HWND owner, const std::string& prompt);
    // The save-file dialog: one filter (caption, pattern), a default extension added to a name
    // typed without one, and a question before a name that is taken. Nothing when cancelled.
    std::optional<std::filesystem::path> chooseSaveFile(HWND owner, const std::string& proposedName,
                                                        const std::string& filterCaption,
                                                        const std::string& filterPattern,
                                                        const std::string& defaultExtension);

private:
    std::wstring lastFolder_;  // where the next dialog opens; kept between windows
};

}  // namespace vantrel::winshell
