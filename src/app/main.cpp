// The vantrel host program: the window with no arguments, the command line otherwise.

#include <cstdio>
#include <ostream>

#include "app/CheckedOutput.h"
#include "app/CommandLine.h"

int main(int argc, char** argv) {
    // Every write to standard output and standard error is checked: a listing cut short must
    // not end with exit status 0.
    vantrel::app::CheckedOutputBuffer outBuffer(stdout);
    vantrel::app::CheckedOutputBuffer errBuffer(stderr);
    std::ostream out(&outBuffer);
    std::ostream err(&errBuffer);
    err.setf(std::ios::unitbuf);
    return vantrel::app::runCommandLine(argc, argv, out, err);
}
