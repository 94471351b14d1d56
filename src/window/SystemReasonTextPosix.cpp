// The output layer words a POSIX failure as strerror does; the common ones are recognised by
// comparing with strerror's text for their error numbers.

#include <cerrno>
#include <cstring>
#include <utility>

#include "window/SystemReasonText.h"

namespace vantrel::window {

std::optional<CommonFailure> commonFailureOf(std::string_view systemReason) {
    static constexpr std::pair<int, CommonFailure> kCommon[] = {
        {ENOSPC, CommonFailure::noSpace},
        {EROFS, CommonFailure::readOnly},          {EACCES, CommonFailure::noPermission},
        {EPERM, CommonFailure::noPermission},      {ENOENT, CommonFailure::noSuchFolder},
        {ENOTDIR, CommonFailure::noSuchFolder},    {EIO, CommonFailure::inputOutput},
        {EFBIG, CommonFailure::fileTooLarge},      {EMFILE, CommonFailure::tooManyOpenFiles},
        {ENFILE, CommonFailure::tooManyOpenFiles},
    };
    for (const auto& [error, failure] : kCommon)
        if (systemReason == std::strerror(error)) return failure;
    return std::nullopt;
}

}  // namespace vantrel::window
