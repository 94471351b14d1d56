#include "winshell/NativeDialogs.h"

#include <commdlg.h>
#include <objbase.h>
#include <shlobj.h>

#include <vector>

#include "winshell/WideText.h"

namespace vantrel::winshell {
namespace {

UINT iconFlags(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::information: return MB_ICONINFORMATION;
        case MessageIcon::warning: return MB_ICONWARNING;
        case MessageIcon::error: return MB_ICONERROR;
        case MessageIcon::question: return MB_ICONQUESTION;
    }
    return 0;
}

// Message boxes take CR LF line breaks.
std::wstring boxText(const std::string& text) {
    std::wstring converted;
    for (wchar_t c : widen(text)) {
        if (c == L'\n') converted += L'\r';
        converted += c;
    }
    return converted;
}

int CALLBACK browseCallback(HWND dialog, UINT message, LPARAM, LPARAM startFolder) {
    if (message == BFFM_INITIALIZED && startFolder)
        SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE, startFolder);
    return 0;
}

// The new-style browse dialog needs OLE on the thread; a thread the host put into another
// apartment gets the old style, which needs none.
class OleOnThread {
public:
    OleOnThread() : initialised_(SUCCEEDED(OleInitialize(nullptr))) {}
    ~OleOnThread() {
        if (initialised_) OleUninitialize();
    }
    bool initialised() const { return initialised_; }

private:
    bool initialised_;
};

}  // namespace

void NativeDialogs::show(HWND owner, MessageIcon icon, const std::string& title, const std::string& text) {
    MessageBoxW(owner, boxText(text).c_str(), widen(title).c_str(), MB_OK | iconFlags(icon));
}

bool NativeDialogs::askYesNo(HWND owner, const std::string& title, const std::string& text) {
    return MessageBoxW(owner, boxText(text).c_str(), widen(title).c_str(), MB_YESNO | MB_ICONQUESTION) == IDYES;
}

std::optional<std::filesystem::path> NativeDialogs::chooseFolder(HWND owner, const std::string& prompt) {
    const OleOnThread ole;
    const std::wstring title = widen(prompt);
    wchar_t displayName[MAX_PATH] = L"";
    BROWSEINFOW browse{};
    browse.hwndOwner = owner;
    browse.pszDisplayName = displayName;
    browse.lpszTitle = title.c_str();
    browse.ulFlags = BIF_RETURNONLYFSDIRS | (ole.initialised() ? BIF_NEWDIALOGSTYLE : 0);
    browse.lpfn = browseCallback;
    browse.lParam = lastFolder_.empty() ? 0 : reinterpret_cast<LPARAM>(lastFolder_.c_str());
    PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&browse);
    if (!chosen) return std::nullopt;
    std::vector<wchar_t> path(32768, L'\0');
    const bool isFolder = SHGetPathFromIDListEx(chosen, path.data(), static_cast<DWORD>(path.size()), GPFIDL_DEFAULT);
    CoTaskMemFree(chosen);
    if (!isFolder || path[0] == L'\0') return std::nullopt;
    lastFolder_ = path.data();
    return std::filesystem::path(lastFolder_);
}

std::optional<std::filesystem::path> NativeDialogs::chooseSaveFile(HWND owner, const std::string& proposedName,
                                                                   const std::string& filterCaption,
                                                                   const std::string& filterPattern,
                                                                   const std::string& defaultExtension) {
    // The filter list: caption NUL pattern NUL, ended by a second NUL.
    std::wstring filter = widen(filterCaption);
    filter += L'\0';
    filter += widen(filterPattern);
    filter += L'\0';
    filter += L'\0';
    const std::wstring extension = widen(defaultExtension);
    std::vector<wchar_t> file(32768, L'\0');
    const std::wstring proposed = widen(proposedName);
    proposed.copy(file.data(), std::min(proposed.size(), file.size() - 1));

    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = filter.c_str();
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = file.data();
    dialog.nMaxFile = static_cast<DWORD>(file.size());
    dialog.lpstrInitialDir = lastFolder_.empty() ? nullptr : lastFolder_.c_str();
    dialog.lpstrDefExt = extension.c_str();
    dialog.Flags = OFN_EXPLORER | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
    if (!GetSaveFileNameW(&dialog)) return std::nullopt;
    const std::filesystem::path chosen(file.data());
    lastFolder_ = chosen.parent_path().wstring();
    return chosen;
}

}  // namespace vantrel::winshell
