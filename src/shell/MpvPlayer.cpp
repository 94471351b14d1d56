#include "shell/MpvPlayer.h"

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <utility>

#include <QMetaObject>
#include <mpv/client.h>

#include "shell/BoundedCall.h"

namespace vantrel::shell {
namespace {

// How long the window waits for the player to end when it closes.
constexpr std::chrono::milliseconds kTerminateLimit(500);

void setOption(mpv_handle* handle, const char* name, const std::string& value) {
    if (!value.empty()) mpv_set_option_string(handle, name, value.c_str());
}

}  // namespace

MpvOutputs mpvOutputsFor(const QString& platformName) {
    if (platformName == QStringLiteral("xcb")) return {"x11", ""};
    if (platformName == QStringLiteral("offscreen") || platformName == QStringLiteral("minimal")) return {"null", "null"};
    return {};
}

MpvPlayer::MpvPlayer(MpvOutputs outputs, QObject* parent) : QObject(parent), outputs_(std::move(outputs)) {}

MpvPlayer::~MpvPlayer() { shutdown(); }

// Runs on one of mpv's threads, so it only queues the draining onto the player's thread; a
// call still queued when the player is deleted is dropped with it.
void MpvPlayer::wakeUp(void* context) {
    auto* player = static_cast<MpvPlayer*>(context);
    QMetaObject::invokeMethod(player, [player] { player->drainEvents(); }, Qt::QueuedConnection);
}

bool MpvPlayer::ensureCore() {
    if (handle_) return true;
    if (coreFailed_ || shutDown_) return false;
    // mpv refuses to start when numbers would be read with another decimal separator, and
    // QApplication has set the user's locale.
    std::setlocale(LC_NUMERIC, "C");
    handle_ = mpv_create();
    if (!handle_) {
        coreFailed_ = true;
        return false;
    }
    setOption(handle_, "vo", outputs_.videoOutput);
    setOption(handle_, "ao", outputs_.audioOutput);
    // Only what the preview needs: no user configuration, no scripts, no keys or mouse
    // taken from the window (the window keeps its shortcuts), the last frame kept at the end.
    for (const char* name : {"config", "load-scripts", "ytdl", "input-default-bindings", "input-vo-keyboard",
                             "input-cursor", "osc", "terminal", "force-window"})
        mpv_set_option_string(handle_, name, "no");
    mpv_set_option_string(handle_, "keep-open", "yes");
    mpv_set_option_string(handle_, "idle", "yes");
    if (videoWindow_ != 0) {
        auto window = static_cast<std::int64_t>(videoWindow_);
        mpv_set_option(handle_, "wid", MPV_FORMAT_INT64, &window);
    }
    mpv_set_wakeup_callback(handle_, &MpvPlayer::wakeUp, this);
    if (mpv_initialize(handle_) < 0) {
        mpv_set_wakeup_callback(handle_, nullptr, nullptr);
        mpv_terminate_destroy(handle_);
        handle_ = nullptr;
        coreFailed_ = true;
        return false;
    }
    return true;
}

void MpvPlayer::drainEvents() {
    while (handle_) {
        const mpv_event* event = mpv_wait_event(handle_, 0);
        if (event->event_id == MPV_EVENT_NONE) break;
    }
}

void MpvPlayer::setVideoWindow(window::NativeWindowHandle window) {
    if (window == videoWindow_) return;
    videoWindow_ = window;
    if (!handle_) return;
    auto id = static_cast<std::int64_t>(window);
    mpv_set_property(handle_, "wid", MPV_FORMAT_INT64, &id);
}

bool MpvPlayer::open(const std::filesystem::path& file) {
    if (!ensureCore()) return false;
    mpv_set_property_string(handle_, "pause", "yes");
    const std::string path = file.string();
    const char* command[] = {"loadfile", path.c_str(), "replace", nullptr};
    return mpv_command(handle_, command) >= 0;
}

void MpvPlayer::play() {
    if (handle_) mpv_set_property_string(handle_, "pause", "no");
}

void MpvPlayer::stop() {
    if (!handle_) return;
    mpv_set_property_string(handle_, "pause", "yes");
    const char* command[] = {"seek", "0", "absolute", nullptr};
    mpv_command(handle_, command);  // fails harmlessly when nothing is open
}

void MpvPlayer::close() {
    if (!handle_) return;
    const char* command[] = {"stop", nullptr};
    mpv_command(handle_, command);
}

void MpvPlayer::shutdown() {
    shutDown_ = true;
    if (!handle_) return;
    // mpv's threads must queue no more calls to a player that is going.
    mpv_set_wakeup_callback(handle_, nullptr, nullptr);
    mpv_handle* handle = std::exchange(handle_, nullptr);
    // Ending the core takes milliseconds. One that does not end (a video output waiting on a
    // window that is going) must not keep the window, and the host's call of zerava, waiting
    // with it: it is left to end on its own.
    if (!finishWithin(kTerminateLimit, [handle] { mpv_terminate_destroy(handle); }))
        std::fputs("vantrel: the player did not shut down in time; it is left to end with the process\n", stderr);
}

std::string MpvPlayer::fileFormat() const {
    if (!handle_) return {};
    char* format = mpv_get_property_string(handle_, "file-format");
    if (!format) return {};
    std::string text = format;
    mpv_free(format);
    return text;
}

std::optional<double> MpvPlayer::durationSeconds() const {
    double seconds = 0;
    if (!handle_ || mpv_get_property(handle_, "duration", MPV_FORMAT_DOUBLE, &seconds) < 0) return std::nullopt;
    return seconds;
}

bool MpvPlayer::flag(const char* property) const {
    int value = 0;
    return handle_ && mpv_get_property(handle_, property, MPV_FORMAT_FLAG, &value) >= 0 && value != 0;
}

bool MpvPlayer::isPlaying() const {
    return !fileFormat().empty() && !flag("pause") && !flag("eof-reached") && !flag("idle-active");
}

}  // namespace vantrel::shell
