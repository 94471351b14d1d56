#pragma once
// Turns the SOURCE of `vantrel scan` and `vantrel recover` into a letter of the device table
// and the scan state that goes with it.
//  - A drive letter ("E:", "E", either case): the machine's disks (unless left out) and the
//    images named are attached first, in that order, so letters match `vantrel drives`; the
//    size is what selectDrive finds.
//  - A bare letter ("E") that is also a path in the current folder is refused (usage), the
//    message naming both spellings ("E:" and "./E").
//  - Anything else is a path to an image file or a block device, attached whole as one
//    volume and scanned from its first byte; its total is its length in sectors, rounded up.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/ExitCode.h"
#include "disk/VolumeSizer.h"
#include "platform/DriveLetter.h"
#include "session/RecoverySession.h"

namespace vantrel::app {

struct SourceRequest {
    std::string source;
    std::vector<std::string> images;  // only with a drive letter
    std::vector<std::string> imageMapfiles;  // of each image, in order; empty or "" for none
    std::string mapfile;                     // of SOURCE when it is a path; "" for none
    bool withSystemDisks = true;      // only with a drive letter
};

struct ResolvedSource {
    DriveLetter letter;
    std::string shownName;     // "E:" or the path, for messages
    std::string backingPath;   // the device node or image file behind the letter
    SizeSource sizeSource = SizeSource::none;
};

struct SourceFailure {
    ExitCode code = ExitCode::sourceUnreadable;
    std::string message;
};

// On success the session has the source selected: its letter, sector 0 and the total (always
// above 0: a source whose size cannot be found, or an empty one, is a failure, since scanning
// it would report an empty scan as a finished one).
std::variant<ResolvedSource, SourceFailure> resolveSource(const SourceRequest& request, RecoverySession& session);

}  // namespace vantrel::app
