#pragma once
// `vantrel recover SOURCE -o DIR [--only NAME...] [--complete-only] [--stats] [--force]
// [--image IMG]... [--no-system]`: scans the source once and saves every entry found (or the
// named ones, or only the complete ones) as DIR/<name>, each exactly its sectors, written from
// the bytes the scan reads as it passes over them. Each saved file is listed with its state;
// entries left out for not being complete are listed as skipped. A name that is taken is never
// replaced: the file goes under the next free one, and the report says so.

#include <string>
#include <vector>

#include "app/Console.h"
#include "app/SourceVolume.h"

namespace vantrel::app {

struct RecoverOptions {
    SourceRequest source;
    std::string outputFolder;
    std::vector<std::string> onlyNames;  // empty: every entry
    bool force = false;                  // save even into a folder on the volume being read
    bool completeOnly = false;           // leave out entries whose state is not complete
    bool stats = false;                  // how many bytes were read, on standard error
    bool playable = false;               // also a playable copy, in DIR/playable, of each saved file that needs one
    bool asFound = false;                // fragmented files are not rebuilt: every entry as found
};

// Exit status:
//  usage            the output folder lies on the volume being read (without --force);
//  sourceUnreadable the source cannot be opened, or went away midway (the files saved before
//                   stay, the ones being written are removed);
//  doneWithFailures the output folder cannot be created or written, a file was not saved
//                   (its partial file is removed; the files saved stay), sectors were read
//                   as zeros, a name given with --only was not found, or Ctrl-C stopped it
//                   (the files saved stay, the ones being written are removed);
//  done             otherwise.
int runRecoverCommand(const RecoverOptions& options, const Console& console);

}  // namespace vantrel::app
