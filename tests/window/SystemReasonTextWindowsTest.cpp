// The Windows error texts the output layer reports, as the window words them.

#include <windows.h>

#include <gtest/gtest.h>

#include "platform/SystemErrorText.h"
#include "window/SystemReasonText.h"

namespace vantrel::window::testing {
namespace {

// Each code is turned into text by platform::systemErrorText before reasonForUser sees it, so the
// match is made on the system's wording, never on the number.
TEST(SystemReasonTextWindows, TheErrorsAUserMeetsAreWordedInChinese) {
    const std::pair<unsigned long, const char*> cases[] = {
        {ERROR_DISK_FULL, "磁盘空间不足"},       {ERROR_WRITE_PROTECT, "磁盘或文件系统是只读的"},
        {ERROR_ACCESS_DENIED, "没有写入权限"},   {ERROR_PATH_NOT_FOUND, "文件夹不存在"},
        {ERROR_CRC, "磁盘读写错误（输入/输出错误）"}, {ERROR_FILE_TOO_LARGE, "文件太大，超出文件系统允许的大小"},
        {ERROR_TOO_MANY_OPEN_FILES, "打开的文件太多"},
    };
    for (const auto& [code, words] : cases)
        EXPECT_EQ(reasonForUser(platform::systemErrorText(code)), words) << code;
    // ERROR_NOT_SAME_DEVICE stands for an error without Chinese words: its text must come back
    // unchanged.
    EXPECT_EQ(reasonForUser(platform::systemErrorText(ERROR_NOT_SAME_DEVICE)), platform::systemErrorText(ERROR_NOT_SAME_DEVICE));
}

}  // namespace
}  // namespace vantrel::window::testing
