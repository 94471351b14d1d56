#pragma once
// vantrel repair FILE [-o OUT]: a playable copy of an AVI file the user already has (one
// recovered earlier, by any tool, or copied from a card). Without -o it says what it would fix.

#include <string>

#include "app/Console.h"

namespace vantrel::app {

struct RepairOptions {
    std::string file;
    std::string output;  // empty: only say what would be fixed
};

// Exit status: without OUT, 0 when nothing needs fixing and 1 when something does; with OUT,
// 0 when the copy was written or nothing needed fixing, 1 when no copy could be made or
// written, 2 for an OUT that exists or is FILE itself, 3 when FILE cannot be read.
int runRepairCommand(const RepairOptions& options, const Console& console);

}  // namespace vantrel::app
