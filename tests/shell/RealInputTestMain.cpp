// The window tests that need real input: clicks and keys sent by xdotool through the X
// server, to a window of Qt's xcb platform on a virtual display (xvfb-run). Such input queues
// in the server while a handler blocks and arrives inside the handlers' own event pumps, as a
// user's does; events sent straight to a widget never nest that way.

#include <cstdlib>
#include <filesystem>
#include <string>

#include <QApplication>
#include <gtest/gtest.h>

#include "shell/Application.h"

namespace {

std::filesystem::path ownTemporaryFolder;

void removeOwnTemporaryFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(ownTemporaryFolder, ignored);
}

}  // namespace

int main(int argc, char** argv) {
    std::string pattern = (std::filesystem::temp_directory_path() / "vantrel-input-tests-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) {
        ownTemporaryFolder = pattern;
        setenv("TMPDIR", pattern.c_str(), 1);
        std::atexit(removeOwnTemporaryFolder);
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication application(argc, argv);
    vantrel::shell::substituteMissingFonts();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
