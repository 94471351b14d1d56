#include "shell/CloseWhenShown.h"

#include <cstdio>
#include <cstdlib>

#include <QComboBox>
#include <QEvent>
#include <QStringList>
#include <QTimer>

namespace vantrel::shell {
namespace {

class CloseOnShow : public QObject {
public:
    explicit CloseOnShow(MainWindow& window) : QObject(&window), window_(window) { window.installEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &window_ && event->type() == QEvent::Show && !reported_) {
            reported_ = true;
            report();
            // After the show has been handled, as if the user had closed the window at once.
            QTimer::singleShot(0, &window_, [this] { window_.close(); });
        }
        return false;
    }

private:
    void report() const {
        QStringList entries;
        if (const auto* selector = window_.findChild<QComboBox*>(QString::fromUtf8("驱动器框1")))
            for (int i = 0; i < selector->count(); ++i) entries << selector->itemText(i);
        std::printf("window shown: %s\n", entries.join(QStringLiteral(" | ")).toUtf8().constData());
        std::fflush(stdout);
    }

    MainWindow& window_;
    bool reported_ = false;
};

}  // namespace

std::function<void(MainWindow&)> closeWhenShownFromEnvironment() {
    const char* value = std::getenv(kCloseWhenShownVariable);
    if (value == nullptr || *value == '\0') return {};
    return [](MainWindow& window) { new CloseOnShow(window); };
}

}  // namespace vantrel::shell
