#include "winshell/NativeControls.h"

#include <initializer_list>
#include <string>

#include "window/LinkSettings.h"
#include "window/WindowTexts.h"
#include "winshell/ControlIds.h"
#include "winshell/Pictures.h"
#include "winshell/WideText.h"


namespace vantrel::winshell {
namespace {

int CALLBACK noteFontFound(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
    *reinterpret_cast<bool*>(found) = true;
    return 0;
}

bool fontFaceExists(const wchar_t* face) {
    LOGFONTW wanted{};
    wanted.lfCharSet = DEFAULT_CHARSET;
    lstrcpynW(wanted.lfFaceName, face, LF_FACESIZE);
    bool found = false;
    HDC screen = GetDC(nullptr);
    EnumFontFamiliesExW(screen, &wanted, noteFontFound, reinterpret_cast<LPARAM>(&found), 0);
    ReleaseDC(nullptr, screen);
    return found;
}

// The first face of the list that the system has; none of them: the face the font mapper
// picks for the Chinese character set.
std::wstring firstFaceFound(std::initializer_list<const wchar_t*> faces) {
    for (const wchar_t* face : faces)
        if (fontFaceExists(face)) return face;
    return L"";
}

HFONT pixelFont(const std::wstring& face, int pixels, int weight, BYTE charSet, bool underline = false) {
    LOGFONTW font{};
    font.lfHeight = -pixels;  // character height, as the layout's pixel sizes are meant
    font.lfWeight = weight;
    font.lfUnderline = underline ? TRUE : FALSE;
    font.lfCharSet = charSet;
    font.lfQuality = ANTIALIASED_QUALITY;
    lstrcpynW(font.lfFaceName, face.c_str(), LF_FACESIZE);
    return CreateFontIndirectW(&font);
}

// Whether the font draws every character of text itself (no missing glyph).
bool fontHasGlyphs(HFONT font, const std::wstring& text) {
    HDC screen = GetDC(nullptr);
    HGDIOBJ previous = SelectObject(screen, font);
    std::wstring indexes(text.size(), L'\0');
    const DWORD converted = GetGlyphIndicesW(screen, text.c_str(), static_cast<int>(text.size()),
                                             reinterpret_cast<WORD*>(indexes.data()), GGI_MARK_NONEXISTING_GLYPHS);
    SelectObject(screen, previous);
    ReleaseDC(nullptr, screen);
    if (converted == GDI_ERROR) return false;
    for (wchar_t index : indexes)
        if (static_cast<WORD>(index) == 0xFFFF) return false;
    return true;
}

HWND child(HWND parent, HINSTANCE instance, const wchar_t* className, const std::wstring& text, DWORD style,
           int id, int left, int top, int width, int height, DWORD extendedStyle = 0) {
    return CreateWindowExW(extendedStyle, className, text.c_str(), WS_CHILD | style, left, top, width, height, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
}

void setFont(HWND control, HFONT font) {
    if (control && font) SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
}

// The hint's two paragraphs with an empty line between them, as a label shows them: CR LF.
std::wstring withWindowsLineBreaks(const std::string& text) {
    std::wstring wide = widen(text);
    std::wstring converted;
    for (wchar_t c : wide) {
        if (c == L'\n') converted += L'\r';
        converted += c;
    }
    return converted;
}

}  // namespace

WindowFonts::~WindowFonts() {
    for (HFONT font : {songti, youyuan, uiFont, hint, link})
        if (font) DeleteObject(font);
}

bool registerWindowClasses(HINSTANCE instance, WNDPROC windowProc, WNDPROC previewProc, HICON icon) {
    WNDCLASSEXW main{};
    main.cbSize = sizeof main;
    main.style = CS_DBLCLKS;
    main.lpfnWndProc = windowProc;
    main.hInstance = instance;
    main.hIcon = icon;
    main.hIconSm = icon;
    main.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // A dialog's colour: the system's default window colour for a window of controls.
    main.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    main.lpszClassName = kMainWindowClass;
    if (!RegisterClassExW(&main) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;

    WNDCLASSEXW preview{};
    preview.cbSize = sizeof preview;
    preview.lpfnWndProc = previewProc;
    preview.hInstance = instance;
    preview.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    preview.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    preview.lpszClassName = kPreviewAreaClass;
    if (!RegisterClassExW(&preview) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
    return true;
}

void createWindowFonts(WindowFonts& fonts) {
    const std::wstring songtiFace = firstFaceFound({L"宋体", L"SimSun", L"NSimSun", L"AR PL UMing CN", L"WenQuanYi Zen Hei Sharp",
                                                    L"Microsoft YaHei"});
    const std::wstring youyuanFace = firstFaceFound({L"幼圆", L"YouYuan", L"WenQuanYi Zen Hei", L"Microsoft YaHei",
                                                     L"宋体", L"SimSun"});
    fonts.songti = pixelFont(songtiFace, 14, FW_NORMAL, GB2312_CHARSET);
    fonts.youyuan = pixelFont(youyuanFace, 32, FW_BOLD, GB2312_CHARSET);

    // The platform's user-interface font at the size the layout is made for; where it cannot
    // draw the Chinese captions itself, the Chinese face at that size.
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    std::wstring uiFace = L"MS Shell Dlg 2";
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0))
        uiFace = metrics.lfMessageFont.lfFaceName;
    fonts.uiFont = pixelFont(uiFace, 12, FW_NORMAL, DEFAULT_CHARSET);
    if (!fontHasGlyphs(fonts.uiFont, widen(window::texts::kExportSampleItem) + widen(window::texts::kHint))) {
        DeleteObject(fonts.uiFont);
        uiFace = songtiFace;
        fonts.uiFont = pixelFont(uiFace, 12, FW_NORMAL, GB2312_CHARSET);
    }
    fonts.hint = pixelFont(uiFace, 11, FW_NORMAL, GB2312_CHARSET);
    fonts.link = pixelFont(uiFace, 12, FW_NORMAL, GB2312_CHARSET, true);
}

NativeControls createControls(HWND window, HINSTANCE instance, const WindowFonts& fonts, const wchar_t* statusNotice) {
    using namespace window::texts;
    NativeControls c;
    constexpr DWORD kShown = WS_VISIBLE;

    c.driveSelector = child(window, instance, WC_COMBOBOXW, L"", kShown | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST,
                            ids::kDriveSelector, 5, 8, 139, 22 + 200);
    setFont(c.driveSelector, fonts.songti);

    c.scanButton = child(window, instance, WC_BUTTONW, widen(kScanCaption), kShown | WS_TABSTOP | BS_PUSHBUTTON,
                         ids::kScanButton, 156, 8, 56, 24);
    c.saveButton = child(window, instance, WC_BUTTONW, widen(kSaveCaption), kShown | WS_TABSTOP | BS_PUSHBUTTON,
                         ids::kSaveButton, 214, 8, 56, 24);
    setFont(c.scanButton, fonts.uiFont);
    setFont(c.saveButton, fonts.uiFont);

    c.progressBar = child(window, instance, PROGRESS_CLASSW, L"", kShown, ids::kProgressBar, 288, 8, 288, 22);
    SendMessageW(c.progressBar, PBM_SETRANGE32, 0, 100);
    SendMessageW(c.progressBar, PBM_SETPOS, 0, 0);

    // Transparent labels: the window answers their WM_CTLCOLORSTATIC with its own background.
    c.percentLabel = child(window, instance, WC_STATICW, L"", kShown | SS_LEFT | SS_CENTERIMAGE | SS_NOPREFIX,
                           ids::kPercentLabel, 586, 8, 43, 22);
    setFont(c.percentLabel, fonts.songti);

    c.fileTree = child(window, instance, WC_TREEVIEWW, L"",
                       kShown | WS_TABSTOP | WS_BORDER | TVS_SHOWSELALWAYS | TVS_INFOTIP | TVS_DISABLEDRAGDROP,
                       ids::kFileTree, 5, 40, 227, 390);
    // Check boxes are asked for after creation, so the tree makes its state images.
    SetWindowLongPtrW(c.fileTree, GWL_STYLE, GetWindowLongPtrW(c.fileTree, GWL_STYLE) | TVS_CHECKBOXES);
    setFont(c.fileTree, fonts.songti);
    c.entryPictures = createEntryPictureList();
    TreeView_SetImageList(c.fileTree, c.entryPictures, TVSIL_NORMAL);

    c.hintLabel = child(window, instance, WC_STATICW, withWindowsLineBreaks(kHint), kShown | SS_LEFT | SS_NOPREFIX,
                        ids::kHintLabel, 256, 40, 360, 40);
    setFont(c.hintLabel, fonts.hint);

    // The decoder link: a SysLink where the common controls have it (version 6), else a label
    // drawn as a link that the window opens on a click.
    const std::wstring linkCaption = widen(kDecoderLinkCaption);
    c.decoderLink = child(window, instance, WC_LINK,
                          L"<a href=\"" + widen(window::links::kDecoderAddress) + L"\">" + linkCaption + L"</a>",
                          kShown | WS_TABSTOP, ids::kDecoderLink, 540, 72, 72, 16);
    c.decoderLinkIsSysLink = c.decoderLink != nullptr;
    if (!c.decoderLink)
        c.decoderLink = child(window, instance, WC_STATICW, linkCaption, kShown | SS_NOTIFY | SS_NOPREFIX,
                              ids::kDecoderLink, 540, 72, 72, 16);
    setFont(c.decoderLink, c.decoderLinkIsSysLink ? fonts.uiFont : fonts.link);

    // The frame holds the preview area, which fills it and is the player's video window.
    c.previewFrame = child(window, instance, WC_STATICW, L"", kShown | SS_BLACKFRAME | WS_CLIPCHILDREN,
                           ids::kPreviewFrame, 264, 96, kPreviewWidth, kPreviewHeight);
    c.previewArea = child(c.previewFrame, instance, kPreviewAreaClass, widen(kPreviewPlaceholder),
                          kShown | WS_CLIPCHILDREN, ids::kPreviewArea, 0, 0, kPreviewWidth, kPreviewHeight);
    setFont(c.previewArea, fonts.youyuan);

    // The position store: a multi-line text control that is never shown.
    c.positionStore = child(window, instance, WC_EDITW, L"", ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL,
                            ids::kPositionStore, 567, 115, 56, 272);
    SendMessageW(c.positionStore, EM_SETLIMITTEXT, 0, 0);  // no limit: two lines per entry
    // The folder chooser's field lies below the client area: only its dialog is ever seen.
    c.folderChooser =
        child(window, instance, WC_EDITW, L"", kShown | ES_AUTOHSCROLL, ids::kFolderChooser, 288, 472, 72, 24);
    SendMessageW(c.folderChooser, EM_SETCUEBANNER, FALSE, reinterpret_cast<LPARAM>(widen(kFolderPrompt).c_str()));

    // The status bar docks itself at the bottom edge, 20 pixels high: two panels, the first
    // 144 pixels wide.
    c.statusBar = child(window, instance, STATUSCLASSNAMEW, L"", kShown, ids::kStatusBar, 0, 435, kClientWidth, 20);
    setFont(c.statusBar, fonts.uiFont);
    SendMessageW(c.statusBar, SB_SETMINHEIGHT, 20, 0);
    SendMessageW(c.statusBar, WM_SIZE, 0, 0);
    int panelRightEdges[2] = {kVerdictPanelWidth, -1};
    SendMessageW(c.statusBar, SB_SETPARTS, 2, reinterpret_cast<LPARAM>(panelRightEdges));
    SendMessageW(c.statusBar, SB_SETTEXTW, 1, reinterpret_cast<LPARAM>(statusNotice));
    SendMessageW(c.statusBar, SB_SETTIPTEXTW, 1, reinterpret_cast<LPARAM>(statusNotice));
    return c;
}

}  // namespace vantrel::winshell
