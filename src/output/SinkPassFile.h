#pragma once
// A file of the one-pass recovery written through a FileSink, with the sink's rules: created
// new under a temporary name, flushed to the device and only then given its finished name (a
// taken name is never replaced), removed when it is not finished.

#include <filesystem>
#include <memory>
#include <string>

#include "output/FileSink.h"
#include "output/OnePassWriter.h"

namespace vantrel {

class SinkPassFile final : public PassFile {
public:
    explicit SinkPassFile(std::filesystem::path path) : sink_(std::move(path)), created_(!sink_.failed()) {}
    // A file named name in a folder held open: it goes into that folder, wherever it is by then.
    SinkPassFile(std::shared_ptr<const platform::OpenFolder> folder, const std::string& name)
        : sink_(std::move(folder), name), created_(!sink_.failed()) {}

    bool created() const override { return created_; }
    bool write(std::span<const std::uint8_t> bytes) override { return sink_.write(bytes); }
    bool finish() override { return sink_.close(); }
    void discard() override { sink_.discard(); }
    void rest() override { sink_.rest(); }
    void startWritingBack() override { sink_.startWritingBack(); }
    bool truncate(std::int64_t byteCount) override { return sink_.truncate(byteCount); }
    void rename(const std::string& name) override { sink_.rename(name); }
    std::string error() const override { return sink_.error(); }
    std::string savedName() const override { return sink_.finishedPath().filename().string(); }

    const FileSink& sink() const { return sink_; }

private:
    FileSink sink_;
    bool created_;
};

}  // namespace vantrel
