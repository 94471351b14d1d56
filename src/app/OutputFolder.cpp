#include "app/OutputFolder.h"

#include <random>

#include "output/FileSink.h"

namespace vantrel::app {

std::optional<std::string> createOutputFolder(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    const std::string shown = folder.string();
    std::error_code error;
    if (fs::exists(folder, error) && !fs::is_directory(folder, error))
        return "the output folder " + shown + " exists and is not a folder";
    fs::create_directories(folder, error);
    if (error) return "the output folder " + shown + " cannot be created: " + error.message();
    return std::nullopt;
}

std::pair<std::shared_ptr<const platform::OpenFolder>, std::optional<std::string>> holdOutputFolder(
    const std::filesystem::path& folder) {
    auto held = std::make_shared<const platform::OpenFolder>(folder);
    if (!held->opened()) return {held, "the output folder " + folder.string() + " cannot be opened: " + held->error()};
    return {held, std::nullopt};
}

std::optional<std::string> proveFolderTakesFiles(const std::shared_ptr<const platform::OpenFolder>& folder) {
    std::random_device random;
    FileSink probe(folder, ".vantrel-write-check-" + std::to_string(random()));
    if (probe.failed()) return "cannot write into the output folder " + folder->path().string() + ": " + probe.error();
    probe.discard();
    return std::nullopt;
}

std::optional<std::string> movedFolderNotice(const platform::OpenFolder& folder) {
    if (!folder.opened() || folder.stillAtItsPath()) return std::nullopt;
    const std::filesystem::path now = folder.whereNow();
    return folder.path().string() + " no longer leads to the output folder (it was moved, replaced or removed "
           "while saving); nothing was written through the new " + folder.path().string() +
           ", every file saved is in the folder first opened" +
           (now.empty() ? std::string() : ", now at " + now.string());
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
