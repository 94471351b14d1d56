#pragma once
// The main window's controls from the Windows common controls, at the places and sizes the
// layout fixes (client coordinates, below the menu bar), with their texts and fonts. The
// window's procedure (NativeWindow) handles their notifications; this file only makes them.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <commctrl.h>

namespace vantrel::winshell {

inline constexpr int kClientWidth = 634;
inline constexpr int kClientHeight = 455;
inline constexpr int kPreviewWidth = 344;
inline constexpr int kPreviewHeight = 312;
inline constexpr int kVerdictPanelWidth = 144;

// The window classes of the main window and of the preview area, registered once per process.
inline constexpr const wchar_t* kMainWindowClass = L"VantrelMainWindow";
inline constexpr const wchar_t* kPreviewAreaClass = L"VantrelPreviewArea";

struct WindowFonts {
    HFONT songti = nullptr;    // "宋体", 14 pixels: the drive selector, the percent label, the file tree
    HFONT youyuan = nullptr;   // "幼圆", 32 pixels, bold: the preview area's placeholder
    HFONT uiFont = nullptr;   // the system's user-interface font, for the other controls
    HFONT hint = nullptr;      // the hint label, a pixel smaller, so its paragraphs fit their 360 pixels
    HFONT link = nullptr;      // the decoder link where it has to be drawn as a label (no SysLink)
    ~WindowFonts();
};

struct NativeControls {
    HWND driveSelector = nullptr;
    HWND scanButton = nullptr;
    HWND saveButton = nullptr;
    HWND progressBar = nullptr;
    HWND percentLabel = nullptr;
    HWND fileTree = nullptr;
    HWND hintLabel = nullptr;
    HWND decoderLink = nullptr;
    bool decoderLinkIsSysLink = false;
    HWND previewFrame = nullptr;
    HWND previewArea = nullptr;
    HWND positionStore = nullptr;
    HWND folderChooser = nullptr;
    HWND statusBar = nullptr;
    HIMAGELIST entryPictures = nullptr;
};

// Registers the two window classes (once); windowProc and previewProc serve them.
bool registerWindowClasses(HINSTANCE instance, WNDPROC windowProc, WNDPROC previewProc, HICON icon);

// Makes the fonts; the Chinese ones fall back to a face that has the glyphs where the system
// lacks "宋体" or "幼圆".
void createWindowFonts(WindowFonts& fonts);

// Makes every control as a child of window. statusNotice is the status bar's second panel.
NativeControls createControls(HWND window, HINSTANCE instance, const WindowFonts& fonts, const wchar_t* statusNotice);

}  // namespace vantrel::winshell
