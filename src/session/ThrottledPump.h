#pragma once
// The faces' event pump: lets a long loop on the user-interface thread (the scan, through
// PumpedScanPace) hand control to pending events without paying for it on every pass.
// Dispatching an idle event loop costs microseconds, which the scan would pay 100,000 times a
// chunk; reading the clock costs tens of nanoseconds. So a call only counts, every
// callsPerClockCheck-th call reads the clock, and the dispatch runs once interval has passed
// since the last one.

#include <chrono>
#include <cstdint>
#include <functional>

namespace vantrel {

class ThrottledPump {
public:
    using Clock = std::chrono::steady_clock;

    explicit ThrottledPump(std::function<void()> dispatch,
                           std::chrono::microseconds interval = std::chrono::milliseconds(5),
                           std::uint32_t callsPerClockCheck = 256)
        : dispatch_(std::move(dispatch)), interval_(interval),
          callsPerClockCheck_(callsPerClockCheck == 0 ? 1 : callsPerClockCheck) {}

    // Called from inside loops, as often as the loop turns.
    void pump() { pumpTurns(1); }

    // The same as turns calls of pump(), for a loop that makes its cheap turns in runs.
    void pumpTurns(std::uint32_t turns) {
        callsSinceCheck_ += turns;
        if (callsSinceCheck_ < callsPerClockCheck_) return;
        callsSinceCheck_ = 0;
        pumpIfDue();
    }

    // Looks at the clock now: for the points between slow steps (after a chunk read).
    void pumpIfDue() {
        const Clock::time_point now = Clock::now();
        if (hasDispatched_ && now - lastDispatch_ < interval_) return;
        hasDispatched_ = true;
        lastDispatch_ = now;
        if (dispatch_) dispatch_();
    }

private:
    std::function<void()> dispatch_;
    std::chrono::microseconds interval_;
    std::uint32_t callsPerClockCheck_;
    std::uint32_t callsSinceCheck_ = 0;
    Clock::time_point lastDispatch_{};
    bool hasDispatched_ = false;
};

}  // namespace vantrel
