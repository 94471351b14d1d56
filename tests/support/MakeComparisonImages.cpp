// Writes the images on which scripts/compare-windows runs the Linux and the Windows build of
// vantrel side by side. Usage: vantrel_make_comparison_images FOLDER
//   three-avi.img   4 MiB: three AVIs a scan lists, a header inside another file, a short walk
//   layouts.img     6 MiB: an odd-sized chunk with its pad byte, an OpenDML continuation, a
//                   walk that ends at a chunk of size 0 (not listed) and a file cut by the
//                   image's end

#include <cstdio>
#include <filesystem>
#include <vector>

#include "DiskImage.h"
#include "RiffLayout.h"

namespace {

using namespace vantrel::testing;

void plant(const std::filesystem::path& image, std::uint64_t lengthBytes,
           const std::vector<std::pair<std::uint64_t, std::vector<std::uint8_t>>>& files) {
    createImage(image, lengthBytes);
    writeBytesAt(image, 0, patternBytes(static_cast<std::size_t>(lengthBytes), 7));
    for (const auto& [sector, bytes] : files) writeBytesAt(image, sector * kImageSectorBytes, bytes);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);

    plant(folder / "three-avi.img", 4u << 20,
          {{1, simpleAvi(4'000)},
           {64, simpleAvi(20'000)},
           {2048, simpleAvi(1'100'000)},
           {6000, RiffLayout().chunk("LIST", 4'000).chunk("abcd", 64).bytes()},
           {7000, simpleAvi(3'000)}});

    const std::uint64_t layoutsBytes = 6u << 20;
    plant(folder / "layouts.img", layoutsBytes,
          {{16, RiffLayout().chunk("LIST", 3'001).chunk("JUNK", 77).chunk("LIST", 40'000).chunk("idx1", 1'600).bytes()},
           {512, RiffLayout().chunk("LIST", 9'000).chunk("LIST", 300'000).chunk("idx1", 4'000).avixPart(200'000).bytes()},
           {4096, RiffLayout().chunk("LIST", 2'000).chunkDeclaring("LIST", 0, 12).chunk("00dc", 50'000).chunk("01wb", 9'999)
                      .bytes()},
           {layoutsBytes / kImageSectorBytes - 40, simpleAvi(60'000)}});
    // The last file reached past the end and grew the image; cut it back.
    std::filesystem::resize_file(folder / "layouts.img", layoutsBytes);
    return 0;
}
