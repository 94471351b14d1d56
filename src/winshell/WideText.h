#pragma once
// The window's texts are UTF-8 in the code; the system's wide-character interfaces take
// UTF-16. Invalid bytes become U+FFFD rather than cutting the text short.

#include <string>
#include <string_view>

namespace vantrel::winshell {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

}  // namespace vantrel::winshell
