// The POSIX error texts the output layer reports, as the window words them.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "window/SystemReasonText.h"

namespace vantrel::window::testing {
namespace {

TEST(SystemReasonTextPosix, TheErrorsAUserMeetsAreWordedInChinese) {
    const std::pair<int, const char*> cases[] = {
        {ENOSPC, "磁盘空间不足"},   {EROFS, "磁盘或文件系统是只读的"}, {EACCES, "没有写入权限"},
        {EPERM, "没有写入权限"},    {ENOENT, "文件夹不存在"},          {EIO, "磁盘读写错误（输入/输出错误）"},
        {EFBIG, "文件太大，超出文件系统允许的大小"}, {EMFILE, "打开的文件太多"}, {ENFILE, "打开的文件太多"},
    };
    for (const auto& [error, words] : cases) EXPECT_EQ(reasonForUser(std::strerror(error)), words) << error;
    EXPECT_EQ(reasonForUser(std::strerror(EXDEV)), std::strerror(EXDEV));
}

}  // namespace
}  // namespace vantrel::window::testing
