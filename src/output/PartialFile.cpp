/*
 * Writes an output file under a temporary name in an opened folder and gives it its finished name
 * only after a flush and a close without error. Construction registers a temporary name and
 * creates the file; write and truncate work on it, rest drops the handle between writes and wake
 * gets it back, and publish ends the work. A non-empty temporaryName_ means there is still a file
 * to remove, which is what abandon, and through it the destructor, goes by. Failures are told by
 * return values and error_, not by exceptions of its own.
 */
#include "output/PartialFile.h"

#include <random>

#include "output/PartialFileRegistry.h"

namespace vantrel {

// The number goes before the last dot: "a.jpg" with 2 gives "a-2.jpg", and "a.tar.gz" gives
// "a.tar-2.gz". Without a dot, or with the only one in front as in ".profile", it goes at the end.
std::string numberedFileName(const std::string& name, int number) {
    const std::size_t dot = name.rfind('.');
    std::string suffix(1, '-');
    suffix += std::to_string(number);
    if (dot == std::string::npos || dot == 0) return name + suffix;
    return name.substr(0, dot) + suffix + name.substr(dot);
}

std::string partialFileName(const std::string& name, const std::string& tag) { return name + "." + tag + ".partial"; }

std::string randomPartialTag() {
    static std::random_device device;
    static std::mt19937_64 generator(device());
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string tag(8, '0');
    // sizeof counts the literal's terminating zero too; one less gives 36 characters, indices 0 to
    // 35.
    for (char& c : tag) c = kDigits[generator() % (sizeof kDigits - 1)];
    return tag;
}

// Goes through UTF-8 rather than string(), whose encoding depends on the platform; joined() reads
// names back the same way.
std::string fileNameOf(const std::filesystem::path& path) {
    const std::u8string text = path.filename().u8string();
    return std::string(text.begin(), text.end());
}

namespace {

std::filesystem::path joined(const platform::OpenFolder& folder, const std::string& name) {
    return folder.path() / std::filesystem::path(std::u8string(name.begin(), name.end()));
}

}  // namespace

PartialFile::PartialFile(std::shared_ptr<const platform::OpenFolder> folder, std::string name)
    : folder_(std::move(folder)), name_(std::move(name)) {
    create();
}

PartialFile::PartialFile(const std::filesystem::path& target) : name_(fileNameOf(target)) {
    std::filesystem::path parent = target.parent_path();
    // A bare name such as "a.jpg" has no parent part; it is meant for the current directory.
    if (parent.empty()) parent = ".";
    // The folder is the one the user named, links in its path included; only the file's own
    // name is never followed.
    folder_ = std::make_shared<platform::OpenFolder>(parent);
    if (!folder_->opened()) {
        error_ = folder_->error();
        return;
    }
    create();
}

void PartialFile::create() {
    // The name must be a single component: a slash would let it reach outside the opened folder.
    if (name_.empty() || name_ == "." || name_ == ".." || name_.find('/') != std::string::npos) {
        error_ = folderfiles::invalidNameReason();
        return;
    }
    if (!folder_ || !folder_->opened()) {
        error_ = folder_ ? folder_->error() : folderfiles::invalidNameReason();
        return;
    }
    // Only a taken name leads to another round with a new tag; a full registry or a real failure
    // ends the loop at once.
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporaryName_ = partialFileName(name_, randomPartialTag());
        // Remembered before it exists: a signal between the creation and the remembering
        // would otherwise leave it behind.
        registrySlot_ = rememberPartialFile(folder_->handle(), temporaryName_);
        if (registrySlot_ < 0) {
            error_ = "too many files are being written at once, or the name is too long";
            temporaryName_.clear();
            return;
        }
        const folderfiles::NameResult created = folderfiles::createNewFile(*folder_, temporaryName_, file_);
        if (created.outcome == folderfiles::NameOutcome::done) {
            // Taken while the handle is open, so that wake() can later ask for this very file and
            // not just for its name.
            identity_ = folderfiles::identityOf(file_);
            return;
        }
        // Nothing was created under this name, so the registry must not go on listing it.
        forget();
        if (created.outcome == folderfiles::NameOutcome::failed) {
            error_ = created.reason;
            break;
        }
    }
    if (error_.empty()) error_ = "no free temporary name was found";
    temporaryName_.clear();
}

PartialFile::~PartialFile() { abandon(); }

void PartialFile::forget() {
    forgetPartialFile(registrySlot_);
    registrySlot_ = -1;
}

std::filesystem::path PartialFile::temporaryPath() const {
    if (temporaryName_.empty() || !folder_) return {};
    return joined(*folder_, temporaryName_);
}

std::filesystem::path PartialFile::finishedPath() const {
    if (finishedName_.empty() || !folder_) return {};
    return joined(*folder_, finishedName_);
}

// True only when this call removed a file. With no temporary name (never created, published or
// lost to a replacement) it just closes a leftover handle, so calling it again does no harm.
bool PartialFile::abandon() {
    if (temporaryName_.empty()) {
        if (file_ != folderfiles::kNoFile) folderfiles::closeFile(file_);
        file_ = folderfiles::kNoFile;
        return false;
    }
    const bool removed = file_ != folderfiles::kNoFile
                             ? folderfiles::removeOpenFile(*folder_, temporaryName_, file_)
                             : folderfiles::removeFile(*folder_, temporaryName_);
    // The name and slot are given up even when the removal failed, so the destructor does not try
    // again.
    file_ = folderfiles::kNoFile;
    temporaryName_.clear();
    forget();
    return removed;
}

