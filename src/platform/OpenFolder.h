#pragma once
// A folder held open for as long as this object lives, so that everything written into it
// goes into that very folder, whatever happens to its path meanwhile. A path is looked up
// again at every use: a folder renamed away and replaced by a link to somewhere else (the
// volume being read, a system folder) would send the next file through the link. Files are
// created, renamed, removed and made durable relative to the handle instead (openat,
// renameat2, fsync of the folder on POSIX). On Windows the handle is opened without
// FILE_SHARE_DELETE, so the folder cannot be renamed or removed while it is held, and names
// are joined to the path the handle has.

#include <cstdint>
#include <filesystem>
#include <string>

namespace vantrel::platform {

class OpenFolder {
public:
    // Opens the folder at path. Links in the path are followed: the user named it, and the
    // folder they lead to now is the one kept. opened() tells whether that worked, error()
    // why not (no such folder, not a folder, no permission).
    explicit OpenFolder(std::filesystem::path path);
    ~OpenFolder();
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;

    bool opened() const { return handle_ != kNoHandle; }
    const std::string& error() const { return error_; }
    // The path as it was given, for messages.
    const std::filesystem::path& path() const { return path_; }
    // The system's handle: a descriptor on POSIX, a HANDLE on Windows.
    std::intptr_t handle() const { return handle_; }

    // Where the folder is now, by the system's account of the handle; empty when that cannot
    // be told. A folder that was removed may come back with the system's own mark of that.
    std::filesystem::path whereNow() const;
    // True while the given path still leads to this folder; false once it was renamed away,
    // replaced (by a link, another folder) or removed.
    bool stillAtItsPath() const;

    static constexpr std::intptr_t kNoHandle = -1;

private:
    std::filesystem::path path_;
    std::intptr_t handle_ = kNoHandle;
    std::string error_;
};

}  // namespace vantrel::platform
