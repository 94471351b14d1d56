#pragma once
// What the library's exported attach functions do on either platform: the host hands an image
// (and a ddrescue mapfile with it) before the first window, and gets the problem back as text
// in a buffer of its own, since nothing but C types crosses the library's edge.

#include <cstddef>

namespace vantrel::window {

// 0 when attached (error then holds an empty text), -1 with the reason in error otherwise;
// the reason is cut to errorSize - 1 bytes. error may be null.
int attachImageForHost(const char* path, char* error, std::size_t errorSize);
int attachMappedImageForHost(const char* path, const char* mapfilePath, char* error, std::size_t errorSize);

}  // namespace vantrel::window
