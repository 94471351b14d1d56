#pragma once
// Runs the command line the ways the tests need: in-process, in a forked child whose
// surroundings were changed first (another user, a file-size limit), or as the built program.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vantrel::testing {

struct CliResult {
    int status = -1;  // the exit status; 128 + the signal's number when a signal ended a child
    std::string out;
    std::string err;
};

// runCommandLine in this process, with string streams, no progress line, and interrupted as
// the Ctrl-C check (never, when empty).
CliResult runCli(const std::vector<std::string>& arguments, std::function<bool()> interrupted = {});

// The same in a forked child: prepare runs in the child first and returns false when it
// could not set things up (the result's status is then kChildSetupFailed).
inline constexpr int kChildSetupFailed = 250;
CliResult runCliInChild(const std::vector<std::string>& arguments, const std::function<bool()>& prepare);

// Drops this process to user and group "nobody" (65534). For a child only.
bool becomeNobody();

// The built vantrel program, run as a child with its output captured. With
// interruptPending, SIGINT is blocked and raised before the program starts, so it is waiting
// for the program the moment its Ctrl-C handling is in place.
CliResult runProgram(const std::vector<std::string>& arguments, bool interruptPending = false);

// The path of the built program.
std::filesystem::path programPath();

}  // namespace vantrel::testing
