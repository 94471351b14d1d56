// Times a scan in the window, as a user starts it: the Scan click to the completion message,
// with the window's own pump settings and its progress timer running. For the benchmark
// that compares the window with `vantrel scan`.
//
//   vantrel_window_scan_timer IMAGE
//
// Prints the seconds, the bytes of the volume, MB/s (10^6 bytes) and the entries found.

#include <chrono>
#include <cstdio>

#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include "FakeDialogs.h"
#include "platform/DeviceTable.h"
#include "shell/Application.h"
#include "shell/RunWindow.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s IMAGE\n", argv[0]);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    vantrel::shell::substituteMissingFonts();
    if (const auto problem = vantrel::platform::DeviceTable::instance().attachImage(argv[1])) {
        std::fprintf(stderr, "%s\n", problem->c_str());
        return 3;
    }

    using namespace vantrel::shell;
    using Clock = std::chrono::steady_clock;
    vantrel::RecoverySession session;
    testing::FakeDialogs dialogs;
    Clock::time_point started;
    Clock::time_point finished;
    int entries = 0;
    runMainWindow(session, dialogs, {}, [&](MainWindow& window) {
        QTimer::singleShot(300, &window, [&window, &started] {
            started = Clock::now();
            window.findChild<QPushButton*>(QStringLiteral("按钮1"))->click();
        });
        dialogs.onCall = [&](const testing::DialogCall&) {
            finished = Clock::now();
            entries = window.foundFiles().entryCount();
            QTimer::singleShot(0, &window, [&window] { window.close(); });
        };
    });
    if (dialogs.calls.size() != 1 || dialogs.calls[0].kind != testing::DialogCall::Kind::inform) {
        std::fprintf(stderr, "the scan did not end with its completion message\n");
        return 1;
    }
    const double seconds = std::chrono::duration<double>(finished - started).count();
    const double bytes = static_cast<double>(session.scanState().totalSectors) * 512.0;
    std::printf("seconds %.3f\nbytes %.0f\nMB/s %.1f\nentries %d\n", seconds, bytes, bytes / seconds / 1e6,
                entries);
    return 0;
}
