#pragma once
// A pass file that counts what goes through it into a tally shared across threads: the bytes
// written and whether it ended (made durable under its name, or removed). What a progress line
// reads while other threads write the files. Every call goes on to the file it wraps, the
// ones the interface gives a default for too. Once the tally is stopped (Ctrl-C), every write
// is refused, so that whoever writes the file gives it up (and removes it) at its next write.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "output/OnePassWriter.h"

namespace vantrel {

struct PassFileTally {
    std::atomic<std::int64_t> bytesWritten{0};
    std::atomic<std::int32_t> filesEnded{0};  // finished (saved or not) or discarded
    std::atomic<bool> stopped{false};         // the files' writes are refused from now on
};

class CountingPassFile final : public PassFile {
public:
    // What error() tells of a write refused because the tally was stopped.
    static constexpr const char* kStoppedReason = "stopped before it was complete";

    CountingPassFile(std::unique_ptr<PassFile> file, std::shared_ptr<PassFileTally> tally)
        : file_(std::move(file)), tally_(std::move(tally)) {}

    bool created() const override { return file_->created(); }
    bool write(std::span<const std::uint8_t> bytes) override {
        if (tally_->stopped.load(std::memory_order_relaxed)) {
            refused_ = true;
            return false;
        }
        if (!file_->write(bytes)) return false;
        tally_->bytesWritten.fetch_add(static_cast<std::int64_t>(bytes.size()), std::memory_order_relaxed);
        return true;
    }
    bool finish() override {
        const bool finished = file_->finish();
        countEnd();
        return finished;
    }
    void discard() override {
        file_->discard();
        countEnd();
    }
    bool truncate(std::int64_t byteCount) override { return file_->truncate(byteCount); }
    void rename(const std::string& name) override { file_->rename(name); }
    void rest() override { file_->rest(); }
    void startWritingBack() override { file_->startWritingBack(); }
    std::string error() const override { return refused_ ? kStoppedReason : file_->error(); }
    std::string savedName() const override { return file_->savedName(); }

private:
    // A file ends once; a second discard (of a file already removed) is not a second end.
    void countEnd() {
        if (!ended_.exchange(true)) tally_->filesEnded.fetch_add(1, std::memory_order_relaxed);
    }

    std::unique_ptr<PassFile> file_;
    std::shared_ptr<PassFileTally> tally_;
    std::atomic<bool> ended_{false};
    bool refused_ = false;  // a write was refused for the stop
};

}  // namespace vantrel
