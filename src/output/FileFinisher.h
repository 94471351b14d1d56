#pragma once
// Makes whole files durable and gives them their finished names on a thread of its own, so
// that a recovery goes on reading and writing while the device flushes the files before.
// Flushing is most of what saving costs on a fast source (the device writes while the pass
// waits), and a pass that waits for each flush in turn reads nothing meanwhile.
//
// Files are finished one at a time in the order they were handed over, so taken names are
// resolved in that order ("-2" goes to the later file), and their outcomes come back in that
// order. A file handed over is the finisher's until its outcome has been taken.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vantrel {

class FileFinisher {
public:
    // Finishes one file: true when it is durable under its finished name.
    using Finish = std::function<bool()>;

    // At most this many files wait to be finished; handing over one more waits for the
    // oldest. Every waiting file is still a partial file that a signal must be able to
    // remove, and the list of those is short.
    static constexpr std::size_t kMostWaiting = 4;

    FileFinisher() = default;
    ~FileFinisher();  // finishes every file handed over first
    FileFinisher(const FileFinisher&) = delete;
    FileFinisher& operator=(const FileFinisher&) = delete;

    void handOver(Finish finish);
    // The outcomes of the files finished since the last call, oldest first.
    std::vector<bool> takeFinished();
    // Waits until every file handed over is finished.
    void waitForAll();

private:
    void work();

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Finish> waiting_;
    std::vector<bool> finished_;
    std::size_t running_ = 0;  // 0 or 1: the file being finished now
    bool stopping_ = false;
    std::thread worker_;  // started with the first file
};

}  // namespace vantrel
