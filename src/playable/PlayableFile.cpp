/*
 * Connects a planned copy to an output file: both public overloads turn a refused copy away, open
 * a FileSink by path or by folder and name, and hand over to one shared routine. That routine
 * streams the copy through a small adapter and reports success only once the file has closed
 * without error.
 */
#include "playable/PlayableFile.h"

#include "output/FileSink.h"

namespace vantrel::playable {
namespace {

// Lets PlayableCopy::write fill a FileSink; it borrows the sink, which must outlive it.
class FileByteSink final : public ByteSink {
public:
    explicit FileByteSink(FileSink& file) : file_(file) {}
    bool write(std::span<const std::uint8_t> bytes) override { return file_.write(bytes); }
    std::string error() const override { return file_.error(); }

private:
    FileSink& file_;
};

// Writes the copy into the file, which is removed when anything fails.
PlayableFileResult writeInto(PlayableCopy& copy, ByteSource& source, FileSink& file, const CopyProgress& progress) {
    PlayableFileResult result;
    if (copy.refused()) {
        result.error = copy.refusal();
        return result;
    }
    if (file.failed()) {
        result.error = file.error();
        return result;
    }
    FileByteSink sink(file);
    result.error = copy.write(source, sink, progress);
    if (!result.error.empty()) {
        // A failed or stopped write leaves a partial file, so it is discarded here; the error from
        // the copy is what the caller sees.
        file.discard();
        return result;
    }
    // Closing can still fail after every byte was accepted, so written is set only after it.
    if (!file.close()) {
        result.error = file.error();
        return result;
    }
    result.written = true;
    result.savedPath = file.finishedPath();
    return result;
}

}  // namespace

PlayableFileResult writePlayableFile(PlayableCopy& copy, ByteSource& source, const std::filesystem::path& target,
                                     const CopyProgress& progress) {
    // Checked before the FileSink exists, so a refused copy opens no output.
    if (copy.refused()) return {false, copy.refusal(), {}};
    FileSink file(target);
    return writeInto(copy, source, file, progress);
}

PlayableFileResult writePlayableFile(PlayableCopy& copy, ByteSource& source,
                                     const std::shared_ptr<const platform::OpenFolder>& folder, const std::string& name,
                                     const CopyProgress& progress) {
    if (copy.refused()) return {false, copy.refusal(), {}};
    FileSink file(folder, name);
    return writeInto(copy, source, file, progress);
}

}  // namespace vantrel::playable
