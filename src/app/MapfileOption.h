#pragma once
// `--mapfile FILE`: the rescue map of an image, given after the image it belongs to. With one
// image on the command line it may stand anywhere; with several, each goes to the image named
// last before it (`drives a.img --mapfile a.map b.img --mapfile b.map`).

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace vantrel::app {

inline constexpr const char* kMapfileHelp =
    "GNU ddrescue's mapfile of the image named before it: every byte it does not mark finished (+) counts as an "
    "unreadable sector, and files holding such sectors are listed as damaged (repeatable, one per image)";

// Adds the option, collecting into mapfiles.
CLI::Option* addMapfileOption(CLI::App& command, std::vector<std::string>& mapfiles);

// After parsing: the mapfile of each of imageCount images in the order named (empty: none),
// or a usage error. imageOption is the option that names the images.
std::variant<std::vector<std::string>, std::string> pairMapfiles(const CLI::App& command,
                                                                const CLI::Option* imageOption,
                                                                const CLI::Option* mapfileOption,
                                                                const std::vector<std::string>& mapfiles,
                                                                std::size_t imageCount);

}  // namespace vantrel::app
