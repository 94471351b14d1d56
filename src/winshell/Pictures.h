#pragma once
// The window's pictures, drawn by code so that no image file ships beside the library: the
// 32 × 32 program icon in 32-bit colour and the file tree's 16 × 15 entry picture (a sheet of
// paper with a pencil).

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <commctrl.h>

namespace vantrel::winshell {

HICON createProgramIcon();
// An image list holding the entry picture as image 0.
HIMAGELIST createEntryPictureList();

}  // namespace vantrel::winshell
