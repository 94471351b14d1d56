#pragma once
// The window from the host: loads libvantrel.so and calls its zerava. The library holds the
// process's device table, so images are attached through the library's own entry point.

#include <string>
#include <vector>

namespace vantrel::app {

// Loads the library (next to this executable, else in its installed folder relative to the
// executable, such as ../lib/<multiarch>/vantrel, else in ../lib, else wherever the dynamic
// loader finds it), adds the machine's disks when withSystemDisks, attaches every
// image in order (with the mapfile of the same place in mapfiles, where one is given), then
// shows the window and returns once it has been closed.
// Returns the exit status: 0 after the window closed; 3 when an image cannot be attached
// or its mapfile does not fit it
// (the error names it, nothing is shown); 2 when there is no display to show the window on
// or the library cannot be loaded. Errors go to stderr.
int runGui(const std::vector<std::string>& images, const std::vector<std::string>& mapfiles, bool withSystemDisks);

}  // namespace vantrel::app
