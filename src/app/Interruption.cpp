#include "app/Interruption.h"

namespace vantrel::app {

Interruption::Interruption(const Console& console) : given_(console.interrupted) {
    if (!given_) watch_.emplace();
}

bool Interruption::requested() const { return given_ ? given_() : watch_->requested(); }

}  // namespace vantrel::app
