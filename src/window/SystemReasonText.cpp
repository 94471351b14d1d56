#include "window/SystemReasonText.h"

namespace vantrel::window {

const char* commonFailureText(CommonFailure failure) {
    switch (failure) {
        case CommonFailure::noSpace: return "磁盘空间不足";
        case CommonFailure::readOnly: return "磁盘或文件系统是只读的";
        case CommonFailure::noPermission: return "没有写入权限";
        case CommonFailure::noSuchFolder: return "文件夹不存在";
        case CommonFailure::inputOutput: return "磁盘读写错误（输入/输出错误）";
        case CommonFailure::fileTooLarge: return "文件太大，超出文件系统允许的大小";
        case CommonFailure::tooManyOpenFiles: return "打开的文件太多";
    }
    return "";
}

std::string reasonForUser(std::string_view systemReason) {
    if (const std::optional<CommonFailure> failure = commonFailureOf(systemReason)) return commonFailureText(*failure);
    return std::string(systemReason);
}

}  // namespace vantrel::window
