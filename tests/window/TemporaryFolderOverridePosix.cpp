/*
 * Points TMPDIR at a given folder for as long as a TemporaryFolderOverride lives, then restores
 * what was there.
 */
#include <cstdlib>

#include "HandlersFixture.h"

namespace vantrel::window::testing {

TemporaryFolderOverride::TemporaryFolderOverride(const std::filesystem::path& folder) {
    const char* before = std::getenv("TMPDIR");
    // Copied before setenv, which may invalidate getenv's pointer; nullopt marks an unset
    // variable.
    saved_.emplace_back("TMPDIR", before ? std::optional<std::string>(before) : std::nullopt);
    ::setenv("TMPDIR", folder.string().c_str(), 1);
}

TemporaryFolderOverride::~TemporaryFolderOverride() {
    for (const auto& [name, value] : saved_) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
}

}  // namespace vantrel::window::testing
