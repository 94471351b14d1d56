/*
 * Turns a stored number into text on request, with a bounds check.
 */
#include "model/PositionStore.h"

namespace vantrel {

std::string PositionStore::lineAt(std::size_t lineNumber) const {
    if (lineNumber >= numbers_.size()) return {};
    return std::to_string(numbers_[lineNumber]);
}

}  // namespace vantrel
