#include "winshell/NativeDialogs.h"

#include <commdlg.h>
#include <objbase.h>  // CoTaskMemFree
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

// What the user typed as the file name, caught as the dialog confirms it: the dialog's own
// result may carry an extension it added itself.
UINT_PTR CALLBACK rememberTypedName(HWND dialog, UINT message, WPARAM, LPARAM lParam) {
    if (message != WM_NOTIFY) return 0;
    const auto* notice = reinterpret_cast<const OFNOTIFYW*>(lParam);
    if (notice->hdr.code != CDN_FILEOK) return 0;
    auto* typed = reinterpret_cast<std::wstring*>(notice->lpOFN->lCustData);
    wchar_t spec[MAX_PATH] = L"";
    // The hook's dialog is a child of the file dialog, which answers CDM_ messages.
    if (SendMessageW(GetParent(dialog), CDM_GETSPEC, MAX_PATH, reinterpret_cast<LPARAM>(spec)) > 0) *typed = spec;
    return 0;
}

}  // namespace

void NativeDialogs::show(HWND owner, MessageIcon icon, const std::string& title, const std::string& text) {
    MessageBoxW(owner, boxText(text).c_str(), widen(title).c_str(), MB_OK | iconFlags(icon));
}

bool NativeDialogs::askYesNo(HWND owner, const std::string& title, const std::string& text) {
    return MessageBoxW(owner, boxText(text).c_str(), widen(title).c_str(), MB_YESNO | MB_ICONQUESTION) == IDYES;
}

std::optional<std::filesystem::path> NativeDialogs::chooseFolder(HWND owner, const std::string& prompt) {
    const std::wstring title = widen(prompt);
    wchar_t displayName[MAX_PATH] = L"";
    BROWSEINFOW browse{};
    browse.hwndOwner = owner;
    browse.pszDisplayName = displayName;
    browse.lpszTitle = title.c_str();
    // The classic dialog, with a field to type the folder into: it needs no OLE on a thread
    // that the host may have put into an apartment of its own.
    browse.ulFlags = BIF_RETURNONLYFSDIRS | BIF_EDITBOX;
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
    // No lpstrDefExt: the dialog adds the selected filter's extension (".AVI") where it is
    // given one, and may even without. The default extension is added here instead, to a
    // name the user typed without any, as the hook saw it typed.
    std::wstring typedName;
    dialog.lCustData = reinterpret_cast<LPARAM>(&typedName);
    dialog.lpfnHook = rememberTypedName;
    dialog.Flags = OFN_EXPLORER | OFN_ENABLEHOOK | OFN_ENABLESIZING | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST |
                   OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
    if (!GetSaveFileNameW(&dialog)) return std::nullopt;
    std::filesystem::path chosen(file.data());
    lastFolder_ = chosen.parent_path().wstring();
    const std::filesystem::path typed = std::filesystem::path(typedName).filename();
    if (defaultExtension.empty() || typed.empty() || typed.has_extension()) return chosen;
    chosen = chosen.parent_path() / typed;
    chosen += L"." + widen(defaultExtension);
    // The dialog asked about the name as typed; the name with its extension may be taken.
    std::error_code error;
    if (std::filesystem::exists(chosen, error) &&
        !askYesNo(owner, narrow(chosen.filename().wstring()),
                  narrow(chosen.wstring()) + " 已存在。\n要替换它吗？"))
        return std::nullopt;
    return chosen;
}

}  // namespace vantrel::winshell
