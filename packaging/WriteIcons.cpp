// Writes the program's icon as PNG files for the icon theme, from the same drawing code as
// the window's own icon, so that no picture has to be kept beside the source.
//
//   vantrel_write_icons FOLDER SIZE...   writes FOLDER/<SIZE>x<SIZE>/apps/vantrel.png

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <QImage>
#include <QString>

#include "shell/Pictures.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s FOLDER SIZE...\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    for (int i = 2; i < argc; ++i) {
        const int sizePixels = std::atoi(argv[i]);
        if (sizePixels < 16 || sizePixels > 1024) {
            std::fprintf(stderr, "%s: not an icon size: %s\n", argv[0], argv[i]);
            return 2;
        }
        const std::string size = std::to_string(sizePixels);
        const std::filesystem::path appsFolder = folder / (size + "x" + size) / "apps";
        std::error_code error;
        std::filesystem::create_directories(appsFolder, error);
        const std::filesystem::path file = appsFolder / "vantrel.png";
        // Written under a temporary name first, so that a failed run leaves no half picture.
        const std::filesystem::path partial = appsFolder / "vantrel.png.part";
        if (error || !vantrel::shell::programIconImage(sizePixels).save(QString::fromStdString(partial.string()), "PNG")) {
            std::fprintf(stderr, "%s: cannot write %s\n", argv[0], file.c_str());
            std::filesystem::remove(partial, error);
            return 1;
        }
        std::filesystem::rename(partial, file, error);
        if (error) {
            std::fprintf(stderr, "%s: cannot write %s: %s\n", argv[0], file.c_str(), error.message().c_str());
            return 1;
        }
    }
    return 0;
}
