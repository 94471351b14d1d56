#pragma once
// Saves every checked entry of the list into a folder, one file per entry named after it; a
// name that is taken is never replaced, the file goes under the next free one instead.
// Failures are collected, never hidden: a file that could not be created or written whole is
// named with the system's reason and removed, files written correctly stay, and sectors that
// could not be read (saved as zeros) are counted, with the files that hold them.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "disk/SectorReader.h"
#include "model/FoundFileList.h"
#include "model/ProgressArithmetic.h"
#include "output/EntryCopier.h"
#include "platform/OpenFolder.h"

namespace vantrel {

struct SaveFailure {
    std::string fileName;
    CopyOutcome outcome = CopyOutcome::writeFailed;
    std::string reason;        // the system's reason, for writeFailed
    bool partialRemoved = false;  // a partial file was created, then removed; false: none was made
};

// A file saved under another name than its entry's, because that name was taken.
struct RenamedFile {
    std::string entryName;
    std::string fileName;
};

// A file written at its full length in which sectors that could not be read stand as zeros.
struct ZeroFilledFile {
    std::string fileName;
    std::int64_t sectorCount = 0;        // of the entry
    std::int64_t unreadableSectors = 0;  // of those, saved as zeros
    std::int64_t firstUnreadableSector = -1;
};

struct SaveReport {
    std::int32_t filesWritten = 0;
    std::vector<SaveFailure> failures;
    std::int64_t unreadableSectors = 0;
    bool volumeOpened = true;  // false: the drive could not be opened, nothing was copied
    bool cancelled = false;
    // Files being written when a one-pass recovery ended before their last sector (a stop, a
    // source that went away); they were removed.
    std::int32_t filesLeftOpen = 0;
    std::vector<std::string> writtenFiles;        // entry names
    std::vector<RenamedFile> renamedFiles;        // those of writtenFiles saved under another name
    std::vector<ZeroFilledFile> zeroFilledFiles;  // those of writtenFiles that hold zeros for lost sectors
    // A one-pass recovery's files written as found that could not be written again from their
    // fragments after the scan (a source gone by then): kept as they are, not counted as saved.
    std::vector<RenamedFile> keptAsFound;
    bool complete() const {
        return failures.empty() && unreadableSectors == 0 && volumeOpened && !cancelled && filesLeftOpen == 0;
    }
};

struct SaveHooks {
    std::function<void()> beforeEntry;                  // lets pending events run
    std::function<void(const ProgressShare&)> progress;  // after every entry, checked or not
    std::function<bool()> cancelled;                    // asked before and inside every entry
};

// What a walk over the checked entries does after one of them.
enum class EntryStep { goOn, stop };

// Walks the entries present when it starts, by index, and hands each checked one to
// forChecked; an entry that has gone from the list meanwhile reads as unchecked. The hooks'
// pump runs before every entry and their progress after it. Gives true when the hooks'
// cancel stopped the walk between entries; a stop that forChecked asks for gives false.
bool forEachCheckedEntry(const FoundFileList& list, const SaveHooks& hooks,
                         const std::function<EntryStep(std::int32_t index)>& forChecked);

// Saves by forEachCheckedEntry. Stops early when the drive cannot be opened or on cancel.
// Every file is made in the folder held open: one that is renamed or swapped for a link while
// the save runs still receives them all.
SaveReport saveCheckedEntries(SectorReader& reader, DriveLetter driveLetter, const FoundFileList& list,
                              const std::shared_ptr<const platform::OpenFolder>& folder, const SaveHooks& hooks = {});
// The same into the folder at the path, opened once at the start; a folder that cannot be
// opened fails every checked entry with the reason.
SaveReport saveCheckedEntries(SectorReader& reader, DriveLetter driveLetter, const FoundFileList& list,
                              const std::filesystem::path& folder, const SaveHooks& hooks = {});

}  // namespace vantrel
