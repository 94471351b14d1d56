#pragma once
// `vantrel recover SOURCE -o DIR [--only NAME...] [--complete-only] [--force] [--image IMG]...
// [--no-system]`: scans the source, then saves every entry found (or the named ones, or only
// the complete ones) as DIR/<name>, each exactly its sectors, read the way the window's save
// reads them. Each saved file is listed with its state; entries left out for not being
// complete are listed as skipped. A name that is taken is never replaced: the file goes under
// the next free one, and the report says so.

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
};

// Exit status:
//  usage            the output folder lies on the volume being read (without --force);
//  sourceUnreadable the source cannot be opened or read (then nothing more is saved);
//  doneWithFailures the output folder cannot be created or written, a file was not saved
//                   (its partial file is removed; the files saved stay), sectors were read
//                   as zeros, a name given with --only was not found, or Ctrl-C stopped it;
//  done             otherwise.
int runRecoverCommand(const RecoverOptions& options, const Console& console);

}  // namespace vantrel::app
