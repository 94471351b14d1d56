#include "app/CompletionProgress.h"

#include <algorithm>

#include "disk/Geometry.h"
#include "output/HeldFile.h"

namespace vantrel::app {

void CompletionProgress::toWrite(std::int64_t byteCount) {
    if (!started_) started_ = Clock::now();
    bytesToWrite_ += std::max<std::int64_t>(byteCount, 0);
    ++filesHandedOver_;
}

void CompletionProgress::written(std::int64_t byteCount) {
    tally_->bytesWritten.fetch_add(std::max<std::int64_t>(byteCount, 0), std::memory_order_relaxed);
    tally_->filesEnded.fetch_add(1, std::memory_order_relaxed);
}

void CompletionProgress::handOver(HeldPassFile& held, std::span<const SectorRange> extents) {
    if (!started_) started_ = Clock::now();
    std::int64_t extentBytes = 0;
    for (const SectorRange& extent : extents) extentBytes += extent.sectorCount * kSectorBytes;
    // What the pass wrote and the file keeps is not written again.
    bytesToWrite_ += std::max<std::int64_t>(extentBytes - heldBytesKept(held, extents), 0);
    ++filesHandedOver_;
    held.file = std::make_unique<CountingPassFile>(std::move(held.file), tally_);
}

ProgressSnapshot CompletionProgress::snapshot() const {
    ProgressSnapshot snapshot;
    snapshot.phase = "completing";
    snapshot.doneBytes = tally_->bytesWritten.load(std::memory_order_relaxed);
    snapshot.totalBytes = bytesToWrite_;
    snapshot.entries = tally_->filesEnded.load(std::memory_order_relaxed);
    snapshot.entriesTotal = filesHandedOver_;
    snapshot.entriesWord = "completed";
    snapshot.elapsedSeconds = started_ ? std::chrono::duration<double>(Clock::now() - *started_).count() : 0.0;
    snapshot.writtenBytes = snapshot.doneBytes;
    return snapshot;
}

void CompletionProgress::show() {
    if (filesHandedOver_ == 0) return;
    line_.show(snapshot());
}

}  // namespace vantrel::app
