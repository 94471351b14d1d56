#pragma once
// The preview's player over libmpv, drawing into a native window given by its id.
//
// Everything runs on the GUI thread except mpv's wakeup callback, which only queues a call
// back onto this object's thread; that call then drains mpv's events. The mpv core is made
// on first use and released by shutdown(), which must run while the video window exists:
// an mpv whose window went first ends the process with an X error.

#include <string>

#include <QObject>
#include <QString>

#include "window/PreviewPlayer.h"
#include "shell/WindowCore.h"

struct mpv_handle;

namespace vantrel::shell {

// mpv's video and audio outputs for a Qt platform ("" leaves mpv's own choice). On X11 the
// picture goes through vo=x11 into the given window; without a display (offscreen tests)
// both are null: files still open and play, and their properties can be read.
struct MpvOutputs {
    std::string videoOutput;
    std::string audioOutput;
};
MpvOutputs mpvOutputsFor(const QString& platformName);

class MpvPlayer final : public QObject, public PreviewPlayer {
    Q_OBJECT

public:
    explicit MpvPlayer(MpvOutputs outputs, QObject* parent = nullptr);
    ~MpvPlayer() override;

    void setVideoWindow(window::NativeWindowHandle window) override;
    bool open(const std::filesystem::path& file) override;
    void play() override;
    void stop() override;
    void close() override;
    void shutdown() override;

    std::string fileFormat() const override;
    std::optional<double> durationSeconds() const override;
    bool isPlaying() const override;

private:
    static void wakeUp(void* context);
    bool ensureCore();
    void drainEvents();
    bool flag(const char* property) const;

    MpvOutputs outputs_;
    mpv_handle* handle_ = nullptr;
    window::NativeWindowHandle videoWindow_ = 0;
    bool coreFailed_ = false;  // mpv could not be started; not tried again
    bool shutDown_ = false;
};

}  // namespace vantrel::shell
