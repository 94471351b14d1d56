#include "app/DrivesCommand.h"

#include <nlohmann/json.hpp>

#include "app/JsonText.h"

#include "app/ExitCode.h"
#include "app/TextTable.h"
#include "disk/Geometry.h"
#include "platform/DeviceTable.h"
#include "platform/DriveAccess.h"
#include "platform/DriveLetter.h"

namespace vantrel::app {
namespace {

using platform::DeviceTable;

struct LetterRow {
    const platform::Volume* volume = nullptr;
    const platform::Drive* drive = nullptr;
    std::int64_t totalSectors = 0;
    SizeSource sizeSource = SizeSource::none;
    platform::DriveAccess access = platform::DriveAccess::unreadable;
};

// The table's words: "needs root" tells the user what would let the drive be read.
const char* accessTableText(platform::DriveAccess access) {
    switch (access) {
        case platform::DriveAccess::readable: return "yes";
        case platform::DriveAccess::needsRights: return "needs root";
        case platform::DriveAccess::unreadable: break;
    }
    return "no";
}

const char* accessJsonText(platform::DriveAccess access) {
    switch (access) {
        case platform::DriveAccess::readable: return "readable";
        case platform::DriveAccess::needsRights: return "needs_rights";
        case platform::DriveAccess::unreadable: break;
    }
    return "unreadable";
}

nlohmann::ordered_json textOrNull(const platform::Drive* drive, std::string platform::Drive::*field) {
    if (drive == nullptr || (drive->*field).empty()) return nullptr;
    return drive->*field;
}

std::string partitionText(int partitionNumber) {
    return partitionNumber == 0 ? "whole" : std::to_string(partitionNumber);
}

void printTable(const std::vector<LetterRow>& rows, std::ostream& out) {
    TextTable table;
    table.addColumn("LETTER", TextTable::Align::left);
    table.addColumn("BACKING", TextTable::Align::left);
    table.addColumn("PARTITION", TextTable::Align::right);
    table.addColumn("FIRST BYTE", TextTable::Align::right);
    table.addColumn("BYTES", TextTable::Align::right);
    table.addColumn("SECTORS", TextTable::Align::right);
    table.addColumn("SIZE FROM", TextTable::Align::left);
    table.addColumn("FILE SYSTEM", TextTable::Align::left);
    table.addColumn("READABLE", TextTable::Align::left);
    for (const LetterRow& row : rows) {
        const std::string backing = row.drive == nullptr ? "?"
                                    : (row.drive->isImage ? "image " : "device ") + row.drive->description;
        table.addRow({DriveLetter(row.volume->letter).withColon(), backing, partitionText(row.volume->partitionNumber),
                      std::to_string(row.volume->firstByte), std::to_string(row.volume->lengthBytes),
                      std::to_string(row.totalSectors), sizeSourceText(row.sizeSource),
                      row.volume->fileSystem.empty() ? "-" : row.volume->fileSystem, accessTableText(row.access)});
    }
    table.print(out);
}

void printJson(const std::vector<LetterRow>& rows, std::ostream& out) {
    nlohmann::ordered_json letters = nlohmann::ordered_json::array();
    for (const LetterRow& row : rows) {
        letters.push_back({{"letter", DriveLetter(row.volume->letter).text()},
                           {"drive", row.volume->driveIndex},
                           {"backing", row.drive != nullptr && row.drive->isImage ? "image" : "device"},
                           {"path", row.drive != nullptr ? row.drive->path : ""},
                           {"description", row.drive != nullptr ? row.drive->description : ""},
                           {"partition", row.volume->partitionNumber},
                           {"first_byte", row.volume->firstByte},
                           {"length_bytes", row.volume->lengthBytes},
                           {"total_sectors", row.totalSectors},
                           {"size_source", sizeSourceText(row.sizeSource)},
                           {"file_system", row.volume->fileSystem},
                           {"access", accessJsonText(row.access)},
                           {"format", row.drive == nullptr || row.drive->containerFormat.empty()
                                          ? std::string("raw")
                                          : row.drive->containerFormat},
                           {"case_number", textOrNull(row.drive, &platform::Drive::caseNumber)},
                           {"evidence_number", textOrNull(row.drive, &platform::Drive::evidenceNumber)},
                           {"mapfile", textOrNull(row.drive, &platform::Drive::mapfilePath)},
                           {"never_read_bytes", row.drive != nullptr ? row.drive->neverReadBytes : 0}});
    }
    // Paths are any bytes: jsonText writes those that are not UTF-8 as escapes.
    out << jsonText(letters, 2) << '\n';
}

// What the table cannot show of a drive, a line under it for each drive that has any: the
// evidence file's media and numbers, the rescue map and what it left unread.
void printDriveNotes(const std::vector<LetterRow>& rows, std::ostream& out) {
    int lastDrive = -1;
    for (const LetterRow& row : rows) {
        const platform::Drive* drive = row.drive;
        if (drive == nullptr || drive->index == lastDrive) continue;
        lastDrive = drive->index;
        std::string note;
        if (!drive->containerFormat.empty()) {
            note += drive->containerFormat + " evidence file, media of " + std::to_string(drive->lengthBytes) + " bytes";
            if (!drive->caseNumber.empty()) note += ", case number " + drive->caseNumber;
            if (!drive->evidenceNumber.empty()) note += ", evidence number " + drive->evidenceNumber;
            // What opening the set found wrong (a segment missing) is told before any scan.
            if (drive->media)
                for (const std::string& problem : drive->media->problems())
                    note += "; " + problem.substr(problem.find(": ") == std::string::npos ? 0 : problem.find(": ") + 2);
        }
        if (!drive->mapfilePath.empty()) {
            const std::uint64_t sectors = (drive->neverReadBytes + kSectorBytes - 1) / kSectorBytes;
            note += (note.empty() ? "" : "; ") + std::string("mapfile ") + drive->mapfilePath + ", " +
                    (sectors == 0 ? std::string("every byte finished")
                                  : std::to_string(drive->neverReadBytes) + " bytes never read");
        }
        if (!note.empty())
            out << DriveLetter(row.volume->letter).withColon() << " " << drive->description << ": " << note << '\n';
    }
}

}  // namespace

const char* sizeSourceText(SizeSource source) {
    switch (source) {
        case SizeSource::volumeReport: return "volume report";
        case SizeSource::partitionTables: return "partition tables";
        case SizeSource::none: break;
    }
    return "none";
}

int runDrivesCommand(const DrivesOptions& options, const Console& console) {
    DeviceTable& table = DeviceTable::instance();
    ExitCode code = ExitCode::done;
    if (options.withSystemDisks) table.addSystemDisks();
    for (std::size_t i = 0; i < options.images.size(); ++i) {
        const std::string& image = options.images[i];
        if (auto error = table.attachImage(image, i < options.mapfiles.size() ? options.mapfiles[i] : std::string())) {
            console.err << "vantrel: " << *error << '\n';
            code = ExitCode::sourceUnreadable;
            continue;
        }
        const int driveIndex = table.drives().back().index;
        if (table.volumes().empty() || table.volumes().back().driveIndex != driveIndex) {
            console.err << "vantrel: " << image << ": no drive letter is left for it\n";
            code = ExitCode::sourceUnreadable;
        }
    }

    SectorReader reader;
    VolumeSizer sizer(reader);
    // Asked once per drive: its volumes are byte ranges of the same device or image.
    std::vector<platform::DriveAccess> driveAccess;
    for (const platform::Drive& drive : table.drives()) driveAccess.push_back(platform::probeDriveAccess(drive.path));
    std::vector<LetterRow> rows;
    for (const platform::Volume& volume : table.volumes()) {
        ScanState state;
        LetterRow row;
        row.volume = &volume;
        row.drive = table.driveAt(volume.driveIndex);
        row.sizeSource = sizer.selectDrive(state, std::string_view(&volume.letter, 1));
        row.totalSectors = state.totalSectors;
        if (row.drive != nullptr) row.access = driveAccess[static_cast<std::size_t>(volume.driveIndex)];
        rows.push_back(row);
    }
    if (options.json) {
        printJson(rows, console.out);
    } else {
        printTable(rows, console.out);
        printDriveNotes(rows, console.out);
    }
    if (const auto& left = table.volumesWithoutLetter(); !left.empty()) {
        console.err << "vantrel: letters end at Z:, so " << left.size()
                    << (left.size() == 1 ? " volume has no letter and is not listed: " : " volumes have no letter and are not listed: ");
        for (std::size_t i = 0; i < left.size(); ++i) console.err << (i == 0 ? "" : ", ") << left[i];
        console.err << "; scan an image by its path to reach all of it\n";
    }
    return exitStatus(code);
}

}  // namespace vantrel::app
