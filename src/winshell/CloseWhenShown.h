#pragma once
// A check of an installation that needs no user, as on Linux: with VANTREL_CLOSE_WHEN_SHOWN
// set (to any non-empty value), zerava's window writes "window shown: " and its drive
// selector's entries, separated by " | ", as one line on standard output, and closes itself
// as soon as it has been shown.

namespace vantrel::winshell {

inline constexpr const char* kCloseWhenShownVariable = "VANTREL_CLOSE_WHEN_SHOWN";

}  // namespace vantrel::winshell
