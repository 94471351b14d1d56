#pragma once
// `vantrel recover --only NAME...`: which of the entries found are saved.

#include <cstdint>
#include <string>
#include <vector>

#include "model/FoundFileList.h"

namespace vantrel::app {

// Checks the entries named and no other; returns the names not in the list, each once, in
// the order given.
std::vector<std::string> checkOnlyNamed(FoundFileList& list, const std::vector<std::string>& names);

}  // namespace vantrel::app
