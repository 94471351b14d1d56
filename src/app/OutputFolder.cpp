#include "app/OutputFolder.h"

#include <random>

#include "output/FileSink.h"

namespace vantrel::app {

std::optional<std::string> prepareOutputFolder(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    const std::string shown = folder.string();
    std::error_code error;
    if (fs::exists(folder, error) && !fs::is_directory(folder, error))
        return "the output folder " + shown + " exists and is not a folder";
    fs::create_directories(folder, error);
    if (error) return "the output folder " + shown + " cannot be created: " + error.message();

    std::random_device random;
    const fs::path probePath = folder / (".vantrel-write-check-" + std::to_string(random()));
    FileSink probe(probePath);
    if (probe.failed()) return "cannot write into the output folder " + shown + ": " + probe.error();
    probe.discard();
    return std::nullopt;
}

std::string unknownPlacementWarning(const std::filesystem::path& folder, const std::string& shownSource,
                                    const std::string& why) {
    return "cannot tell whether " + folder.string() + " lies on " + shownSource +
           ", the volume being read (" + why + "); saving there all the same. If it does, new files may "
           "overwrite ones still to be recovered";
}

std::string savedNameOf(const SaveReport& report, const std::string& entryName) {
    for (const RenamedFile& renamed : report.renamedFiles)
        if (renamed.entryName == entryName) return renamed.fileName;
    return entryName;
}

}  // namespace vantrel::app
