// The window tests run without a display, in one QApplication for the whole program.

#include <QApplication>
#include <gtest/gtest.h>

#include "shell/Application.h"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    vantrel::shell::substituteMissingFonts();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
