// The output layer words a Windows failure as the system's message table does
// (platform::systemErrorText); the common ones are recognised by comparing with its text
// for their error codes.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <utility>

#include "platform/SystemErrorText.h"
#include "window/SystemReasonText.h"

namespace vantrel::window {

std::optional<CommonFailure> commonFailureOf(std::string_view systemReason) {
    static constexpr std::pair<unsigned long, CommonFailure> kCommon[] = {
        {ERROR_DISK_FULL, CommonFailure::noSpace},
        {ERROR_HANDLE_DISK_FULL, CommonFailure::noSpace},
        {ERROR_WRITE_PROTECT, CommonFailure::readOnly},
        {ERROR_ACCESS_DENIED, CommonFailure::noPermission},
        {ERROR_PATH_NOT_FOUND, CommonFailure::noSuchFolder},
        {ERROR_FILE_NOT_FOUND, CommonFailure::noSuchFolder},
        {ERROR_DIRECTORY, CommonFailure::noSuchFolder},
        {ERROR_CRC, CommonFailure::inputOutput},
        {ERROR_IO_DEVICE, CommonFailure::inputOutput},
        {ERROR_WRITE_FAULT, CommonFailure::inputOutput},
        {ERROR_FILE_TOO_LARGE, CommonFailure::fileTooLarge},
        {ERROR_TOO_MANY_OPEN_FILES, CommonFailure::tooManyOpenFiles},
    };
    for (const auto& [code, failure] : kCommon)
        if (systemReason == platform::systemErrorText(code)) return failure;
    return std::nullopt;
}

}  // namespace vantrel::window
