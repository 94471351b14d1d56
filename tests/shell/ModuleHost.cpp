// A tiny host of libvantrel.so, as a program that knows only its C entry points: it loads
// the library with dlopen, attaches an image it makes, calls zerava twice and unloads the
// library. Each window is closed by a timer once it shows, after the timer has looked at
// the drive selector.
//
//   vantrel_module_host LIBRARY own-qt          the library starts Qt itself (the host has none)
//   vantrel_module_host LIBRARY host-qt         the host runs its own QApplication first
//   vantrel_module_host LIBRARY own-qt-at-exit  as own-qt, but the library is left loaded and
//                                               released by the ending process
//   vantrel_module_host LIBRARY exit-menu       one window: scan, preview the file found, then
//                                               "退出" answered Yes in the real message box; the
//                                               process must end inside zerava with code 0
//   vantrel_module_host LIBRARY system-disks    attaches nothing: an image bound to a loop device
//                                               must be listed among the machine's disks
//   vantrel_module_host LIBRARY close-playing   twenty windows, each closed by the close box or
//                                               Esc (in turn) while a file found by its scan
//                                               plays; each call must return within a second
//
// Exit status 0 when every check held; the failures are printed. 77 when the mode cannot be
// tried on this machine (the reason is printed).

#include <dlfcn.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QItemSelectionModel>
#include <QTreeView>
#include <QWidget>

#include "LoopMount.h"
#include "RiffLayout.h"
#include "TempDir.h"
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
    QStringList captions;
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
            seen.captions.clear();
            for (int i = 0; selector && i < selector->count(); ++i) seen.captions << selector->itemText(i);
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

QWidget* visibleMainWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QStringLiteral("MainWindow") && widget->isVisible()) return widget;
    return nullptr;
}

QMessageBox* visibleMessageBox(const QString& text) {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (box && box->isVisible() && box->text() == text) return box;
    }
    return nullptr;
}

