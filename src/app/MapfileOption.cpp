#include "app/MapfileOption.h"

#include <CLI/CLI.hpp>

namespace vantrel::app {

CLI::Option* addMapfileOption(CLI::App& command, std::vector<std::string>& mapfiles) {
    // One file per --mapfile, so that an image after it is not taken for another mapfile.
    return command.add_option("--mapfile", mapfiles, kMapfileHelp)->allow_extra_args(false);
}

std::variant<std::vector<std::string>, std::string> pairMapfiles(const CLI::App& command,
                                                                const CLI::Option* imageOption,
                                                                const CLI::Option* mapfileOption,
                                                                const std::vector<std::string>& mapfiles,
                                                                std::size_t imageCount) {
    std::vector<std::string> mapfileOf(imageCount);
    if (mapfiles.empty()) return mapfileOf;
    if (imageCount == 0) return std::string("--mapfile belongs to an image file: name the image too");
    std::size_t imagesSeen = 0;
    std::size_t mapfilesSeen = 0;
    // The order the words came in: an option given several times appears once per use.
    for (const CLI::Option* option : command.parse_order()) {
        if (option == imageOption) {
            ++imagesSeen;
            continue;
        }
        if (option != mapfileOption || mapfilesSeen >= mapfiles.size()) continue;
        const std::string& mapfile = mapfiles[mapfilesSeen++];
        if (imagesSeen == 0 && imageCount > 1)
            return "--mapfile " + mapfile + " comes before any image: give it after the image it belongs to";
        const std::size_t image = imagesSeen == 0 ? 0 : std::min(imagesSeen, imageCount) - 1;
        if (!mapfileOf[image].empty())
            return "two mapfiles for one image (" + mapfileOf[image] + " and " + mapfile +
                   "): give each after the image it belongs to";
        mapfileOf[image] = mapfile;
    }
    return mapfileOf;
}

}  // namespace vantrel::app
