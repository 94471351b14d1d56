#pragma once
// A modal message box as the handlers ask a face to show it: the icon with an OK button,
// the title and the text (UTF-8).

#include <string>

namespace vantrel::window {

struct MessageText {
    enum class Icon { information, warning, error };
    Icon icon = Icon::information;
    std::string title;
    std::string text;
};

}  // namespace vantrel::window