// Plays the user through the real dialogs of one window: Scan, OK to "扫描完成", choose the
// first file found (its preview starts the player). Then afterwards runs at every tick, with
// the window (null when none shows) and the time the file was chosen, until it returns true.
// Every action is queued, so that the modal loops it opens run outside this timer's handler,
// which keeps polling inside them.
using AfterChoosing = std::function<bool(QWidget* window, std::chrono::steady_clock::time_point chosenAt)>;
void scanAndChooseTheFirstFile(AfterChoosing afterwards) {
    auto* timer = new QTimer;
    auto step = std::make_shared<int>(0);
    auto chosenAt = std::make_shared<std::chrono::steady_clock::time_point>();
    QObject::connect(timer, &QTimer::timeout, [timer, step, chosenAt, afterwards = std::move(afterwards)] {
        QWidget* window = visibleMainWindow();
        if (*step == 0 && window) {
            QTimer::singleShot(0, window->findChild<QPushButton*>(QStringLiteral("按钮1")), &QPushButton::click);
            *step = 1;
        } else if (*step == 1) {
            if (QMessageBox* done = visibleMessageBox(QStringLiteral("扫描完成"))) {
                QTimer::singleShot(0, done->button(QMessageBox::Ok), &QAbstractButton::click);
                *step = 2;
            }
        } else if (*step == 2 && window) {
            auto* tree = window->findChild<QTreeView*>(QStringLiteral("树型框1"));
            if (tree->model()->rowCount() == 0) return;
            QTimer::singleShot(0, tree, [tree] {
                tree->selectionModel()->setCurrentIndex(tree->model()->index(0, 0), QItemSelectionModel::ClearAndSelect);
            });
            *chosenAt = std::chrono::steady_clock::now();
            *step = 3;
        } else if (*step == 3 && afterwards(window, *chosenAt)) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start(50);
}

// One window: scan, preview the file found, then "退出" answered Yes in the real message box.
void scanPreviewAndExit() {
    auto exitChosen = std::make_shared<bool>(false);
    scanAndChooseTheFirstFile([exitChosen](QWidget* window, std::chrono::steady_clock::time_point) {
        if (!*exitChosen && window) {
            for (QAction* action : window->findChildren<QAction*>()) {
                if (action->text() != QStringLiteral("退出")) continue;
                QTimer::singleShot(0, action, &QAction::trigger);
                *exitChosen = true;
            }
            return false;
        }
        QMessageBox* question = visibleMessageBox(QStringLiteral("确认退出程序？"));
        if (!question) return false;
        std::puts("module host: exit confirmed");
        std::fflush(stdout);
        QTimer::singleShot(0, question->button(QMessageBox::Yes), &QAbstractButton::click);
        return true;
    });
    // Whatever goes wrong, the test ends instead of hanging.
    QTimer::singleShot(60'000, [] {
        std::fputs("FAILED: the exit did not end the process within a minute\n", stderr);
        std::_Exit(1);
    });
}

// Watches from a thread of its own, since a call of zerava that hangs runs no timer: the
// process ends with a failure when the watch is not disarmed in time.
class HangWatch {
public:
    HangWatch(std::chrono::seconds limit, std::string what)
        : thread_([this, limit, what = std::move(what)] {
              const auto deadline = std::chrono::steady_clock::now() + limit;
              while (!disarmed_) {
                  if (std::chrono::steady_clock::now() > deadline) {
                      std::fprintf(stderr, "FAILED: %s\n", what.c_str());
                      std::_Exit(1);
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(50));
              }
          }) {}
    ~HangWatch() {
        disarmed_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> disarmed_{false};
    std::thread thread_;
};

// A host that attaches nothing: zerava must list the machine's disks, among them a loop
// device bound to an image made here (the machine's own disks are never read).
int listSystemDisks(vantrel::module::ZeravaFunction zerava, const std::filesystem::path& folder) {
    const std::filesystem::path image = folder / "disk.img";
    vantrel::testing::makeSparseFile(image, 8u << 20);
    vantrel::testing::LoopDevice loop;
    if (auto refused = loop.attach(image, {}, true)) {
        std::printf("SKIP: %s\n", refused->c_str());
        return 77;
    }
    qAddPreRoutine(whenQtStarts);
    zerava();
    const QString loopName = QString::fromStdString(loop.name());
    loop.detach();
    check(seen.windowsClosed == 1, "the call showed a window and returned once it closed");
    bool listed = false;
    for (const QString& caption : seen.captions) listed = listed || caption.contains(QLatin1Char(' ') + loopName + QLatin1Char(' '));
    check(listed, "the drive selector lists " + loopName.toStdString() + " among the machine's disks: " +
                      seen.captions.join(QStringLiteral(" | ")).toStdString());
    return failures == 0 ? 0 : 1;
}

enum class CloseBy { closeBox, escapeKey };

// One window: scan, OK, choose the file found, and once its preview plays, close the window.
// Sets closedAt when the close is given.
void closeOncePlaying(CloseBy closeBy, const std::filesystem::path& previewFile,
                      std::chrono::steady_clock::time_point& closedAt) {
    scanAndChooseTheFirstFile([=, &closedAt](QWidget* window, std::chrono::steady_clock::time_point chosenAt) {
        if (!window || std::chrono::steady_clock::now() - chosenAt < std::chrono::milliseconds(1500)) return false;
        // The player holds the copy until it lets go of it.
        check(std::filesystem::exists(previewFile), "the preview plays when the window is closed");
        closedAt = std::chrono::steady_clock::now();
        if (closeBy == CloseBy::closeBox) {
            window->close();
        } else {
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(window, &escape);
        }
        return true;
    });
}

// Twenty windows, closed by the close box and Esc in turn while a file plays: each call of
// zerava must return within a second of the close.
int closeWhilePlaying(int argc, char** argv, vantrel::module::ZeravaFunction zerava,
                      vantrel::module::AttachImageFunction attachImage, const std::filesystem::path& folder) {
    const std::filesystem::path clip = folder / "clip.avi";
    const std::string makeClip = "ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=25:duration=60 "
                                 "-c:v mpeg4 '" + clip.string() + "' >/dev/null 2>&1";
    if (std::system(makeClip.c_str()) != 0) {
        std::puts("SKIP: ffmpeg is needed to make the AVI file that plays");
        return 77;
    }
    const std::filesystem::path image = folder / "playing.img";
    const std::vector<std::uint8_t> clipBytes = vantrel::testing::readWholeFile(clip);
    vantrel::testing::makeSparseFile(image, clipBytes.size() + (1u << 20));
    vantrel::testing::writeAt(image, 64 * 512, clipBytes);
    char error[256] = "";
    check(attachImage(image.c_str(), error, sizeof error) == 0, "the image attaches: " + std::string(error));

    QApplication application(argc, argv);
    const std::filesystem::path previewFile = std::filesystem::temp_directory_path() / "amr";
    for (int round = 0; round < 20; ++round) {
        const CloseBy closeBy = round % 2 == 0 ? CloseBy::closeBox : CloseBy::escapeKey;
        const char* how = closeBy == CloseBy::closeBox ? "the close box" : "Esc";
        std::chrono::steady_clock::time_point closedAt{};
        closeOncePlaying(closeBy, previewFile, closedAt);
        {
            const HangWatch watch(std::chrono::seconds(60), std::string("zerava did not return after ") + how +
                                                                " in round " + std::to_string(round + 1));
            zerava();
        }
        const auto returnedAfter = std::chrono::steady_clock::now() - closedAt;
        const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(returnedAfter).count();
        check(closedAt != std::chrono::steady_clock::time_point{}, "round " + std::to_string(round + 1) + " was closed");
        check(returnedAfter < std::chrono::seconds(1), std::string("zerava returned ") + std::to_string(milliseconds) +
                                                           " ms after " + how + " in round " + std::to_string(round + 1));
        if (failures > 0) break;
    }
    if (failures == 0) std::puts("module host: twenty windows closed while playing");
    return failures == 0 ? 0 : 1;
}

template <typename Function>
Function resolve(void* library, const char* name) {
    void* symbol = dlsym(library, name);
    check(symbol != nullptr, std::string("symbol ") + name + " is exported");
    return reinterpret_cast<Function>(symbol);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s LIBRARY own-qt|host-qt|own-qt-at-exit|exit-menu|system-disks|close-playing\n", argv[0]);
        return 2;
    }
    const std::string mode = argv[2];
    const bool exitThroughTheMenu = mode == "exit-menu";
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
    check(dlsym(library, "_ZN7vantrel5shell13moduleSessionEv") == nullptr, "internal symbols stay hidden");
    if (!zerava || !attachImage) return 1;

    if (mode == "system-disks") {
        const int status = listSystemDisks(zerava, folder);
        std::filesystem::remove_all(folder);
        return status;
    }
    if (mode == "close-playing") {
        // The preview's copy goes into a folder of this run's own.
        setenv("TMPDIR", folder, 1);
        const int status = closeWhilePlaying(argc, argv, zerava, attachImage, folder);
        std::filesystem::remove_all(folder);
        return status;
    }

    char error[256] = "untouched";
    const std::string missing = std::string(folder) + "/missing.img";
    check(attachImage(missing.c_str(), error, sizeof error) == -1, "a missing image is refused");
    check(std::string(error).find(missing) != std::string::npos, "the refusal names the path: " + std::string(error));
    check(attachImage(image.c_str(), error, sizeof error) == 0, "the image attaches: " + std::string(error));

    if (exitThroughTheMenu) {
        // The process ends inside zerava, past any cleanup of ours but the exit handlers.
        static std::filesystem::path leftover;
        leftover = folder;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(leftover, ignored);
        });
        qAddPreRoutine(scanPreviewAndExit);
        zerava();
        std::fputs("FAILED: zerava returned after the exit was confirmed\n", stderr);
        return 1;
    }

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
