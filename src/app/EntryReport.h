#pragma once
// How `vantrel scan` prints what it found: a table (name, start sector, sector count, bytes,
// state, duration) or a JSON array of objects with the keys name, start_sector, sector_count,
// bytes, state, damaged_at_byte, frames, width, height, fps, video_codec and duration_s.
// What is not known is null in JSON and "-" in the table; an entry the scan did not judge
// (it was stopped first) has the state null, shown as "unknown".

#include <cstdint>
#include <ostream>
#include <string>

#include "model/FoundFileList.h"

namespace vantrel::app {

void printEntryTable(const FoundFileList& list, std::ostream& out);
void printEntryJson(const FoundFileList& list, std::ostream& out);

// "complete", "damaged at 43%" (the share of the entry's bytes before the damage, rounded
// down), "unfinalised", "unknown".
std::string entryStateText(const EntryVerdict& verdict, std::int64_t entryBytes);

}  // namespace vantrel::app
