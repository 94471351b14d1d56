#include "shell/RunWindow.h"

#include <memory>

#include <QGuiApplication>
#include <QScreen>

namespace vantrel::shell {
namespace {

// The outer size the layout is made for; the window manager's frame is not known before the
// window is shown.
constexpr QSize kOuterSize(640, 498);

}  // namespace

void centreOnScreen(QWidget& window) {
    const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect available = screen->availableGeometry();
    const QSize outer = window.isVisible() ? window.frameGeometry().size() : kOuterSize;
    window.move(available.center() - QPoint(outer.width() / 2, outer.height() / 2));
}

void runMainWindow(RecoverySession& session, UserDialogs& dialogs, const WindowOptions& options,
                   const std::function<void(MainWindow&)>& afterCreation) {
    auto window = std::make_unique<MainWindow>(session, dialogs, options);
    if (afterCreation) afterCreation(*window);
    centreOnScreen(*window);
    // exec() returns only after any scan running inside the window has unwound, so the window
    // is destroyed with no handler of it left on the stack.
    window->exec();
    window.reset();
}

}  // namespace vantrel::shell
