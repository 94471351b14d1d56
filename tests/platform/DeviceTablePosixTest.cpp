// Refusals that need POSIX to set up: a named pipe, and a file its reader has no right to.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "DiskImage.h"
#include "TempDir.h"
#include "platform/DeviceTable.h"

namespace vantrel::platform {
namespace {

class DeviceTablePosixTest : public ::testing::Test {
protected:
    void SetUp() override { DeviceTable::instance().clear(); }
    void TearDown() override { DeviceTable::instance().clear(); }

    DeviceTable& table = DeviceTable::instance();
    testing::TempDir dir;
};

TEST_F(DeviceTablePosixTest, FifoIsRefusedAndLeavesTheTableAlone) {
    const std::string path = dir.file("pipe").string();
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    for (bool whole : {false, true}) {
        const auto error = whole ? table.attachWholeImage(path) : table.attachImage(path);
        ASSERT_TRUE(error.has_value());
        EXPECT_NE(error->find(path), std::string::npos) << *error;
        EXPECT_NE(error->find("neither"), std::string::npos) << *error;
    }
    EXPECT_TRUE(table.drives().empty());
    EXPECT_TRUE(table.volumes().empty());
}

// Root reads any file whatever its mode, so the refusal is checked in a child process that
// has given up root first.
TEST_F(DeviceTablePosixTest, UnreadableFileIsRefused) {
    const auto image = dir.file("locked.img");
    testing::createImage(image, 1 << 20);
    ASSERT_EQ(::chmod(image.c_str(), 0000), 0);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);  // the child must be able to reach the file

    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
        const auto error = DeviceTable::instance().attachImage(image.string());
        if (!error) ::_exit(1);
        if (error->find(image.string()) == std::string::npos || error->find("opened") == std::string::npos) ::_exit(2);
        ::_exit(DeviceTable::instance().drives().empty() ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "cannot give up root here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: attached, 2: error text, 4: table changed";
}

}  // namespace
}  // namespace vantrel::platform
