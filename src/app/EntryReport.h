#pragma once
// How `vantrel scan` prints what it found: a table (name, start sector, sector count, bytes,
// state, duration) or a JSON array of objects with the keys name, start_sector, sector_count,
// bytes, state, damaged_at_byte, frames, width, height, fps, video_codec, duration_s and
// unreadable_sectors. An entry that holds sectors the reads met unreadable is damaged where
// the first of them lies (or where its chunks broke, when that comes first), and says so.
// What is not known is null in JSON and "-" in the table; an entry the scan did not judge
// (it was stopped first) has the state null, shown as "unknown".

#include <cstdint>
#include <ostream>
#include <string>

#include "model/FoundFileList.h"
#include "disk/UnreadableSectors.h"

namespace vantrel::app {

void printEntryTable(const FoundFileList& list, std::ostream& out, const UnreadableSectors& unreadable = {});
void printEntryJson(const FoundFileList& list, std::ostream& out, const UnreadableSectors& unreadable = {});

// "complete", "damaged at 43%" (the share of the entry's bytes before the damage, rounded
// down), "unfinalised", "unknown", from the verdict of the file's chunks. A file with
// unreadable sectors: "damaged: 24 sectors never read, from byte 1,204,224", or "damaged at
// 43%; 24 sectors never read, from byte 1,204,224" when its chunks broke before them.
std::string entryStateText(const EntryVerdict& verdict, std::int64_t entryBytes, const UnreadableShare& unreadable = {});

// 1204224 as "1,204,224".
std::string groupedDigits(std::int64_t value);

}  // namespace vantrel::app
