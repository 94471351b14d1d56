#pragma once
// The exit command's companion step: ending the running processes of one executable name.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::window {

class ProcessTerminator {
public:
    virtual ~ProcessTerminator() = default;
    // Asks every running process of this user whose executable file name is exactly
    // imageName to end; this process is never one of them. An empty name ends nothing.
    // Returns how many processes were asked.
    virtual int terminateByImageName(const std::string& imageName) = 0;
};

// The system's processes (a file per platform: /proc and SIGTERM on Linux, the process
// snapshot and TerminateProcess on Windows).
class SystemProcessTerminator final : public ProcessTerminator {
public:
    int terminateByImageName(const std::string& imageName) override;
};

// The real user id in the text of a Linux /proc/<pid>/status file (its "Uid:" line, first
// field); nothing when the line is missing or malformed.
std::optional<unsigned long> realUserIdFromStatus(std::string_view statusText);

// The processes under a Linux-style process folder (/proc: one numbered folder per process
// with its "exe" link and its "status" file) whose executable's file name is imageName and
// whose real user is ownUserId, leaving out ownProcessId. Processes whose link or status
// cannot be read (gone meanwhile, another user's) are left out.
std::vector<long> processesNamed(const std::filesystem::path& processFolder, const std::string& imageName,
                                 long ownProcessId, unsigned long ownUserId);

}  // namespace vantrel::window