// identity_ and bytesWritten_ stay as they are; wake() needs both to reopen the file.
void PartialFile::rest() {
    if (file_ == folderfiles::kNoFile || temporaryName_.empty()) return;
    folderfiles::closeFile(file_);
    file_ = folderfiles::kNoFile;
}

void PartialFile::startWritingBack() {
    if (file_ != folderfiles::kNoFile) folderfiles::startWritingBack(file_);
}

// True also when there was nothing to reopen, so callers still have to check file_ afterwards.
bool PartialFile::wake() {
    if (!resting()) return true;
    const folderfiles::NameResult opened =
        folderfiles::reopenForAppending(*folder_, temporaryName_, identity_, bytesWritten_, file_);
    if (opened.outcome == folderfiles::NameOutcome::done) return true;
    error_ = opened.outcome == folderfiles::NameOutcome::nameTaken
                 ? "its partial file was replaced by something else while it was being written"
                 : opened.reason;
    // What has the name now is not ours: it is left alone.
    if (opened.outcome == folderfiles::NameOutcome::nameTaken) {
        // Without a name, abandon() has nothing to remove. After other failures the name stays, so
        // that the file can still be removed.
        temporaryName_.clear();
        forget();
    }
    return false;
}

bool PartialFile::write(std::span<const std::uint8_t> bytes) {
    if (!wake()) return false;
    if (file_ == folderfiles::kNoFile) {
        if (error_.empty()) error_ = "the file is not open";
        return false;
    }
    const std::string problem = folderfiles::writeAll(file_, bytes);
    if (problem.empty()) {
        // Counted only once all the bytes are written.
        bytesWritten_ += static_cast<std::int64_t>(bytes.size());
        return true;
    }
    error_ = problem;
    return false;
}

bool PartialFile::truncate(std::int64_t byteCount) {
    // Cutting to the present length is allowed: with 4096 bytes written, 4096 passes and 4097 is
    // refused, before a resting file is reopened.
    if (byteCount < 0 || byteCount > bytesWritten_) {
        error_ = "a file cannot be cut to more than it holds";
        return false;
    }
    if (!wake()) return false;
    if (file_ == folderfiles::kNoFile) {
        if (error_.empty()) error_ = "the file is not open";
        return false;
    }
    const std::string problem = folderfiles::truncateFile(file_, byteCount);
    if (!problem.empty()) {
        error_ = problem;
        return false;
    }
    // The count must follow the cut, as the next truncate() is bounded by it and wake() passes it
    // on.
    bytesWritten_ = byteCount;
    return true;
}

// Changes only the name publish() will ask for; the temporary name and its registry entry stay.
void PartialFile::rename(std::string name) { name_ = std::move(name); }

bool PartialFile::publish(ExistingName existing) {
    if (!wake()) return false;
    if (file_ == folderfiles::kNoFile) {
        if (error_.empty()) error_ = "the file is not open";
        return false;
    }
    // Data the cache accepted can still fail to reach the disk: flushing tells before the
    // file gets a finished name.
    error_ = folderfiles::flushFile(file_);
    // Closed even when the flush failed, but the flush's reason is the one kept.
    const std::string closeProblem = folderfiles::closeFile(file_);
    if (error_.empty()) error_ = closeProblem;
    file_ = folderfiles::kNoFile;
    // After a failed flush or close no rename is tried. The handle is already gone, so abandon()
    // removes the file by its name.
    if (!error_.empty() || !moveIntoPlace(existing)) {
        abandon();
        return false;
    }
    // The temporary name no longer exists; clearing it keeps the destructor from trying to remove
    // it.
    temporaryName_.clear();
    forget();
    // The new name itself must survive a power cut as well.
    folderfiles::syncFolder(*folder_);
    return true;
}

bool PartialFile::moveIntoPlace(ExistingName existing) {
    if (existing == ExistingName::keep) return takeFreeName();
    const folderfiles::NameResult moved = folderfiles::renameReplacing(*folder_, temporaryName_, name_);
    if (moved.outcome != folderfiles::NameOutcome::done) {
        error_ = moved.outcome == folderfiles::NameOutcome::notAFile
                     ? joined(*folder_, name_).string() + " is not a regular file"
                     : moved.reason;
        return false;
    }
    finishedName_ = name_;
    return true;
}

// For "a.jpg" it tries "a.jpg", then "a-2.jpg", "a-3.jpg" and so on. The rename itself reports a
// taken name, so there is no gap between looking and moving in which another file could take it.
bool PartialFile::takeFreeName() {
    for (int number = 1; number <= kMaxNumberedNames; ++number) {
        const std::string name = number == 1 ? name_ : numberedFileName(name_, number);
        const folderfiles::NameResult moved = folderfiles::renameKeeping(*folder_, temporaryName_, name);
        if (moved.outcome == folderfiles::NameOutcome::nameTaken) continue;
        if (moved.outcome == folderfiles::NameOutcome::failed) {
            error_ = moved.reason;
            return false;
        }
        finishedName_ = name;
        return true;
    }
    error_ = "no free name is left for " + name_ + " (up to " + numberedFileName(name_, kMaxNumberedNames) +
             " are taken)";
    return false;
}

}  // namespace vantrel
