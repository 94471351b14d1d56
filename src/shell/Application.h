#pragma once
// Qt's application object and fonts, for a library that may be loaded by a host without Qt.

class QApplication;

namespace vantrel::shell {

// The running QApplication, started here (and kept for later calls) when the host has none.
// nullptr when the host runs a Qt application that cannot show widgets (a QCoreApplication).
QApplication* ensureApplication();

// Deletes the application object if ensureApplication started it. For the library's unload;
// no window may exist any more.
void releaseOwnApplication();

// The window asks for "宋体" and "幼圆". Where a family is not installed, it is substituted
// with the first installed CJK family of a short list, so that the Chinese texts render
// instead of showing empty boxes. Needs the application object.
void substituteMissingFonts();

// Qt's own texts (the standard buttons 是/否/确定/取消, the file and folder dialogs) in Chinese,
// like the window's: loads Qt's Chinese translation once per application object. False when
// the translation is not installed (the dialogs then stay in English).
bool installChineseTranslations();

}  // namespace vantrel::shell
