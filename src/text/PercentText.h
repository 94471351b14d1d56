#pragma once
// The text of a percentage, as the window's percent label and the command line's progress
// line show it.

#include <string>

namespace vantrel {

// x rounded to two decimals (halves away from zero), trailing zeros dropped, then "%":
// 33.333 -> "33.33%", 40 -> "40%", 99.996 -> "100%".
std::string percentText(double x);

}  // namespace vantrel
