// The exit command's companion step on this system: only processes of this user whose
// executable has exactly the name given are asked to end.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <algorithm>

#include <gtest/gtest.h>

#include "TempDir.h"
#include "window/ProcessTerminator.h"
#include "shell/WindowCore.h"

extern char** environ;

namespace vantrel::shell {
namespace {

// A copy of sleep under a name of our choosing, running for a minute.
class NamedSleeper {
public:
    NamedSleeper(const std::filesystem::path& folder, const std::string& name) {
        const std::filesystem::path executable = folder / name;
        std::filesystem::copy_file("/bin/sleep", executable);
        std::filesystem::permissions(executable, std::filesystem::perms::owner_all);
        const std::string path = executable.string();
        char seconds[] = "60";
        char* argv[] = {const_cast<char*>(path.c_str()), seconds, nullptr};
        if (posix_spawn(&processId_, path.c_str(), nullptr, nullptr, argv, environ) != 0) processId_ = -1;
        // The new process shows its executable once exec has happened.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::error_code error;
        while (processId_ > 0 && std::chrono::steady_clock::now() < deadline &&
               std::filesystem::read_symlink("/proc/" + std::to_string(processId_) + "/exe", error) != executable)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~NamedSleeper() {
        if (processId_ <= 0 || reaped_) return;
        ::kill(processId_, SIGKILL);
        ::waitpid(processId_, nullptr, 0);
    }

    pid_t processId() const { return processId_; }
    // The signal that ended it, waiting up to ten seconds; 0 when it still runs.
    int endingSignal() {
        for (int i = 0; i < 1000; ++i) {
            int status = 0;
            if (::waitpid(processId_, &status, WNOHANG) == processId_) {
                reaped_ = true;
                return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return 0;
    }
    bool running() {
        int status = 0;
        return ::waitpid(processId_, &status, WNOHANG) == 0;
    }

private:
    pid_t processId_ = -1;
    bool reaped_ = false;
};

TEST(SystemProcessTerminator, EndsOnlyTheProcessesOfExactlyThatName) {
    vantrel::testing::TempDir dir;
    const std::string name = "vantrel-companion-" + std::to_string(::getpid());
    NamedSleeper companion(dir.path(), name);
    NamedSleeper longerName(dir.path(), name + "x");
    ASSERT_GT(companion.processId(), 0);
    ASSERT_GT(longerName.processId(), 0);

    SystemProcessTerminator terminator;
    EXPECT_EQ(terminator.terminateByImageName(name), 1);

    EXPECT_EQ(companion.endingSignal(), SIGTERM);
    EXPECT_TRUE(longerName.running());
}

TEST(SystemProcessTerminator, AnEmptyNameOrAnUnknownOneEndsNothing) {
    SystemProcessTerminator terminator;
    EXPECT_EQ(terminator.terminateByImageName(""), 0);
    EXPECT_EQ(terminator.terminateByImageName("vantrel-no-such-program-" + std::to_string(::getpid())), 0);
}

// A process folder laid out as /proc is, with processes of our choosing.
class FakeProcessFolder {
public:
    void add(long processId, const std::string& executable, const std::string& uidLine) {
        const std::filesystem::path folder = dir_.path() / std::to_string(processId);
        std::filesystem::create_directory(folder);
        std::filesystem::create_symlink(executable, folder / "exe");
        const std::string status = "Name:\tx\nState:\tS (sleeping)\n" + uidLine + "\nGid:\t0\t0\t0\t0\n";
        vantrel::testing::writeWholeFile(folder / "status", std::vector<std::uint8_t>(status.begin(), status.end()));
    }
    const std::filesystem::path& path() const { return dir_.path(); }

private:
    vantrel::testing::TempDir dir_;
};

TEST(ProcessesNamed, OnlyThisUsersOtherProcessesOfExactlyThatName) {
    FakeProcessFolder processes;
    processes.add(100, "/usr/bin/companion", "Uid:\t1000\t1000\t1000\t1000");  // ours
    processes.add(101, "/opt/other/companion", "Uid:\t1000\t0\t0\t0");        // ours, set-uid
    processes.add(200, "/usr/bin/companion", "Uid:\t0\t0\t0\t0");              // another user's
    processes.add(300, "/usr/bin/companion", "Uid:\t1000\t1000\t1000\t1000");  // this process
    processes.add(400, "/usr/bin/companionx", "Uid:\t1000\t1000\t1000\t1000");
    processes.add(401, "/usr/bin/Companion", "Uid:\t1000\t1000\t1000\t1000");
    processes.add(402, "/usr/bin/companion (deleted)", "Uid:\t1000\t1000\t1000\t1000");
    processes.add(403, "/usr/bin/companion", "no uid line");
    std::filesystem::create_directory(processes.path() / "self");
    std::filesystem::create_directory(processes.path() / "12ab");
    std::filesystem::create_directory(processes.path() / "500");  // gone: no link, no status

    std::vector<long> found = processesNamed(processes.path(), "companion", 300, 1000);
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<long>{100, 101}));
    EXPECT_TRUE(processesNamed(processes.path(), "", 300, 1000).empty());
    EXPECT_TRUE(processesNamed(processes.path() / "missing", "companion", 300, 1000).empty());
}

TEST(RealUserIdFromStatus, ReadsTheFirstFieldOfTheUidLine) {
    struct Case {
        const char* text;
        std::optional<unsigned long> userId;
    };
    const Case cases[] = {
        {"Name:\tsleep\nUmask:\t0022\nState:\tS (sleeping)\nUid:\t1000\t1000\t1000\t1000\nGid:\t100\n", 1000},
        {"Uid:\t0\t0\t0\t0\n", 0},
        {"Uid: 4294967294 1 2 3", 4294967294ul},
        {"Name:\tx\nGid:\t0\t0\t0\t0\n", std::nullopt},
        {"Uid:\t\n", std::nullopt},
        {"Uid:\tabc\t1\n", std::nullopt},
        {"Uid:\t12x\t1\n", std::nullopt},
        {"XUid:\t5\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(realUserIdFromStatus(c.text), c.userId) << c.text;
}

}  // namespace
}  // namespace vantrel::shell
