#pragma once
// The window's pictures, drawn in code so that nothing has to be shipped beside the library.

#include <QIcon>
#include <QImage>
#include <QPixmap>

namespace vantrel::shell {

// 32 x 32, 32-bit colour: a strip of film with a play mark.
QIcon programIcon();

// The same picture drawn at sizePixels x sizePixels (32 gives the window's icon), for the
// icon theme's larger sizes. Needs no application object.
QImage programIconImage(int sizePixels);

// 16 x 15: a sheet of paper with a pencil, shown beside every file tree item.
QPixmap entryPicture();

}  // namespace vantrel::shell
