#pragma once
// The one-line progress display of a scan or a save on standard error: percent, MB/s (10^6
// bytes per second, as dd counts), how many entries so far, and the time left.

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

namespace vantrel::app {

struct ProgressSnapshot {
    std::string_view phase;        // "scanning", "saving"
    std::int64_t doneBytes = 0;
    std::int64_t totalBytes = 0;  // below 0: a phase whose share done is not known
    std::int32_t entries = 0;
    std::string_view entriesWord;  // "found", "saved"
    double elapsedSeconds = 0;
    // The one-pass recovery also shows what it read from the source and what it wrote into
    // files so far; below 0: not shown.
    std::int64_t readBytes = -1;
    std::int64_t writtenBytes = -1;
    // How many entries there are to do, for a count of a known whole ("3 of 8 completed");
    // below 0: not shown.
    std::int32_t entriesTotal = -1;
};

// "scanning 42.5%  812.3 MB/s  3 found  0:12 left", and with the bytes read and written
// "recovering 42.5%  812.3 MB/s  read 1.2 GB  written 310.5 MB  3 saved  0:12 left". The speed
// and the time left show "--" until some bytes are done; the percent is capped at 100 and is
// "0%" for a total of 0. Byte counts are in units of 10^3. With a whole to count against, the
// entries read "3 of 8 completed". A phase whose share done is not known shows no percent,
// speed or time left: "reassembling  2 to rebuild".
std::string progressLineText(const ProgressSnapshot& snapshot);

// Seconds as "m:ss", or "h:mm:ss" from one hour on.
std::string durationText(std::int64_t seconds);

class ProgressLine {
public:
    using Clock = std::chrono::steady_clock;

    // Draws nothing when not enabled. Redraws at most once per minInterval.
    ProgressLine(std::ostream& err, bool enabled,
                 std::chrono::milliseconds minInterval = std::chrono::milliseconds(200));
    ~ProgressLine() { clear(); }
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // Seconds since the line was made, for the snapshot's elapsedSeconds.
    double elapsedSeconds() const;

    // Redraws the line in place when enabled and due.
    void show(const ProgressSnapshot& snapshot);
    // The same, due or not: for the line of a phase that begins and is not redrawn soon.
    void showNow(const ProgressSnapshot& snapshot);
    // Erases a drawn line, so that the next message starts on a clean line.
    void clear();

private:
    std::ostream& err_;
    bool enabled_;
    std::chrono::milliseconds minInterval_;
    Clock::time_point started_;
    Clock::time_point lastDrawn_{};
    std::size_t drawnWidth_ = 0;
};

}  // namespace vantrel::app
