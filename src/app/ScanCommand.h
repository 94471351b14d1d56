#pragma once
// `vantrel scan SOURCE [--json] [--stats] [--image IMG]... [--no-system]`: lists the AVI files found on
// a volume or in an image, as a table or as JSON, on standard output. Warnings and errors go
// to standard error.

#include "app/Console.h"
#include "app/SourceVolume.h"

namespace vantrel::app {

struct ScanOptions {
    SourceRequest source;
    bool json = false;
    bool stats = false;  // how many bytes were read, on standard error
};

// Exit status: done; doneWithFailures when sectors could not be read or Ctrl-C stopped the
// scan (what was found so far is printed); sourceUnreadable when the source cannot be
// opened or read; usage for --image with a path.
int runScanCommand(const ScanOptions& options, const Console& console);

}  // namespace vantrel::app
