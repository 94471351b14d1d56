// The counting wrapper that the progress line of a recovery reads: it counts only the bytes a
// write really took and each file's end once, and every call reaches the file it wraps, so
// that wrapping a file changes nothing of what happens to it.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "output/CountingPassFile.h"

namespace vantrel {
namespace {

// Records the calls it gets; its writes fail once failWrites is set.
class RecordingFile final : public PassFile {
public:
    explicit RecordingFile(std::vector<std::string>& calls) : calls_(calls) {}
    bool created() const override { return calls_.push_back("created"), true; }
    bool write(std::span<const std::uint8_t> bytes) override {
        calls_.push_back("write " + std::to_string(bytes.size()));
        return !failWrites;
    }
    bool finish() override { return calls_.push_back("finish"), true; }
    void discard() override { calls_.push_back("discard"); }
    bool truncate(std::int64_t byteCount) override { return calls_.push_back("truncate " + std::to_string(byteCount)), true; }
    void rename(const std::string& name) override { calls_.push_back("rename " + name); }
    void rest() override { calls_.push_back("rest"); }
    void startWritingBack() override { calls_.push_back("startWritingBack"); }
    std::string error() const override { return calls_.push_back("error"), "No space left on device"; }
    std::string savedName() const override { return calls_.push_back("savedName"), "10000000-(1MB).AVI"; }

    bool failWrites = false;

private:
    std::vector<std::string>& calls_;
};

TEST(CountingPassFile, PassesEveryCallOnAndCountsOnlyWhatWasWritten) {
    std::vector<std::string> calls;
    auto inner = std::make_unique<RecordingFile>(calls);
    RecordingFile& recording = *inner;
    const auto tally = std::make_shared<PassFileTally>();
    CountingPassFile file(std::move(inner), tally);

    const std::vector<std::uint8_t> bytes(1000, 7);
    EXPECT_TRUE(file.created());
    EXPECT_TRUE(file.write(bytes));
    EXPECT_TRUE(file.truncate(600));
    file.rest();
    file.startWritingBack();
    recording.failWrites = true;
    EXPECT_FALSE(file.write(std::span(bytes).first(300)));
    EXPECT_EQ(file.error(), "No space left on device");
    file.rename("10000000-(1MB).AVI");
    EXPECT_TRUE(file.finish());
    EXPECT_EQ(file.savedName(), "10000000-(1MB).AVI");
    EXPECT_EQ(calls, (std::vector<std::string>{"created", "write 1000", "truncate 600", "rest", "startWritingBack",
                                               "write 300", "error", "rename 10000000-(1MB).AVI", "finish",
                                               "savedName"}));
    // The failed write took nothing; a cut does not take back what was written.
    EXPECT_EQ(tally->bytesWritten.load(), 1000);
    EXPECT_EQ(tally->filesEnded.load(), 1);
}

// A file ends once, whether made durable or removed, and a removal after a failed finish is
// not a second end; files sharing a tally add up.
TEST(CountingPassFile, CountsEachFilesEndOnce) {
    std::vector<std::string> calls;
    const auto tally = std::make_shared<PassFileTally>();
    CountingPassFile finished(std::make_unique<RecordingFile>(calls), tally);
    CountingPassFile removed(std::make_unique<RecordingFile>(calls), tally);
    CountingPassFile open(std::make_unique<RecordingFile>(calls), tally);
    finished.finish();
    finished.discard();
    removed.discard();
    removed.discard();
    EXPECT_EQ(tally->filesEnded.load(), 2);
    EXPECT_EQ(calls, (std::vector<std::string>{"finish", "discard", "discard", "discard"}));
}

}  // namespace
}  // namespace vantrel
