// Shows the window over a disk image, scans it, selects the first file found and saves a
// picture of the window: the documentation's screenshot, taken under a virtual display.
// Given a second picture, it then lets the selected file play for a while and takes that
// one from the screen, where the player's frames are (they are not the widgets' own paint).
//
//   vantrel_window_screenshot IMAGE PICTURE.png [PREVIEW.png]

#include <cstdio>

#include <QApplication>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QItemSelectionModel>
#include <QTreeView>

#include "FakeDialogs.h"
#include "platform/DeviceTable.h"
#include "shell/Application.h"
#include "shell/RunWindow.h"

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: %s IMAGE PICTURE.png [PREVIEW.png]\n", argv[0]);
        return 2;
    }
    QApplication application(argc, argv);
    vantrel::shell::substituteMissingFonts();
    if (const auto problem = vantrel::platform::DeviceTable::instance().attachImage(argv[1])) {
        std::fprintf(stderr, "%s\n", problem->c_str());
        return 3;
    }
    const QString picture = QString::fromLocal8Bit(argv[2]);
    const QString previewPicture = argc == 4 ? QString::fromLocal8Bit(argv[3]) : QString();
    bool saved = false;
    bool previewSaved = previewPicture.isEmpty();

    using namespace vantrel::shell;
    vantrel::RecoverySession session;
    testing::FakeDialogs dialogs;
    runMainWindow(session, dialogs, {}, [&](MainWindow& window) {
        QTimer::singleShot(800, &window, [&window] {
            window.findChild<QPushButton*>(QStringLiteral("按钮1"))->click();
        });
        // The scan's completion message: let the progress display catch up, then take the picture.
        dialogs.onCall = [&](const testing::DialogCall&) {
            QTimer::singleShot(600, &window, [&] {
                auto* tree = window.findChild<QTreeView*>(QStringLiteral("树型框1"));
                if (tree->model()->rowCount() > 0)
                    tree->selectionModel()->setCurrentIndex(tree->model()->index(0, 0),
                                                            QItemSelectionModel::ClearAndSelect);
                QTimer::singleShot(300, &window, [&] {
                    saved = window.grab().save(picture, "PNG");
                    if (previewPicture.isEmpty()) {
                        window.close();
                        return;
                    }
                    // A second and a half into the playback, from the screen.
                    auto* poll = new QTimer(&window);
                    QObject::connect(poll, &QTimer::timeout, &window, [&window, poll, &previewPicture, &previewSaved] {
                        if (!window.player().isPlaying()) return;
                        poll->stop();
                        QTimer::singleShot(1500, &window, [&] {
                            previewSaved = window.screen()->grabWindow(window.winId()).save(previewPicture, "PNG");
                            window.close();
                        });
                    });
                    poll->start(50);
                });
            });
        };
        // Nothing found or nothing shown within a minute: give up rather than hang.
        QTimer::singleShot(60'000, &window, [&window] { window.close(); });
    });
    if (!saved || !previewSaved) {
        std::fprintf(stderr, "no picture saved to %s\n", saved ? argv[3] : argv[2]);
        return 1;
    }
    std::printf("saved %s\n", argv[2]);
    if (argc == 4) std::printf("saved %s\n", argv[3]);
    return 0;
}
