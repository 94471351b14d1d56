#pragma once
// The pace a session gives its scan: the face's pump runs as the scan turns, and the stop
// is the one stop() asks for in the scan state.

#include <cstdint>

#include "carve/ScanPace.h"
#include "disk/ScanState.h"
#include "session/ThrottledPump.h"

namespace vantrel {

class PumpedScanPace final : public ScanPace {
public:
    PumpedScanPace(ThrottledPump& pump, const ScanState& state) : pump_(pump), state_(state) {}

    void turnsMade(std::uint32_t turns) override { pump_.pumpTurns(turns); }
    void slowStepMade() override { pump_.pumpIfDue(); }
    bool stopped() const override { return state_.stopRequested; }

private:
    ThrottledPump& pump_;
    const ScanState& state_;
};

}  // namespace vantrel
