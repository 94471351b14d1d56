#include "output/FolderFileCalls.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/SystemServices.h"

namespace vantrel::folderfiles {
namespace {

int folderOf(const platform::OpenFolder& folder) { return static_cast<int>(folder.handle()); }
int descriptorOf(FileHandle file) { return static_cast<int>(file); }

std::string systemReason(int error) { return std::strerror(error); }

bool renameIsUnsupported(int error) { return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP; }

NameResult fromErrno(int error) {
    if (error == EEXIST) return {NameOutcome::nameTaken, {}};
    return {NameOutcome::failed, systemReason(error)};
}

// Starts the device writing files on a thread of its own: sync_file_range waits whenever the
// device's queue is full, and whoever writes the files must not wait with it. Each request is
// a copy of the file's descriptor (the writer may close its own meanwhile); a request for the
// whole file covers every earlier one, so past a few waiting, new ones are dropped.
class WriteBackThread {
public:
    static constexpr std::size_t kMostWaiting = 8;

    ~WriteBackThread() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_one();
        if (thread_.joinable()) thread_.join();
        for (const int descriptor : waiting_) ::close(descriptor);
    }

    void request(int descriptor) {
        const int copy = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
        if (copy < 0) return;
        {
            std::lock_guard lock(mutex_);
            if (waiting_.size() >= kMostWaiting || stopping_) {
                ::close(copy);
                return;
            }
            waiting_.push_back(copy);
            if (!thread_.joinable()) thread_ = std::thread([this] {
                platform::leaveEndingSignalsToOtherThreads();
                work();
            });
        }
        changed_.notify_one();
    }

private:
    void work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
            if (stopping_) return;
            const int descriptor = waiting_.front();
            waiting_.pop_front();
            lock.unlock();
            // A hint only: a failure shows again, with its reason, at the file's flush.
            ::sync_file_range(descriptor, 0, 0, SYNC_FILE_RANGE_WRITE);
            ::close(descriptor);
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<int> waiting_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace

NameResult createNewFile(const platform::OpenFolder& folder, const std::string& name, FileHandle& file) {
    const int descriptor =
        ::openat(folderOf(folder), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (descriptor < 0) return fromErrno(errno);
    file = descriptor;
    return {NameOutcome::done, {}};
}

FileIdentity identityOf(FileHandle file) {
    struct stat status {};
    if (::fstat(descriptorOf(file), &status) != 0) return {};
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

NameResult reopenForAppending(const platform::OpenFolder& folder, const std::string& name,
                              const FileIdentity& expected, std::int64_t expectedBytes, FileHandle& file) {
    const int descriptor = ::openat(folderOf(folder), name.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) return fromErrno(errno);
    struct stat status {};
    if (!(identityOf(descriptor) == expected) || ::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) ||
        static_cast<std::int64_t>(status.st_size) != expectedBytes) {
        ::close(descriptor);
        return {NameOutcome::nameTaken, {}};
    }
    file = descriptor;
    return {NameOutcome::done, {}};
}

std::string writeAll(FileHandle file, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(descriptorOf(file), bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return systemReason(errno);
        }
        if (written == 0) return systemReason(ENOSPC);
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return {};
}

std::string truncateFile(FileHandle file, std::int64_t byteCount) {
    // A file reopened for appending writes at its end whatever the position; one still open
    // from its creation writes at the position, which goes back with the end.
    if (::ftruncate(descriptorOf(file), static_cast<off_t>(byteCount)) != 0) return systemReason(errno);
    if (::lseek(descriptorOf(file), static_cast<off_t>(byteCount), SEEK_SET) < 0) return systemReason(errno);
    return {};
}

std::string flushFile(FileHandle file) {
    // Data the file system accepted into its cache can still fail to reach the disk (a full
    // or failing device): fsync surfaces that. Files that cannot be synced (a pipe, a
    // read-only file system's view) have nothing to lose.
    if (::fsync(descriptorOf(file)) != 0 && errno != EINVAL && errno != EROFS) return systemReason(errno);
    return {};
}

void startWritingBack(FileHandle file) {
    static WriteBackThread thread;
    thread.request(descriptorOf(file));
}

std::string closeFile(FileHandle file) {
    if (::close(descriptorOf(file)) != 0) return systemReason(errno);
    return {};
}

NameResult renameKeeping(const platform::OpenFolder& folder, const std::string& from, const std::string& to) {
    const int at = folderOf(folder);
    if (::renameat2(at, from.c_str(), at, to.c_str(), RENAME_NOREPLACE) == 0) return {NameOutcome::done, {}};
    if (!renameIsUnsupported(errno)) return fromErrno(errno);
    // The kernel or the file system has no rename that refuses to replace: a hard link fails
    // just as surely on a taken name.
    if (::linkat(at, from.c_str(), at, to.c_str(), 0) != 0) return fromErrno(errno);
    ::unlinkat(at, from.c_str(), 0);
    return {NameOutcome::done, {}};
}

NameResult renameReplacing(const platform::OpenFolder& folder, const std::string& from, const std::string& to) {
    const int at = folderOf(folder);
    struct stat status {};
    if (::fstatat(at, to.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
        // A link is replaced as a link (rename never follows it); anything but a regular file
        // or a link (a folder, a device, a pipe) is not the user's document to replace.
        if (!S_ISREG(status.st_mode) && !S_ISLNK(status.st_mode)) return {NameOutcome::notAFile, {}};
    }
    if (::renameat(at, from.c_str(), at, to.c_str()) != 0) return {NameOutcome::failed, systemReason(errno)};
    return {NameOutcome::done, {}};
}

bool removeFile(const platform::OpenFolder& folder, const std::string& name) {
    return ::unlinkat(folderOf(folder), name.c_str(), 0) == 0;
}

namespace {

// Below this, giving the blocks back costs less than starting a process.
constexpr std::int64_t kLargeFileBytes = 64ll << 20;

// Closes the descriptor of a file whose name is gone. For a large file, a grandchild process
// (so that no child is left to reap) takes the last reference with it and closes it: the file
// system frees the blocks in that process's time. Only async-signal-safe calls are made after
// the fork, as a process with threads requires.
void letGoOfRemovedFile(int descriptor) {
    struct stat status {};
    if (::fstat(descriptor, &status) == 0 && status.st_nlink == 0 &&
        static_cast<std::int64_t>(status.st_blocks) * 512 >= kLargeFileBytes) {
        const pid_t child = ::fork();
        if (child == 0) {
            if (::fork() != 0) ::_exit(0);
            if (descriptor > 0) ::close_range(0, static_cast<unsigned>(descriptor) - 1, 0);
            ::close_range(static_cast<unsigned>(descriptor) + 1, ~0U, 0);
            ::close(descriptor);
            ::_exit(0);
        }
        if (child > 0) {
            ::close(descriptor);
            while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
            }
            return;
        }
    }
    ::close(descriptor);
}

}  // namespace

bool removeOpenFile(const platform::OpenFolder& folder, const std::string& name, FileHandle file) {
    const bool removed = ::unlinkat(folderOf(folder), name.c_str(), 0) == 0;
    letGoOfRemovedFile(descriptorOf(file));
    return removed;
}

void syncFolder(const platform::OpenFolder& folder) { ::fsync(folderOf(folder)); }

std::string invalidNameReason() { return systemReason(EISDIR); }

}  // namespace vantrel::folderfiles
