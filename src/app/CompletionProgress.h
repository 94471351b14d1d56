#pragma once
// The progress of `vantrel recover` once its scan has read the volume and reassembly has begun
// (which the scan's line tells, ScanRun.h): the files it held back
// (found broken, or never closed) are completed from their fragments on threads of their own,
// which on a card full of fragmented recordings is most of the writing. The same line as the
// scan's, drawn on the same terms (a terminal only, at most every 200 ms), tells the phase, the
// files completed of those handed over so far, and the bytes written for them:
// "completing 42.5%  80.0 MB/s  written 1.2 GB  3 of 8 completed  0:12 left". The percent,
// speed and time left are those of the bytes still to be written into the files handed over;
// files rebuilt later add to the whole.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "app/ProgressLine.h"
#include "disk/SectorRange.h"
#include "output/CountingPassFile.h"
#include "output/OnePassWriter.h"

namespace vantrel::app {

class CompletionProgress {
public:
    explicit CompletionProgress(ProgressLine& line) : line_(line) {}
    CompletionProgress(const CompletionProgress&) = delete;
    CompletionProgress& operator=(const CompletionProgress&) = delete;

    // The held file is about to be completed to the extents' bytes: its writes and its end
    // are counted from now on.
    void handOver(HeldPassFile& held, std::span<const SectorRange> extents);
    // A file written whole from its fragments on the caller's thread (one the pass wrote as
    // found, before the grid was known): byteCount of it to write, then what was written of it
    // once it ended, saved or not.
    void toWrite(std::int64_t byteCount);
    void written(std::int64_t byteCount);
    // Redraws the line, when due.
    void show();
    // Ctrl-C: the files handed over refuse their writes from now on, so that those not yet
    // complete are given up and removed (CountingPassFile.h); those made whole stay.
    void stop() { tally_->stopped.store(true); }
    bool stopped() const { return tally_->stopped.load(); }
    // What the line shows.
    ProgressSnapshot snapshot() const;

private:
    using Clock = std::chrono::steady_clock;
    ProgressLine& line_;
    std::shared_ptr<PassFileTally> tally_ = std::make_shared<PassFileTally>();
    std::int32_t filesHandedOver_ = 0;
    std::int64_t bytesToWrite_ = 0;
    std::optional<Clock::time_point> started_;  // the first file handed over
};

}  // namespace vantrel::app
