#include "playable/PlayableFile.h"

#include "output/FileSink.h"

namespace vantrel::playable {
namespace {

class FileByteSink final : public ByteSink {
public:
    explicit FileByteSink(FileSink& file) : file_(file) {}
    bool write(std::span<const std::uint8_t> bytes) override { return file_.write(bytes); }
    std::string error() const override { return file_.error(); }

private:
    FileSink& file_;
};

}  // namespace

PlayableFileResult writePlayableFile(PlayableCopy& copy, ByteSource& source, const std::filesystem::path& target,
                                     const CopyProgress& progress) {
    PlayableFileResult result;
    if (copy.refused()) {
        result.error = copy.refusal();
        return result;
    }
    FileSink file(target);
    if (file.failed()) {
        result.error = file.error();
        return result;
    }
    FileByteSink sink(file);
    result.error = copy.write(source, sink, progress);
    if (!result.error.empty()) {
        file.discard();
        return result;
    }
    if (!file.close()) {
        result.error = file.error();
        return result;
    }
    result.written = true;
    result.savedPath = file.finishedPath();
    return result;
}

}  // namespace vantrel::playable
