#pragma once
// A path chosen in a Qt dialog, as the file system wants it (UTF-8 bytes on Linux, UTF-16
// on Windows), whatever the process's locale.

#include <filesystem>

#include <QString>

namespace vantrel::shell {

inline std::filesystem::path pathFromQString(const QString& text) { return std::filesystem::path(text.toStdU16String()); }

}  // namespace vantrel::shell
