#pragma once
// How `vantrel scan` prints what it found: a table (name, start sector, sector count, bytes)
// or a JSON array of objects with the keys name, start_sector, sector_count and bytes.

#include <ostream>

#include "carve/FoundFileList.h"

namespace vantrel::app {

void printEntryTable(const FoundFileList& list, std::ostream& out);
void printEntryJson(const FoundFileList& list, std::ostream& out);

}  // namespace vantrel::app
