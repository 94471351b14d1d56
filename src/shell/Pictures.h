#pragma once
// The window's pictures, drawn in code so that nothing has to be shipped beside the library.

#include <QIcon>
#include <QPixmap>

namespace vantrel::shell {

// 32 x 32, 32-bit colour: a strip of film with a play mark.
QIcon programIcon();

// 16 x 15: a sheet of paper with a pencil, shown beside every file tree item.
QPixmap entryPicture();

}  // namespace vantrel::shell
