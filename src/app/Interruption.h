#pragma once
// Where a command learns of Ctrl-C: the console's own check when it has one (tests), else a
// SIGINT watch that lives as long as this object.

#include <functional>
#include <optional>

#include "app/Console.h"
#include "app/InterruptWatch.h"

namespace vantrel::app {

class Interruption {
public:
    explicit Interruption(const Console& console);
    bool requested() const;
    std::function<bool()> check() const {
        return [this] { return requested(); };
    }

private:
    std::function<bool()> given_;
    std::optional<InterruptWatch> watch_;
};

}  // namespace vantrel::app
