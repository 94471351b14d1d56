/*
 * Checks one file and, when an output name is given, writes a mended copy of it under that name.
 * The input is opened first, then the output name is checked, and only then is the content read
 * and judged, so a bad name ends the run before that work. A run without an output name takes the
 * same path up to the list of fixes and stops there. Each way out returns its own exit status.
 */
#include "app/RepairCommand.h"

#include <filesystem>
#include <system_error>

#include "app/ExitCode.h"
#include "app/Interruption.h"
#include "app/ProgressLine.h"
#include "playable/PlayableCopy.h"
#include "playable/PlayableFile.h"

namespace vantrel::app {
namespace {

namespace fs = std::filesystem;

// Whether the two paths name one file (the same inode), so that OUT can never be FILE under
// another name or through a link.
bool sameFile(const fs::path& a, const fs::path& b) {
    std::error_code error;
    // An OUT that does not exist yet gives false here, whether or not an error is set, so a new
    // name passes this test.
    return fs::equivalent(a, b, error) && !error;
}

}  // namespace

int runRepairCommand(const RepairOptions& options, const Console& console) {
    const fs::path file(options.file);
    playable::FileByteSource source(file);
    if (!source.opened()) {
        console.err << "vantrel repair: cannot read " << options.file << ": " << source.error() << "\n";
        return exitStatus(ExitCode::sourceUnreadable);
    }
    if (!options.output.empty()) {
        const fs::path output(options.output);
        std::error_code error;
        // Has to come before the test for a taken name: FILE itself exists too, and would
        // otherwise get the more general message.
        if (sameFile(file, output)) {
            console.err << "vantrel repair: " << options.output << " is " << options.file
                        << " itself: the copy never replaces the file it is made from\n";
            return exitStatus(ExitCode::usage);
        }
        // Looks at the name without following it, so a link whose target is gone also counts as
        // taken.
        if (fs::symlink_status(output, error).type() != fs::file_type::not_found) {
            console.err << "vantrel repair: " << options.output << " exists: give a name that is not taken\n";
            return exitStatus(ExitCode::usage);
        }
    }

    playable::PlayableCopy copy = playable::PlayableCopy::read(source);
    if (copy.refused()) {
        console.err << "vantrel repair: " << options.file << ": no playable copy can be made: " << copy.refusal() << "\n";
        return exitStatus(ExitCode::doneWithFailures);
    }
    // A file with nothing to fix is a success even when OUT was given, and OUT is then not
    // created; the extra line says so.
    if (!copy.needsCopy()) {
        console.out << options.file << ": complete and consistent, nothing to fix (" << copy.videoFrames()
                    << " frames)\n";
        if (!options.output.empty()) console.out << "no copy written\n";
        return exitStatus(ExitCode::done);
    }
    console.out << options.file << (options.output.empty() ? ": would fix:\n" : ": fixing:\n");
    for (const playable::Fix& fix : copy.fixes()) console.out << "  " << playable::describeFix(fix) << "\n";
    console.out << "copy: " << copy.chunkCount() << " chunks, " << copy.videoFrames() << " frames, "
                << copy.copyBytes() << " bytes" << (copy.partCount() > 1 ? ", OpenDML parts: " + std::to_string(copy.partCount()) : std::string())
                << "\n";
    // Without OUT the run ends here with nothing written. The status differs from that of a file
    // needing no fix, so a script can tell the two apart.
    if (options.output.empty()) return exitStatus(ExitCode::doneWithFailures);

    const Interruption interruption(console);
    ProgressLine progress(console.err, console.showProgress);
    const playable::PlayableFileResult result = playable::writePlayableFile(
        copy, source, options.output, [&](std::int64_t written, std::int64_t total) {
            progress.show({"writing", written, total, 0, "copies written", progress.elapsedSeconds()});
            // Returning false asks the writer to stop. If that leaves the copy unwritten, the run
            // ends through the error branch below.
            return !interruption.requested();
        });
    progress.clear();
    if (!result.written) {
        console.err << "vantrel repair: " << options.output << " not written: " << result.error << "\n";
        return exitStatus(ExitCode::doneWithFailures);
    }
    // Prints the path the writer reports, not the option, since the writer may save under a name
    // other than the one asked for.
    console.out << "written: " << result.savedPath.string() << "\n";
    return exitStatus(ExitCode::done);
}

}  // namespace vantrel::app
