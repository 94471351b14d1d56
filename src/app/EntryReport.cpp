#include "app/EntryReport.h"

#include <nlohmann/json.hpp>

#include "app/TextTable.h"
#include "disk/Geometry.h"

namespace vantrel::app {

void printEntryTable(const FoundFileList& list, std::ostream& out) {
    TextTable table;
    table.addColumn("NAME", TextTable::Align::left);
    table.addColumn("START SECTOR", TextTable::Align::right);
    table.addColumn("SECTORS", TextTable::Align::right);
    table.addColumn("BYTES", TextTable::Align::right);
    for (std::int32_t i = 0; i < list.entryCount(); ++i)
        table.addRow({list.entryName(i), std::to_string(list.entryStart(i)), std::to_string(list.entryLength(i)),
                      std::to_string(list.entryLength(i) * kSectorBytes)});
    table.print(out);
}

void printEntryJson(const FoundFileList& list, std::ostream& out) {
    nlohmann::ordered_json entries = nlohmann::ordered_json::array();
    for (std::int32_t i = 0; i < list.entryCount(); ++i)
        entries.push_back({{"name", list.entryName(i)},
                           {"start_sector", list.entryStart(i)},
                           {"sector_count", list.entryLength(i)},
                           {"bytes", list.entryLength(i) * kSectorBytes}});
    out << entries.dump(2) << '\n';
}

}  // namespace vantrel::app
