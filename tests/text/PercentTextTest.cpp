/*
 * Compares a table of numbers with the exact percent text each must give.
 */
#include <gtest/gtest.h>

#include "text/PercentText.h"

namespace vantrel {
namespace {

TEST(PercentText, TwoDecimalsAtMostHalvesAwayFromZero) {
    struct Case { double x; const char* text; };
    // 0.125 is exact in binary, a true tie: 0.13% shows rounding away from zero, where
    // half-to-even would give 0.12%.
    const Case cases[] = {
        {100.0 / 3, "33.33%"}, {200.0 / 3, "66.67%"}, {40, "40%"}, {100, "100%"}, {0, "0%"},
        {99.996, "100%"}, {12.5, "12.5%"}, {0.125, "0.13%"}, {7.05, "7.05%"}, {0.004, "0%"},
    };
    for (const Case& c : cases) EXPECT_EQ(percentText(c.x), c.text) << c.x;
}

}  // namespace
}  // namespace vantrel
