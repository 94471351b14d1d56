#include <cstdlib>

#include "HandlersFixture.h"

namespace vantrel::window::testing {

// GetTempPath reads TMP first, then TEMP.
TemporaryFolderOverride::TemporaryFolderOverride(const std::filesystem::path& folder) {
    for (const char* name : {"TMP", "TEMP"}) {
        const char* before = std::getenv(name);
        saved_.emplace_back(name, before ? std::optional<std::string>(before) : std::nullopt);
        _putenv_s(name, folder.string().c_str());
    }
}

TemporaryFolderOverride::~TemporaryFolderOverride() {
    // An empty value removes the variable.
    for (const auto& [name, value] : saved_) _putenv_s(name.c_str(), value ? value->c_str() : "");
}

}  // namespace vantrel::window::testing
