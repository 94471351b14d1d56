#pragma once
// A found file's verdict together with the sectors of it that could not be read. Its chunks
// may all look right (zeros between two frames are no chunk header a walk trips over), but a
// file with sectors that hold zeros instead of data is not whole: it is damaged where the
// first of them lies, or earlier when its chunks already broke there.

#include "carve/EntryVerdict.h"
#include "disk/UnreadableSectors.h"

namespace vantrel {

EntryVerdict withUnreadableSectors(EntryVerdict verdict, const UnreadableShare& unreadable);

}  // namespace vantrel
