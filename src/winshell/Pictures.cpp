#include "winshell/Pictures.h"

#include <cstdint>
#include <vector>

namespace vantrel::winshell {
namespace {

// A 32-bit top-down DIB section of the size, its pixels cleared to transparent black.
HBITMAP createArgbBitmap(int width, int height, std::uint32_t** pixels) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    *pixels = static_cast<std::uint32_t*>(bits);
    if (bitmap && bits) ZeroMemory(bits, static_cast<std::size_t>(width) * height * 4);
    return bitmap;
}

std::uint32_t argb(int r, int g, int b) { return 0xFF000000u | (r << 16) | (g << 8) | b; }

void fillRect(std::uint32_t* pixels, int stride, int left, int top, int width, int height, std::uint32_t colour) {
    for (int y = top; y < top + height; ++y)
        for (int x = left; x < left + width; ++x) pixels[y * stride + x] = colour;
}

}  // namespace

// A film strip with a play mark: the same picture the Linux window draws.
HICON createProgramIcon() {
    constexpr int kSize = 32;
    std::uint32_t* pixels = nullptr;
    HBITMAP colour = createArgbBitmap(kSize, kSize, &pixels);
    if (!colour || !pixels) return nullptr;
    fillRect(pixels, kSize, 4, 2, 24, 28, argb(48, 52, 64));
    for (int row = 0; row < 6; ++row) {
        fillRect(pixels, kSize, 6, 4 + row * 4 + row / 2, 3, 2, argb(236, 236, 236));
        fillRect(pixels, kSize, 23, 4 + row * 4 + row / 2, 3, 2, argb(236, 236, 236));
    }
    // The play triangle, from (12, 9) to (22, 16) to (12, 23).
    for (int y = 9; y <= 23; ++y) {
        const int reach = 12 + (7 - (y > 16 ? y - 16 : 16 - y)) * 10 / 7;
        for (int x = 12; x <= reach; ++x) pixels[y * kSize + x] = argb(232, 120, 24);
    }
    HBITMAP mask = CreateBitmap(kSize, kSize, 1, 1, nullptr);
    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmColor = colour;
    info.hbmMask = mask;
    HICON icon = CreateIconIndirect(&info);
    DeleteObject(colour);
    DeleteObject(mask);
    return icon;
}

HIMAGELIST createEntryPictureList() {
    constexpr int kWidth = 16;
    constexpr int kHeight = 15;
    std::uint32_t* pixels = nullptr;
    HBITMAP picture = createArgbBitmap(kWidth, kHeight, &pixels);
    if (!picture || !pixels) return nullptr;
    const std::uint32_t outline = argb(96, 96, 96);
    const std::uint32_t paper = argb(255, 255, 255);
    const std::uint32_t line = argb(160, 160, 160);
    // The sheet, its top right corner folded.
    for (int y = 0; y <= 14; ++y)
        for (int x = 1; x <= 11; ++x) {
            if (x > 8 && y < x - 8) continue;  // cut corner
            const bool edge = x == 1 || x == 11 || y == 14 || y == 0 || (x > 8 && y == x - 8);
            pixels[y * kWidth + x] = edge ? outline : paper;
        }
    for (int y = 1; y <= 3; ++y) pixels[y * kWidth + 8] = outline;
    for (int x = 8; x <= 11; ++x) pixels[3 * kWidth + x] = outline;
    for (int y = 5; y <= 11; y += 2)
        for (int x = 3; x <= 8; ++x) pixels[y * kWidth + x] = line;
    // The pencil across the sheet, from the lower left to the upper right, with its lead.
    for (int step = 0; step <= 6; ++step) {
        const int x = 8 + step;
        const int y = 10 - step;
        pixels[y * kWidth + x] = argb(250, 200, 40);
        pixels[(y - 1) * kWidth + x] = argb(120, 80, 0);
        if (x + 1 < kWidth) pixels[y * kWidth + x + 1] = argb(120, 80, 0);
    }
    pixels[12 * kWidth + 6] = argb(40, 40, 40);
    pixels[11 * kWidth + 7] = argb(40, 40, 40);

    HIMAGELIST list = ImageList_Create(kWidth, kHeight, ILC_COLOR32, 1, 1);
    if (list) ImageList_Add(list, picture, nullptr);
    DeleteObject(picture);
    return list;
}

}  // namespace vantrel::winshell
