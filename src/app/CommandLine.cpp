#include "app/CommandLine.h"

#include <CLI/CLI.hpp>

#include "app/CheckedOutput.h"
#include "app/DrivesCommand.h"
#include "app/ExitCode.h"
#include "app/GuiLauncher.h"
#include "app/MapfileOption.h"
#include "app/RecoverCommand.h"
#include "app/RepairCommand.h"
#include "app/ScanCommand.h"
#include "output/PartialFileRegistry.h"
#include "platform/SystemServices.h"

namespace vantrel::app {
namespace {

constexpr const char* kSourceHelp =
    "a drive letter (E: or E; see vantrel drives) or a path to an image file (raw, or a file of an E01 "
    "evidence set, whose media are read from the whole set) or block device, which is scanned whole from its first "
    "byte";
constexpr const char* kSystemHelp =
    "include the machine's own disks before the images (the default); with --no-system the images' letters "
    "start at C:";

void addSystemFlag(CLI::App& command, bool& withSystemDisks) {
    command.add_flag("--system,!--no-system", withSystemDisks, kSystemHelp);
}

CLI::Option* addImageOption(CLI::App& command, std::vector<std::string>& images) {
    // One image per --image, so that the SOURCE after it is not taken for another image.
    return command.add_option("--image", images, "attach an image file before resolving a drive letter (repeatable)")
        ->allow_extra_args(false);
}

// The mapfiles of scan and recover: of SOURCE when it is a path, else of the --image before
// each. False, with the reason told, when they do not pair.
bool pairSourceMapfiles(const CLI::App& command, const CLI::Option* sourceOption, const CLI::Option* imageOption,
                        const CLI::Option* mapfileOption, const std::vector<std::string>& mapfiles,
                        SourceRequest& request, const Console& console) {
    const bool sourceIsPath = !DriveLetter::parse(request.source);
    const auto paired = sourceIsPath
                            ? pairMapfiles(command, sourceOption, mapfileOption, mapfiles, 1)
                            : pairMapfiles(command, imageOption, mapfileOption, mapfiles, request.images.size());
    if (const auto* problem = std::get_if<std::string>(&paired)) {
        console.err << "vantrel " << command.get_name() << ": " << *problem
                    << (sourceIsPath ? "" : " (SOURCE is a drive letter; its images are named with --image)") << '\n';
        return false;
    }
    const auto& mapfileOf = std::get<std::vector<std::string>>(paired);
    if (sourceIsPath)
        request.mapfile = mapfileOf.front();
    else
        request.imageMapfiles = mapfileOf;
    return true;
}

}  // namespace

int runCommandLine(const std::vector<std::string>& arguments, const Console& console) {
    CLI::App app{"Vantrel finds AVI videos on a disk volume or in a disk image by their RIFF headers, without the "
                 "file system, and saves them.\nWith no arguments it opens the window.",
                 "vantrel"};
    app.footer(kExitCodeHelp);
    app.set_version_flag("--version", std::string("vantrel ") + VANTREL_VERSION);
    app.require_subcommand(0, 1);

    std::vector<std::string> guiImages;
    std::vector<std::string> guiMapfiles;
    bool guiWithSystemDisks = true;
    CLI::App* gui = app.add_subcommand("gui", "open the window, with the images attached as drives");
    CLI::Option* guiImageOption = gui->add_option("IMAGE", guiImages, "image files to attach (raw, or a file of an E01 evidence set)");
    CLI::Option* guiMapfileOption = addMapfileOption(*gui, guiMapfiles);
    addSystemFlag(*gui, guiWithSystemDisks);

    DrivesOptions drivesOptions;
    CLI::App* drives = app.add_subcommand("drives", "list the drive letters: what backs each, its size, its file system and whether you can read it");
    CLI::Option* drivesImageOption = drives->add_option(
        "IMAGE", drivesOptions.images,
        "image files (raw, or a file of an E01 evidence set: its media, size, case and evidence number) to attach "
        "as drives after the machine's disks");
    std::vector<std::string> drivesMapfiles;
    CLI::Option* drivesMapfileOption = addMapfileOption(*drives, drivesMapfiles);
    drives->add_flag("--json", drivesOptions.json, "print JSON instead of a table");
    addSystemFlag(*drives, drivesOptions.withSystemDisks);
    drives->footer(kExitCodeHelp);

    ScanOptions scanOptions;
    CLI::App* scan = app.add_subcommand(
        "scan", "list the AVI files found on SOURCE (name, start sector, sectors, bytes, state, duration)");
    CLI::Option* scanSourceOption = scan->add_option("SOURCE", scanOptions.source.source, kSourceHelp)->required();
    scan->add_flag("--json", scanOptions.json,
                   "print a JSON array of objects with the keys name, start_sector, sector_count, bytes, state, "
                   "damaged_at_byte, frames, width, height, fps, video_codec, duration_s, fragments, extents, unreadable_sectors");
    scan->add_flag("--stats", scanOptions.stats,
                   "also print on standard error how many bytes were read from SOURCE, per byte of it, and the "
                   "cluster geometry used and why (with --json: as one JSON object)");
    CLI::Option* scanImageOption = addImageOption(*scan, scanOptions.source.images);
    std::vector<std::string> scanMapfiles;
    CLI::Option* scanMapfileOption = addMapfileOption(*scan, scanMapfiles);
    addSystemFlag(*scan, scanOptions.source.withSystemDisks);
    scan->footer(std::string("Progress is shown on standard error when it is a terminal; Ctrl-C stops the scan and "
                             "lists what was found so far.\n\n") + kExitCodeHelp);

    RecoverOptions recoverOptions;
    CLI::App* recover = app.add_subcommand("recover", "scan SOURCE and save the AVI files found as DIR/<name>");
    CLI::Option* recoverSourceOption =
        recover->add_option("SOURCE", recoverOptions.source.source, kSourceHelp)->required();
    recover->add_option("-o,--output", recoverOptions.outputFolder, "folder to save into; created when missing")
        ->required()
        ->check([](const std::string& folder) { return folder.empty() ? std::string("the folder is empty") : std::string(); });
    // One name per --only, so that a SOURCE after it is not taken for a name; more names may
    // follow SOURCE (--only A B), and are collected below.
    recover->add_option("--only", recoverOptions.onlyNames, "save only the entries with these names, as vantrel scan lists "
                                                            "them (repeatable; more names may follow SOURCE)")
        ->allow_extra_args(false);
    std::vector<std::string> moreOnlyNames;
    recover->add_option("NAME", moreOnlyNames, "more names for --only")->group("");
    recover->add_flag("--complete-only", recoverOptions.completeOnly,
                      "save only the entries whose state is complete (not damaged, not unfinalised)");
    recover->add_flag("--as-found", recoverOptions.asFound,
                      "save every entry's sectors as they were found, without rebuilding fragmented files");
    recover->add_flag("--stats", recoverOptions.stats,
                      "also print on standard error how many bytes were read from SOURCE, per byte of it, and the "
                      "cluster geometry used and why");
    recover->add_flag("--playable", recoverOptions.playable,
                      "also write, beside each saved file that needs it (never closed, cut, damaged, without an "
                      "index or with one that does not match), a playable copy under the same name in DIR/playable: "
                      "the same chunks with sizes, frame counts and index set from them (see vantrel repair)");
    recover->add_flag("--force", recoverOptions.force,
                      "save even into a folder on the volume being read (may overwrite what is still to be recovered)");
    CLI::Option* recoverImageOption = addImageOption(*recover, recoverOptions.source.images);
    std::vector<std::string> recoverMapfiles;
    CLI::Option* recoverMapfileOption = addMapfileOption(*recover, recoverMapfiles);
    addSystemFlag(*recover, recoverOptions.source.withSystemDisks);
    recover->footer(std::string("SOURCE is read once: the files are written from what the scan reads. Each file holds "
                                "exactly the entry's sectors; each saved file is listed with its state. Progress is "
                                "shown on standard error when it is a terminal, also while the files found in "
                                "fragments are completed after the scan. Ctrl-C stops: "
                                "the files saved stay, the ones being written are removed.\n\n") +
                    kExitCodeHelp);

    RepairOptions repairOptions;
    CLI::App* repair = app.add_subcommand(
        "repair", "make a playable copy of an AVI file: sizes, frame counts and index set from the chunks it holds");
    repair->add_option("FILE", repairOptions.file, "the AVI file; it is only read")->required();
    repair->add_option("-o,--output", repairOptions.output,
                       "write the copy as this new file (never over FILE or a file that exists); without it, only "
                       "say what would be fixed");
    repair->footer("The copy holds the same stream chunks, byte for byte and in the same order; it sets the RIFF "
                   "and movi sizes, the total frames and each stream's length from the chunks really there, ends a "
                   "file cut inside a chunk at its last whole chunk, and writes an index (idx1; past 1 GiB an "
                   "OpenDML layout with its own indexes). Nothing is decoded or re-encoded. A file that is complete "
                   "and consistent gets no copy.\n\n"
                   "Exit codes:\n"
                   "  0  nothing needs fixing, or the copy was written\n"
                   "  1  without -o: something needs fixing; with -o: no copy could be made or written\n"
                   "  2  usage: bad arguments, or OUT exists or is FILE\n"
                   "  3  FILE does not exist, is not a regular file, or cannot be read\n");

    std::vector<const char*> argv{"vantrel"};
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    try {
        app.parse(static_cast<int>(argv.size()), argv.data());
    } catch (const CLI::ParseError& error) {
        const int status = app.exit(error, console.out, console.err);
        return status == 0 ? exitStatus(ExitCode::done) : exitStatus(ExitCode::usage);
    }

    if (recover->parsed() && !moreOnlyNames.empty()) {
        if (recoverOptions.onlyNames.empty()) {
            console.err << "vantrel recover: unexpected argument " << moreOnlyNames.front()
                        << " (names of entries are given with --only)\n";
            return exitStatus(ExitCode::usage);
        }
        recoverOptions.onlyNames.insert(recoverOptions.onlyNames.end(), moreOnlyNames.begin(), moreOnlyNames.end());
    }

    if (drives->parsed()) {
        const auto paired =
            pairMapfiles(*drives, drivesImageOption, drivesMapfileOption, drivesMapfiles, drivesOptions.images.size());
        if (const auto* problem = std::get_if<std::string>(&paired)) {
            console.err << "vantrel drives: " << *problem << '\n';
            return exitStatus(ExitCode::usage);
        }
        drivesOptions.mapfiles = std::get<std::vector<std::string>>(paired);
        return runDrivesCommand(drivesOptions, console);
    }
    if (scan->parsed()) {
        if (!pairSourceMapfiles(*scan, scanSourceOption, scanImageOption, scanMapfileOption, scanMapfiles,
                                scanOptions.source, console))
            return exitStatus(ExitCode::usage);
        return runScanCommand(scanOptions, console);
    }
    if (recover->parsed()) {
        if (!pairSourceMapfiles(*recover, recoverSourceOption, recoverImageOption, recoverMapfileOption,
                                recoverMapfiles, recoverOptions.source, console))
            return exitStatus(ExitCode::usage);
        return runRecoverCommand(recoverOptions, console);
    }
    if (repair->parsed()) return runRepairCommand(repairOptions, console);
    if (gui->parsed()) {
        const auto paired = pairMapfiles(*gui, guiImageOption, guiMapfileOption, guiMapfiles, guiImages.size());
        if (const auto* problem = std::get_if<std::string>(&paired)) {
            console.err << "vantrel gui: " << *problem << '\n';
            return exitStatus(ExitCode::usage);
        }
        return runGui(guiImages, std::get<std::vector<std::string>>(paired), guiWithSystemDisks);
    }
    return runGui({}, {}, true);
}

int runCommandLine(int argc, char** argv, std::ostream& out, std::ostream& err) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    // SIGTERM, SIGHUP, Ctrl-C where no command watches it, and a pipe closed under us end the
    // process, but not before the temporary files being written are removed.
    removePartialFilesOnFatalSignals();
    // Overlapping entries each have a file being written: as many may be open as allowed.
    platform::raiseOpenFileLimit();
    const Console console{out, err, platform::standardErrorIsTerminal(), {}};
    return settleOutputStreams(runCommandLine(arguments, console), out, err);
}

}  // namespace vantrel::app
