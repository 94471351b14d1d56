#pragma once
// `vantrel recover --only NAME... --complete-only`: which of the entries found are saved.

#include <cstdint>
#include <string>
#include <vector>

#include "model/FoundFileList.h"

namespace vantrel::app {

// Checks the entries named and no other; returns the names not in the list, each once, in
// the order given.
std::vector<std::string> checkOnlyNamed(FoundFileList& list, const std::vector<std::string>& names);

// Unchecks every checked entry whose state is not complete; returns their indexes, in list
// order.
std::vector<std::int32_t> uncheckIncomplete(FoundFileList& list);

}  // namespace vantrel::app
