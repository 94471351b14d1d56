#pragma once
// What the scan loop tells whoever runs it of its progress, and asks whether to go on. The
// scan runs on the thread of the user interface: it reports its turns so that the one running
// it can dispatch pending events now and then (a click on Stop, a timer tick that shows the
// position), and it asks stopped() wherever it may end early.

#include <cstdint>

namespace vantrel {

class ScanPace {
public:
    virtual ~ScanPace() = default;

    // turns cheap turns were made (sector tests, walk steps over bytes at hand): most calls
    // must cost next to nothing.
    virtual void turnsMade(std::uint32_t turns) = 0;
    // A slow step ended (a read of the device, a chunk): a good moment to look at the clock.
    virtual void slowStepMade() = 0;
    // The scan is to end at once: a stop was asked for.
    virtual bool stopped() const = 0;
};

}  // namespace vantrel
