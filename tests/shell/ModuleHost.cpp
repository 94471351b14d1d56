// A tiny host of libvantrel.so, as a program that knows only its C entry points: it loads
// the library with dlopen, attaches an image it makes, calls zerava twice and unloads the
// library. Each window is closed by a timer once it shows, after the timer has looked at
// the drive selector.
//
//   vantrel_module_host LIBRARY own-qt          the library starts Qt itself (the host has none)
//   vantrel_module_host LIBRARY host-qt         the host runs its own QApplication first
//   vantrel_module_host LIBRARY own-qt-at-exit  as own-qt, but the library is left loaded and
//                                               released by the ending process
//
// Exit status 0 when every check held; the failures are printed.

#include <dlfcn.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include <QApplication>
#include <QComboBox>
#include <QTimer>
#include <QWidget>

#include "RiffLayout.h"
#include "shell/ModuleEntry.h"

namespace {

int failures = 0;

void check(bool condition, const std::string& what) {
    if (condition) return;
    std::fprintf(stderr, "FAILED: %s\n", what.c_str());
    ++failures;
}

struct Seen {
    int windowsClosed = 0;
    int driveCount = -1;
    QString firstCaption;
};
Seen seen;

// Polls for the main window, looks at its drive selector and closes it.
void closeTheWindowOnceShown() {
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->objectName() != QStringLiteral("MainWindow") || !widget->isVisible()) continue;
            const auto* selector = widget->findChild<QComboBox*>(QStringLiteral("驱动器框1"));
            seen.driveCount = selector ? selector->count() : -1;
            seen.firstCaption = selector && selector->count() > 0 ? selector->itemText(0) : QString();
            ++seen.windowsClosed;
            widget->close();
            timer->stop();
            timer->deleteLater();
            return;
        }
    });
    timer->start(50);
}

// Runs inside the QApplication constructor that zerava calls when the host has no Qt.
void whenQtStarts() { closeTheWindowOnceShown(); }

template <typename Function>
Function resolve(void* library, const char* name) {
    void* symbol = dlsym(library, name);
    check(symbol != nullptr, std::string("symbol ") + name + " is exported");
    return reinterpret_cast<Function>(symbol);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s LIBRARY own-qt|host-qt|own-qt-at-exit\n", argv[0]);
        return 2;
    }
    const std::string mode = argv[2];
    const bool hostRunsQt = mode == "host-qt";
    const bool unloadBeforeExit = mode != "own-qt-at-exit";
    // Headless unless told otherwise (a virtual display can be tried with QT_QPA_PLATFORM=xcb).
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");

    char folderTemplate[] = "/tmp/vantrel-module-host-XXXXXX";
    const char* folder = mkdtemp(folderTemplate);
    if (!folder) return 1;
    const std::filesystem::path image = std::filesystem::path(folder) / "host.img";
    vantrel::testing::makeSparseFile(image, 4u << 20);
    vantrel::testing::writeAt(image, 64 * 512, vantrel::testing::simpleAvi(100'000));

    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "FAILED: dlopen: %s\n", dlerror());
        return 1;
    }
    using namespace vantrel::module;
    const auto zerava = resolve<ZeravaFunction>(library, kZeravaSymbol);
    const auto attachImage = resolve<AttachImageFunction>(library, kAttachImageSymbol);
    resolve<AddSystemDisksFunction>(library, kAddSystemDisksSymbol);
    check(dlsym(library, "_ZN7vantrel5shell11moduleStateEv") == nullptr, "internal symbols stay hidden");
    if (!zerava || !attachImage) return 1;

    char error[256] = "untouched";
    const std::string missing = std::string(folder) + "/missing.img";
    check(attachImage(missing.c_str(), error, sizeof error) == -1, "a missing image is refused");
    check(std::string(error).find(missing) != std::string::npos, "the refusal names the path: " + std::string(error));
    check(attachImage(image.c_str(), error, sizeof error) == 0, "the image attaches: " + std::string(error));

    std::unique_ptr<QApplication> hostApplication;
    if (hostRunsQt) {
        hostApplication = std::make_unique<QApplication>(argc, argv);
        closeTheWindowOnceShown();
    } else {
        check(QCoreApplication::instance() == nullptr, "no Qt before the first call");
        qAddPreRoutine(whenQtStarts);
    }

    zerava();
    check(seen.windowsClosed == 1, "the first call showed a window and returned once it closed");
    check(QCoreApplication::instance() != nullptr, "Qt keeps running between calls");
    check(seen.driveCount == 1, "the window lists the image attached through the library");
    check(seen.firstCaption.startsWith(QStringLiteral("C: host.img")),
          "the drive caption names the image: " + seen.firstCaption.toStdString());

    closeTheWindowOnceShown();
    zerava();
    check(seen.windowsClosed == 2, "the second call showed a window and returned");

    if (!unloadBeforeExit) {
        std::filesystem::remove_all(folder);
        if (failures == 0) std::puts("module host: all checks held; the library goes with the process");
        return failures == 0 ? 0 : 1;
    }
    check(dlclose(library) == 0, "the library unloads");
    if (hostRunsQt) {
        check(QCoreApplication::instance() == hostApplication.get(), "the host's application is left alone");
        hostApplication.reset();
    } else {
        check(QCoreApplication::instance() == nullptr, "the library's unload ended the Qt it started");
    }
    std::filesystem::remove_all(folder);
    if (failures == 0) std::puts("module host: all checks held");
    return failures == 0 ? 0 : 1;
}
