// The vantrel host program: the window with no arguments, the command line otherwise.

#include <iostream>

#include "app/CommandLine.h"

int main(int argc, char** argv) { return vantrel::app::runCommandLine(argc, argv, std::cout, std::cerr); }
