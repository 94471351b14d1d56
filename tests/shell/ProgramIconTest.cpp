// The program's icon: the window's 32 x 32 picture and the larger drawings of it that the
// package installs in the icon theme.

#include <cstdlib>

#include <QColor>
#include <QImage>
#include <gtest/gtest.h>

#include "shell/Pictures.h"

namespace vantrel::shell::testing {
namespace {

TEST(ProgramIcon, The32PixelDrawingIsTheWindowsIcon) {
    const QImage drawn = programIconImage(32).convertToFormat(QImage::Format_ARGB32);
    const QImage windowIcon = programIcon().pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(drawn, windowIcon);
}

// Scaled down to 32 pixels, every larger drawing shows the same picture: the shapes grow with
// the size instead of staying in the top left corner.
TEST(ProgramIcon, LargerDrawingsShowTheSamePicture) {
    const QImage reference = programIconImage(32).convertToFormat(QImage::Format_ARGB32);
    for (int size : {48, 64, 128, 256}) {
        const QImage drawn = programIconImage(size);
        ASSERT_EQ(drawn.size(), QSize(size, size));
        const QImage shrunk = drawn.scaled(32, 32, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                  .convertToFormat(QImage::Format_ARGB32);
        long long difference = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                const QColor a = reference.pixelColor(x, y);
                const QColor b = shrunk.pixelColor(x, y);
                difference += std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
                              std::abs(a.blue() - b.blue()) + std::abs(a.alpha() - b.alpha());
            }
        // Anti-aliased edges differ a little; a misplaced or unscaled picture differs by far more.
        EXPECT_LT(difference / (32 * 32 * 4), 12) << size;
    }
}

}  // namespace
}  // namespace vantrel::shell::testing
