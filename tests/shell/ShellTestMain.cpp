// The window tests run without a display.

#include "WindowTestProgram.h"

int main(int argc, char** argv) {
    return vantrel::testing::runWindowTests(argc, argv, {"offscreen", "vantrel-shell-tests-", true});
}
