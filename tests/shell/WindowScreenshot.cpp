// Shows the window over a disk image, scans it, selects the first file found and saves a
// picture of the window: the documentation's screenshot, taken under a virtual display.
//
//   vantrel_window_screenshot IMAGE PICTURE.png

#include <cstdio>

#include <QApplication>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include "FakeDialogs.h"
#include "platform/DeviceTable.h"
#include "shell/Application.h"
#include "shell/RunWindow.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s IMAGE PICTURE.png\n", argv[0]);
        return 2;
    }
    QApplication application(argc, argv);
    vantrel::shell::substituteMissingFonts();
    if (const auto problem = vantrel::platform::DeviceTable::instance().attachImage(argv[1])) {
        std::fprintf(stderr, "%s\n", problem->c_str());
        return 3;
    }
    const QString picture = QString::fromLocal8Bit(argv[2]);
    bool saved = false;

    using namespace vantrel::shell;
    ModuleState module;
    testing::FakeDialogs dialogs;
    runMainWindow(module, dialogs, {}, [&](MainWindow& window) {
        QTimer::singleShot(800, &window, [&window] {
            window.findChild<QPushButton*>(QStringLiteral("按钮1"))->click();
        });
        // The scan's completion message: let the progress display catch up, then take the picture.
        dialogs.onCall = [&](const testing::DialogCall&) {
            QTimer::singleShot(600, &window, [&] {
                auto* tree = window.findChild<QTreeWidget*>(QStringLiteral("树型框1"));
                if (tree->topLevelItemCount() > 0) tree->setCurrentItem(tree->topLevelItem(0));
                QTimer::singleShot(300, &window, [&] {
                    saved = window.grab().save(picture, "PNG");
                    window.close();
                });
            });
        };
        // Nothing found or nothing shown within a minute: give up rather than hang.
        QTimer::singleShot(60'000, &window, [&window] { window.close(); });
    });
    if (!saved) {
        std::fprintf(stderr, "no picture saved to %s\n", argv[2]);
        return 1;
    }
    std::printf("saved %s\n", argv[2]);
    return 0;
}
