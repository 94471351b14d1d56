#include "app/SourceVolume.h"

#include "app/SourceProbe.h"
#include "disk/Geometry.h"
#include "platform/DeviceTable.h"

namespace vantrel::app {
namespace {

using platform::DeviceTable;

std::variant<ResolvedSource, SourceFailure> resolveLetter(char letter, const SourceRequest& request,
                                                          SectorReader& reader, ScanState& state) {
    DeviceTable& table = DeviceTable::instance();
    if (request.withSystemDisks) table.addSystemDisks();
    for (const std::string& image : request.images)
        if (auto error = table.attachImage(image)) return SourceFailure{ExitCode::sourceUnreadable, *error};

    const std::string shown = std::string(1, letter) + ":";
    const platform::Volume* volume = table.volumeFor(letter);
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

    VolumeSizer sizer(reader);
    const SizeSource sizeSource = sizer.selectDrive(state, std::string_view(&letter, 1));
    if (state.totalSectors <= 0)
        return SourceFailure{ExitCode::sourceUnreadable,
                             "the size of " + shown + " (" + backing +
                                 ") could not be found: neither the volume nor the partition tables tell it"};
    return ResolvedSource{letter, shown, backing, sizeSource};
}

std::variant<ResolvedSource, SourceFailure> resolvePath(const SourceRequest& request, ScanState& state) {
    if (!request.images.empty())
        return SourceFailure{ExitCode::usage, "--image is only used with a drive letter as SOURCE, not with a path"};
    if (auto problem = sourceProblem(request.source)) return SourceFailure{ExitCode::sourceUnreadable, *problem};

    DeviceTable& table = DeviceTable::instance();
    if (auto error = table.attachWholeImage(request.source))
        return SourceFailure{ExitCode::sourceUnreadable, *error};
    // Letters end at Z: a drive attached after that has no volume of its own.
    const int driveIndex = table.drives().back().index;
    if (table.volumes().empty() || table.volumes().back().driveIndex != driveIndex)
        return SourceFailure{ExitCode::sourceUnreadable, request.source + ": no drive letter is left for it"};
    const platform::Volume& volume = table.volumes().back();
    if (volume.lengthBytes == 0)
        return SourceFailure{ExitCode::sourceUnreadable, request.source + " is empty (0 bytes): nothing to scan"};

    state.driveLetter = std::string(1, volume.letter);
    state.currentSector = 0;
    state.totalSectors = static_cast<std::int64_t>((volume.lengthBytes + kSectorBytes - 1) / kSectorBytes);
    return ResolvedSource{volume.letter, request.source, request.source, SizeSource::volumeReport};
}

}  // namespace

std::optional<char> driveLetterOf(std::string_view source) {
    if (source.size() == 2 && source[1] == ':') source.remove_suffix(1);
    if (source.size() != 1) return std::nullopt;
    const char c = source[0];
    if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
    if (c >= 'A' && c <= 'Z') return c;
    return std::nullopt;
}

std::variant<ResolvedSource, SourceFailure> resolveSource(const SourceRequest& request, SectorReader& reader,
                                                          ScanState& state) {
    if (const auto letter = driveLetterOf(request.source)) return resolveLetter(*letter, request, reader, state);
    return resolvePath(request, state);
}

}  // namespace vantrel::app
