#include "app/ProgressLine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

#include "text/PercentText.h"

namespace vantrel::app {

std::string durationText(std::int64_t seconds) {
    seconds = std::max<std::int64_t>(seconds, 0);
    char text[32];
    const std::int64_t hours = seconds / 3600;
    const std::int64_t minutes = seconds / 60 % 60;
    const std::int64_t rest = seconds % 60;
    if (hours > 0)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(hours),
                      static_cast<long long>(minutes), static_cast<long long>(rest));
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(minutes), static_cast<long long>(rest));
    return text;
}

// "0 B", "512 B", "3.1 kB", "310.5 MB", "1.2 GB", "2.0 TB": bytes in units of 10^3, as dd counts.
std::string byteCountText(std::int64_t bytes) {
    static constexpr const char* kUnits[] = {"B", "kB", "MB", "GB", "TB"};
    double value = static_cast<double>(std::max<std::int64_t>(bytes, 0));
    std::size_t unit = 0;
    while (value >= 1000.0 && unit + 1 < std::size(kUnits)) {
        value /= 1000.0;
        ++unit;
    }
    char text[48];
    if (unit == 0)
        std::snprintf(text, sizeof text, "%lld B", static_cast<long long>(value));
    else
        std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
    return text;
}

std::string progressLineText(const ProgressSnapshot& s) {
    std::string entries = std::to_string(s.entries);
    if (s.entriesTotal >= 0) entries += " of " + std::to_string(s.entriesTotal);
    entries += " " + std::string(s.entriesWord);
    std::string bytes;
    if (s.readBytes >= 0) bytes += "read " + byteCountText(s.readBytes) + "  ";
    if (s.writtenBytes >= 0) bytes += "written " + byteCountText(s.writtenBytes) + "  ";
    if (s.totalBytes < 0) return std::string(s.phase) + "  " + bytes + entries;

    const std::int64_t done = std::clamp<std::int64_t>(s.doneBytes, 0, std::max<std::int64_t>(s.totalBytes, 0));
    const double percent = s.totalBytes > 0 ? 100.0 * static_cast<double>(done) / static_cast<double>(s.totalBytes) : 0.0;

    std::string speed = "-- MB/s";
    std::string left = "--:-- left";
    if (done > 0 && s.elapsedSeconds > 0) {
        const double bytesPerSecond = static_cast<double>(done) / s.elapsedSeconds;
        char text[48];
        std::snprintf(text, sizeof text, "%.1f MB/s", bytesPerSecond / 1e6);
        speed = text;
        const double secondsLeft = static_cast<double>(s.totalBytes - done) / bytesPerSecond;
        left = durationText(static_cast<std::int64_t>(std::ceil(secondsLeft))) + " left";
    }
    return std::string(s.phase) + " " + percentText(percent) + "  " + speed + "  " + bytes + entries + "  " + left;
}

ProgressLine::ProgressLine(std::ostream& err, bool enabled, std::chrono::milliseconds minInterval)
    : err_(err), enabled_(enabled), minInterval_(minInterval), started_(Clock::now()) {}

double ProgressLine::elapsedSeconds() const {
    return std::chrono::duration<double>(Clock::now() - started_).count();
}

void ProgressLine::show(const ProgressSnapshot& snapshot) {
    if (!enabled_) return;
    if (drawnWidth_ > 0 && Clock::now() - lastDrawn_ < minInterval_) return;
    showNow(snapshot);
}

void ProgressLine::showNow(const ProgressSnapshot& snapshot) {
    if (!enabled_) return;
    lastDrawn_ = Clock::now();
    const std::string text = progressLineText(snapshot);
    // Blanks cover what a longer previous line left behind.
    const std::size_t padding = drawnWidth_ > text.size() ? drawnWidth_ - text.size() : 0;
    err_ << '\r' << text << std::string(padding, ' ') << std::flush;
    drawnWidth_ = text.size();
}

void ProgressLine::clear() {
    if (drawnWidth_ == 0) return;
    err_ << '\r' << std::string(drawnWidth_, ' ') << '\r' << std::flush;
    drawnWidth_ = 0;
}

}  // namespace vantrel::app
