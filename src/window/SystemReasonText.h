#pragma once
// The reason a file could not be written, in the words the window's messages use: Chinese
// for the failures a user meets (no space, a read-only medium, no permission, no such
// folder, an input/output error, a file too large, too many open files); any other reason
// as the system gave it.

#include <optional>
#include <string>
#include <string_view>

namespace vantrel::window {

enum class CommonFailure {
    noSpace,
    readOnly,
    noPermission,
    noSuchFolder,
    inputOutput,
    fileTooLarge,
    tooManyOpenFiles,
};

// systemReason as the output layer reports it: the system's own text for an error code.
std::string reasonForUser(std::string_view systemReason);

// The failure that the system's text stands for, when it is one of the common ones; one file
// per platform, as each words its errors in its own way.
std::optional<CommonFailure> commonFailureOf(std::string_view systemReason);

// The Chinese words for a common failure.
const char* commonFailureText(CommonFailure failure);

}  // namespace vantrel::window
