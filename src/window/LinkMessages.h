#pragma once
// Texts of the messages the link commands give: a link that could not be opened, and where
// the documentation is when 关于我们 finds no README to open.

#include <filesystem>
#include <string>

namespace vantrel::window {

// Nothing on this system could open the address.
std::string linkNotOpenedMessage(const std::string& address);

// No home page is set and the installed README (readmePath; empty when the build knows
// none) is missing: where the user finds the documentation instead.
std::string documentationWhereaboutsMessage(const std::filesystem::path& readmePath);

}  // namespace vantrel::window
