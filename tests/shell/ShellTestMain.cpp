// The window tests run without a display, in one QApplication for the whole program, with a
// temporary-files folder of their own: the preview writes its copy there, and parallel test
// processes must not share one. The folder goes at exit, also when the exit command ends a
// test's process from inside a window.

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
    std::string pattern = (std::filesystem::temp_directory_path() / "vantrel-shell-tests-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) {
        ownTemporaryFolder = pattern;
        setenv("TMPDIR", pattern.c_str(), 1);
        std::atexit(removeOwnTemporaryFolder);
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    vantrel::shell::substituteMissingFonts();
    vantrel::shell::installChineseTranslations();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
