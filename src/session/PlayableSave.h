#pragma once
// Playable copies of the checked entries, read from the volume (each entry's extents in
// order) into a folder: for every entry that needs one (never closed, cut, damaged,
// reassembled without an index, an index that does not match); complete and consistent
// entries get none. The copy of an entry holds exactly the chunks its file as found holds.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "disk/SectorReader.h"
#include "model/FoundFileList.h"
#include "output/SaveRun.h"
#include "platform/DriveLetter.h"
#include "platform/OpenFolder.h"
#include "playable/PlayableCopy.h"

namespace vantrel {

struct PlayableCopyMade {
    std::string entryName;
    std::string fileName;  // the name it went under: another when the entry's was taken
    std::vector<playable::Fix> fixes;
    std::int64_t frames = 0;
};

struct PlayableCopyProblem {
    std::string entryName;
    std::string reason;
};

struct PlayableSaveReport {
    std::vector<PlayableCopyMade> made;
    std::vector<std::string> notNeeded;         // complete and consistent
    std::vector<PlayableCopyProblem> refused;   // no consistent copy can be made
    std::vector<PlayableCopyProblem> failures;  // a copy that could not be written
    std::int64_t unreadableSectors = 0;         // read as zeros
    bool volumeOpened = true;
    bool cancelled = false;
    std::int32_t checkedEntries = 0;
    bool complete() const { return failures.empty() && volumeOpened && !cancelled; }
};

// hooks.beforeEntry also runs every few MiB inside a large entry, so that the window stays
// responsive; hooks.cancelled stops between and inside entries (the copy being written is
// removed).
// Every copy is made in the folder held open, as every file of a save is.
PlayableSaveReport savePlayableCopiesOfChecked(SectorReader& reader, DriveLetter driveLetter, const FoundFileList& list,
                                               const std::shared_ptr<const platform::OpenFolder>& folder,
                                               const SaveHooks& hooks = {});

}  // namespace vantrel
