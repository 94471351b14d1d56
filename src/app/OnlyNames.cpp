#include "app/OnlyNames.h"

#include <unordered_map>
#include <unordered_set>

namespace vantrel::app {

std::vector<std::string> checkOnlyNamed(FoundFileList& list, const std::vector<std::string>& names) {
    // One pass over the list, so that a long list and many names stay cheap.
    std::unordered_map<std::string, std::vector<std::int32_t>> indexesByName;
    for (std::int32_t i = 0; i < list.entryCount(); ++i) indexesByName[list.entryName(i)].push_back(i);

    list.setAllChecked(false);
    std::vector<std::string> missing;
    std::unordered_set<std::string> reported;
    for (const std::string& name : names) {
        const auto found = indexesByName.find(name);
        if (found == indexesByName.end()) {
            if (reported.insert(name).second) missing.push_back(name);
            continue;
        }
        for (const std::int32_t index : found->second) list.setChecked(index, true);
    }
    return missing;
}

}  // namespace vantrel::app
