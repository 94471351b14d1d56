/*
 * Goes through the names a save reports as written, reads each saved file back from the output
 * folder, and writes a mended copy into the subfolder when the file turns out to need one. A file
 * that cannot be read, mended or written costs that file alone and the loop goes on, while an
 * interruption between files or an unusable subfolder ends the run early. The exit code passed in
 * is carried through the loop and changed through worse().
 */
#include "app/RecoverPlayable.h"

#include <system_error>

#include "app/OutputFolder.h"
#include "app/ProgressLine.h"
#include "playable/PlayableCopy.h"
#include "playable/PlayableFile.h"

namespace vantrel::app {
namespace {

namespace fs = std::filesystem;

// Creates the folder for the copies when missing; it must be a folder of its own, not a link
// to somewhere the user did not name.
std::string preparePlayableFolder(const fs::path& playableFolder) {
    std::error_code error;
    // symlink_status looks at the name itself and does not follow it, so a link to a directory
    // comes back as a symlink and is refused below instead of being written through.
    const fs::file_status status = fs::symlink_status(playableFolder, error);
    if (status.type() == fs::file_type::directory) return {};
    if (status.type() != fs::file_type::not_found)
        return playableFolder.string() + " exists and is not a folder" +
               (status.type() == fs::file_type::symlink ? " (a link, which is not followed)" : "");
    // Makes one level, so the output folder has to exist already. An empty string is the answer
    // for a folder that is ready, any other text is the problem to print.
    fs::create_directory(playableFolder, error);
    return error ? playableFolder.string() + " cannot be created: " + error.message() : std::string();
}

std::string fixesText(const playable::PlayableCopy& copy) {
    std::string text;
    for (const playable::Fix& fix : copy.fixes()) text += (text.empty() ? "" : "; ") + playable::describeFix(fix);
    return text;
}

}  // namespace

ExitCode writePlayableCopies(const SaveReport& report, const fs::path& folder, const Console& console,
                             const std::function<bool()>& interrupted, ExitCode code) {
    const fs::path playableFolder = folder / kPlayableFolderName;
    int made = 0;
    int notNeeded = 0;
    bool folderReady = false;
    for (const std::string& entryName : report.writtenFiles) {
        // Asked before each file is opened; an empty function counts as no interruption. This
        // return skips the count line at the end.
        if (interrupted && interrupted()) {
            console.err << "vantrel: interrupted; the playable copies made before stay\n";
            return worse(code, ExitCode::doneWithFailures);
        }
        // The report lists entry names, but a file may have been saved under another name when its
        // own was taken, so the name on disk has to be looked up first.
        const std::string savedName = savedNameOf(report, entryName);
        playable::FileByteSource source(folder / savedName);
        if (!source.opened()) {
            console.err << "vantrel: " << savedName << " could not be read again for its playable copy: " << source.error() << '\n';
            code = worse(code, ExitCode::doneWithFailures);
            continue;
        }
        playable::PlayableCopy copy = playable::PlayableCopy::read(source);
        // A refusal is told but leaves the code as it was, unlike a file that cannot be read or
        // written. Such a file enters neither of the two counts.
        if (copy.refused()) {
            console.err << "vantrel: " << savedName << ": no playable copy can be made: " << copy.refusal() << '\n';
            continue;
        }
        if (!copy.needsCopy()) {
            ++notNeeded;
            continue;
        }
        // The subfolder is prepared for the first file that needs a copy, so a run where none does
        // leaves no empty folder behind. The flag keeps later files from checking it again.
        if (!folderReady) {
            if (const std::string problem = preparePlayableFolder(playableFolder); !problem.empty()) {
                console.err << "vantrel: no playable copies made: " << problem << '\n';
                return worse(code, ExitCode::doneWithFailures);
            }
            folderReady = true;
        }
        ProgressLine progress(console.err, console.showProgress);
        // The callback draws the progress and returns false once an interruption is asked for. The
        // count it shows is that of the copies finished before this one.
        const playable::PlayableFileResult result = playable::writePlayableFile(
            copy, source, playableFolder / savedName, [&](std::int64_t written, std::int64_t total) {
                progress.show({"playable copy", written, total, made, "made", progress.elapsedSeconds()});
                return !(interrupted && interrupted());
            });
        progress.clear();
        if (!result.written) {
            console.err << "vantrel: " << kPlayableFolderName << "/" << savedName << " was not written: " << result.error << '\n';
            code = worse(code, ExitCode::doneWithFailures);
            continue;
        }
        ++made;
        const std::string shownName = std::string(kPlayableFolderName) + "/" + result.savedPath.filename().string();
        console.out << "playable " << shownName << "  " << copy.videoFrames() << " frames  " << fixesText(copy) << '\n';
        // The writer reports the path it really used. When it differs from the name asked for, the
        // line above has already shown the real one and this message explains why.
        if (result.savedPath.filename() != savedName)
            console.err << "vantrel: the playable copy of " << savedName << " was saved as " << shownName
                        << ": a file of that name is there already and was left as it is\n";
    }
    console.out << "made " << made << (made == 1 ? " playable copy" : " playable copies") << " into "
                << playableFolder.string() << "; " << notNeeded << (notNeeded == 1 ? " file" : " files")
                << " complete and consistent needed none\n";
    return code;
}

}  // namespace vantrel::app
