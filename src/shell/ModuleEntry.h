#pragma once
// The C entry points of libvantrel.so. A host resolves them by name (dlsym, GetProcAddress);
// they are the only symbols the library exports.
//
// The device table that the window lists is process-wide but lives inside the library, so a
// host attaches images through vantrel_attach_image rather than through its own copy of the
// table.

#include <cstddef>

extern "C" {

// Shows the main window modally and returns once it has been closed with its close box or
// Esc. On its first call it starts Qt when the host has not; that application object and the
// module-level session are kept for later calls and released when the library unloads.
// When nothing was attached before the first call, the machine's disks are added then.
// Must be called on the thread that runs (or will run) the host's user interface.
void zerava(void);

// Attaches an image file (or a block device path) to the device table as the next drive.
// Returns 0; or -1 with a NUL-terminated text naming the path written into error (cut to
// errorSize bytes), and the table unchanged.
int vantrel_attach_image(const char* path, char* error, std::size_t errorSize);

// The same, with the image's rescue map (GNU ddrescue's mapfile): the bytes it does not mark
// finished cannot be read. A map that does not fit the image is an error naming its line.
int vantrel_attach_mapped_image(const char* path, const char* mapfilePath, char* error, std::size_t errorSize);

// Adds the machine's whole disks to the device table; returns how many were added.
int vantrel_add_system_disks(void);
}

namespace vantrel::module {

using ZeravaFunction = void (*)();
using AttachImageFunction = int (*)(const char*, char*, std::size_t);
using AttachMappedImageFunction = int (*)(const char*, const char*, char*, std::size_t);
using AddSystemDisksFunction = int (*)();

inline constexpr const char* kLibraryFileName = "libvantrel.so";
inline constexpr const char* kZeravaSymbol = "zerava";
inline constexpr const char* kAttachImageSymbol = "vantrel_attach_image";
inline constexpr const char* kAttachMappedImageSymbol = "vantrel_attach_mapped_image";
inline constexpr const char* kAddSystemDisksSymbol = "vantrel_add_system_disks";

}  // namespace vantrel::module
