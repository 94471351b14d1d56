/*
 * Runs a window test program in a temporary folder of its own, which is removed at exit.
 * Environment variables are set before the Qt application and the tests that depend on them.
 */
#include "WindowTestProgram.h"

#include <cstdlib>
#include <filesystem>
#include <string>

#include <QApplication>
#include <gtest/gtest.h>

#include "shell/Application.h"

namespace vantrel::testing {
namespace {

std::filesystem::path ownTemporaryFolder;

void removeOwnTemporaryFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(ownTemporaryFolder, ignored);
}

}  // namespace

int runWindowTests(int argc, char** argv, const WindowTestProgram& program) {
    // mkdtemp replaces the X characters in place, so the string then holds the real folder name.
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(program.folderPrefix) + "XXXXXX")).string();
    if (mkdtemp(pattern.data()) != nullptr) {
        ownTemporaryFolder = pattern;
        setenv("TMPDIR", pattern.c_str(), 1);
        // Registered only once the folder exists, so a failed mkdtemp leaves nothing to remove.
        std::atexit(removeOwnTemporaryFolder);
    }
    qputenv("QT_QPA_PLATFORM", program.qtPlatform);
    QApplication application(argc, argv);
    shell::substituteMissingFonts();
    if (program.chineseTranslations) shell::installChineseTranslations();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

}  // namespace vantrel::testing
