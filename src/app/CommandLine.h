#pragma once
// The vantrel host program's command line, callable in-process so that tests run it like a
// user would, without a child process.
//
//   vantrel                      the window, with the machine's disks
//   vantrel gui [IMAGE...]       the window, with images attached as drives
//   vantrel drives [IMAGE...]    the letters and what backs them
//   vantrel scan SOURCE          the AVI files found on a letter, an image or a device
//   vantrel recover SOURCE -o DIR
//
// Works on the process's device table as it finds it (empty in a fresh process), so a test
// may attach images and inject unreadable ranges before the call.

#include <ostream>
#include <string>
#include <vector>

#include "app/Console.h"

namespace vantrel::app {

// argv[0] is the program's name. Standard error is a terminal decides the progress line;
// Ctrl-C is watched while a scan or a save runs. Returns the exit status (ExitCode.h).
int runCommandLine(int argc, char** argv, std::ostream& out, std::ostream& err);

// arguments without the program's name.
int runCommandLine(const std::vector<std::string>& arguments, const Console& console);

}  // namespace vantrel::app
