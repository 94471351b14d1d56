#include "app/SourceVolume.h"

#include <filesystem>

#include "app/SourceProbe.h"
#include "disk/Geometry.h"
#include "platform/DeviceTable.h"

namespace vantrel::app {
namespace {

using platform::DeviceTable;

std::variant<ResolvedSource, SourceFailure> resolveLetter(DriveLetter letter, const SourceRequest& request,
                                                          RecoverySession& session) {
    DeviceTable& table = DeviceTable::instance();
    if (request.withSystemDisks) table.addSystemDisks();
    for (std::size_t i = 0; i < request.images.size(); ++i) {
        const std::string mapfile = i < request.imageMapfiles.size() ? request.imageMapfiles[i] : std::string();
        if (auto error = table.attachImage(request.images[i], mapfile))
            return SourceFailure{ExitCode::sourceUnreadable, *error};
    }

    const std::string shown = letter.withColon();
    const platform::Volume* volume = table.volumeFor(letter.value());
    if (volume == nullptr) {
        const std::size_t withoutLetter = table.volumesWithoutLetter().size();
        return SourceFailure{ExitCode::sourceUnreadable,
                             "there is no drive " + shown + " (vantrel drives lists the letters)" +
                                 (withoutLetter == 0 ? std::string()
                                                     : "; letters end at Z:, and " + std::to_string(withoutLetter) +
                                                           " volumes found none: scan an image by its path")};
    }
    const platform::Drive* drive = table.driveAt(volume->driveIndex);
    const std::string backing = drive != nullptr ? drive->path : std::string();
    if (auto problem = sourceProblem(backing))
        return SourceFailure{ExitCode::sourceUnreadable, shown + " cannot be read: " + *problem};

    const SizeSource sizeSource = session.selectDrive(letter);
    if (session.scanState().totalSectors <= 0)
        return SourceFailure{ExitCode::sourceUnreadable,
                             "the size of " + shown + " (" + backing +
                                 ") could not be found: neither the volume nor the partition tables tell it"};
    return ResolvedSource{letter, shown, backing, sizeSource};
}

std::variant<ResolvedSource, SourceFailure> resolvePath(const SourceRequest& request, RecoverySession& session) {
    if (!request.images.empty())
        return SourceFailure{ExitCode::usage, "--image is only used with a drive letter as SOURCE, not with a path"};
    if (auto problem = sourceProblem(request.source)) return SourceFailure{ExitCode::sourceUnreadable, *problem};

    DeviceTable& table = DeviceTable::instance();
    if (auto error = table.attachWholeImage(request.source, request.mapfile))
        return SourceFailure{ExitCode::sourceUnreadable, *error};
    // Letters end at Z: a drive attached after that has no volume of its own.
    const int driveIndex = table.drives().back().index;
    if (table.volumes().empty() || table.volumes().back().driveIndex != driveIndex)
        return SourceFailure{ExitCode::sourceUnreadable, request.source + ": no drive letter is left for it"};
    const platform::Volume& volume = table.volumes().back();
    if (volume.lengthBytes == 0)
        return SourceFailure{ExitCode::sourceUnreadable, request.source + " is empty (0 bytes): nothing to scan"};

    session.selectWholeVolume(volume.letter,
                              static_cast<std::int64_t>((volume.lengthBytes + kSectorBytes - 1) / kSectorBytes));
    return ResolvedSource{volume.letter, request.source, request.source, SizeSource::volumeReport};
}

}  // namespace

std::variant<ResolvedSource, SourceFailure> resolveSource(const SourceRequest& request, RecoverySession& session) {
    if (const auto letter = DriveLetter::parse(request.source)) {
        // A bare letter that is also a path here ("D", with a file D in the current folder)
        // could mean either; guessing would scan one while the user meant the other. The
        // spelling with a colon stays the drive's, so both remain reachable.
        std::error_code ignored;
        if (request.source.size() == 1 && std::filesystem::symlink_status(request.source, ignored).type() !=
                                              std::filesystem::file_type::not_found &&
            !ignored) {
            const std::string drive = letter->withColon();
            const std::string path = "./" + request.source;
            return SourceFailure{ExitCode::usage, request.source + " names both the drive " + drive + " and the path " +
                                                      path + " in the current folder; give " + drive +
                                                      " for the drive or " + path + " for the path"};
        }
        return resolveLetter(*letter, request, session);
    }
    return resolvePath(request, session);
}

}  // namespace vantrel::app
