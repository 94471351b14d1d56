#include "window/LinkMessages.h"

namespace vantrel::window {

std::string linkNotOpenedMessage(const std::string& address) {
    return "无法打开链接：" + address + "\n\n系统中没有可以打开它的浏览器或程序。请把地址复制到浏览器中打开。";
}

std::string documentationWhereaboutsMessage(const std::filesystem::path& readmePath) {
    std::string text = "没有找到本程序的说明文件";
    if (!readmePath.empty()) text += " " + readmePath.string();
    text += "。\n\n说明文件 README.md 随程序一起发布（Debian 安装包把它装在 /usr/share/doc/vantrel/）；"
            "命令行的用法可运行 “vantrel --help” 查看。";
    return text;
}

}  // namespace vantrel::window
