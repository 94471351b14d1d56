#pragma once
// The exit status of every vantrel command, as documented in `vantrel --help`.

namespace vantrel::app {

enum class ExitCode : int {
    done = 0,              // everything asked for was done
    doneWithFailures = 1,  // finished, but files (or standard output) were not written, sectors could not be read, or Ctrl-C
    usage = 2,             // the command line was wrong, or the command was refused as given
    sourceUnreadable = 3,  // the source (or a named image) does not exist or cannot be read
};

inline int exitStatus(ExitCode code) { return static_cast<int>(code); }

// The graver of two outcomes of a run that went ahead: a lost source over failures over done.
inline ExitCode worse(ExitCode a, ExitCode b) { return static_cast<int>(a) >= static_cast<int>(b) ? a : b; }

// The help text's account of the codes above.
inline constexpr const char* kExitCodeHelp =
    "Exit codes:\n"
    "  0  done\n"
    "  1  done with failures: a file was not written (also when the output folder\n"
    "     cannot be created or written into), sectors could not be read (scanned\n"
    "     or saved as zeros), a name given with --only was not found, Ctrl-C,\n"
    "     the output folder was moved or replaced while saving (the files are in\n"
    "     the folder first opened), or standard output could not be written\n"
    "  2  usage: bad arguments, or a refused output folder (on the volume being read)\n"
    "  3  the source (or an image named with it) does not exist, is a folder,\n"
    "     or cannot be opened or read, or its --mapfile cannot be read or does\n"
    "     not fit it\n"
    "  141  (SIGPIPE) standard output is a pipe whose reader went away\n"
    "     (vantrel scan --json IMG | head): the command ends there, quietly, as\n"
    "     Unix tools do; a recovery removes the files being written first\n";

}  // namespace vantrel::app
