// The limit of open files is raised to the most the process is allowed at start: a soft limit
// of 1,024 under a hard one of many more would otherwise cap how many overlapping files a
// recovery writes at once.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/SystemServices.h"

namespace vantrel {
namespace {

// In a child, so that the test process keeps its own limit.
TEST(OpenFileLimit, IsRaisedToTheHardLimit) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const struct rlimit low {64, 512};
        if (::setrlimit(RLIMIT_NOFILE, &low) != 0) ::_exit(10);
        if (platform::raiseOpenFileLimit() != 512) ::_exit(11);
        struct rlimit now {};
        if (::getrlimit(RLIMIT_NOFILE, &now) != 0 || now.rlim_cur != 512) ::_exit(12);
        // At the hard limit already, it stays there.
        ::_exit(platform::raiseOpenFileLimit() == 512 ? 0 : 13);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace vantrel
