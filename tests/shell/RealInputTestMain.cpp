// The window tests that need real input: clicks and keys sent by xdotool through the X
// server, to a window of Qt's xcb platform on a virtual display (xvfb-run). Such input queues
// in the server while a handler blocks and arrives inside the handlers' own event pumps, as a
// user's does; events sent straight to a widget never nest that way.

#include "WindowTestProgram.h"

int main(int argc, char** argv) {
    return vantrel::testing::runWindowTests(argc, argv, {"xcb", "vantrel-input-tests-", false});
}
