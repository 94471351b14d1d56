#include "window/WindowHandlers.h"

#include <thread>

#include "session/ThrottledPump.h"
#include "platform/SectorSize.h"
#include "text/PercentText.h"
#include "window/FileUrl.h"
#include "window/LinkMessages.h"
#include "window/LinkSettings.h"
#include "window/OutputMessages.h"
#include "window/PlayableMessages.h"
#include "window/ScanMessages.h"
#include "window/VerdictText.h"
#include "window/WindowTexts.h"

namespace vantrel::window {

HandlerOptions HandlerOptions::fromBuildSettings() {
    HandlerOptions options;
    options.companionImage = links::kCompanionImage;
    options.homeAddress = links::kHomeAddress;
    options.readmePath = std::filesystem::path(links::kReadmePath);
    return options;
}

WindowHandlers::Running::Running(WindowHandlers& handlers) : handlers_(handlers), alive_(handlers.alive_) {
    ++handlers_.depth_;
}

WindowHandlers::Running::~Running() {
    if (gone()) return;
    if (--handlers_.depth_ == 0 && handlers_.closeRequested_ && !handlers_.closed_) handlers_.finishClose();
}

WindowHandlers::WindowHandlers(RecoverySession& session, WindowFace& face, HandlerOptions options)
    : session_(session),
      face_(face),
      options_(std::move(options)),
      foundFiles_(session.scanState()),
      preview_(session, face, [this](std::chrono::milliseconds duration) { sleep(duration); }) {
    foundFiles_.setObserver(this);
}

WindowHandlers::~WindowHandlers() {
    *alive_ = false;
    foundFiles_.setObserver(nullptr);
}

void WindowHandlers::sleep(std::chrono::milliseconds duration) {
    if (options_.sleep)
        options_.sleep(duration);
    else
        std::this_thread::sleep_for(duration);
}

void WindowHandlers::windowCreated() {
    face_.startProgressTimer(kProgressTick);
    selectDrive();
}

void WindowHandlers::selectDrive() {
    const Running running(*this);
    session_.selectDrive(face_.selectedDriveLetter());
}

void WindowHandlers::onTick() {
    const ScanState& state = session_.scanState();
    showProgress(scanProgress(state.currentSector, state.totalSectors));
}

void WindowHandlers::showProgress(const ProgressShare& share) {
    progressLabel_ = share.done ? texts::kDoneLabel : percentText(share.percent);
    face_.showProgress(share.barPosition, progressLabel_);
}

// Every pump of a long handler: the tree hears of the rows found since the last one, then
// the events run. A close asked for inside them stops the scan at its next sector test.
void WindowHandlers::pumpEvents() {
    showAddedRows();
    const std::shared_ptr<bool> alive = alive_;
    face_.processPendingEvents();
    if (*alive && closeRequested_) session_.stop();
}

std::function<void()> WindowHandlers::guardedPump(const Running& running) {
    return [this, alive = running.alive()] {
        if (*alive) pumpEvents();
    };
}

// The Scan button's caption is the scan's state: "扫描" at rest, "停止" while a scan runs. The
// scan pumps events, so a second click runs this handler again inside the first one; that
// nested run only stops the scan and returns.
void WindowHandlers::toggleScan() {
    const Running running(*this);
    if (running.windingDown()) return;
    if (stopShown_) {
        stopScan();
        return;
    }
    const DriveLetter driveLetter = session_.driveLetter();
    switch (session_.scanRefusal()) {
        case ScanRefusal::none: break;
        case ScanRefusal::noDrive: showError(texts::kNoDrive); return;
        // A volume that cannot be opened would scan as empty; the user's list stays as it is.
        case ScanRefusal::cannotOpen: showError(unreadableDriveMessage(driveLetter)); return;
        // The caption already reads "扫描" while a stopped scan unwinds; a scan started now
        // would run nested inside it, over the same list and position.
        case ScanRefusal::alreadyRunning:
        case ScanRefusal::noList: return;
    }

    showScanRunning(true);
    ThrottledPump pump(guardedPump(running), options_.pumpInterval, options_.pumpCallsPerClockCheck);
    const ScanResult result = session_.scan(pump);
    if (running.gone()) return;
    showAddedRows();
    if (running.windingDown()) return;

    if (result.driveLost())
        showError(driveLostMessage(driveLetter));
    else
        face_.showMessage({MessageText::Icon::information, texts::kDoneTitle, scanDoneMessage(result.totals)});
    if (running.gone()) return;
    showScanRunning(false);
}

// The nested run of a second click: the scan ends at its next sector test, and the running
// scan's own finish then shows the one completion message.
void WindowHandlers::stopScan() {
    session_.stop();
    // The bar is full at once; the label follows at the next tick.
    face_.showProgress(100, progressLabel_);
    showScanRunning(false);
    foundFiles_.setAllChecked(true);
}

void WindowHandlers::showScanRunning(bool running) {
    stopShown_ = running;
    face_.setDriveSelectorEnabled(!running);
    face_.setScanCaption(running ? texts::kStopCaption : texts::kScanCaption);
}

// Every checked entry into a folder the user chooses, with the progress bar and the percent
// label driven by the save itself (the progress timer rests).
void WindowHandlers::saveChecked() {
    saveIntoChosenFolder([this](const std::shared_ptr<const platform::OpenFolder>& held, const SaveHooks& hooks,
                                DriveLetter driveLetter) {
        return saveOutcomeMessage(session_.saveChecked(held, hooks), driveLetter);
    });
}

// The same, with a playable copy of each checked entry that needs one instead of the files as
// found.
void WindowHandlers::savePlayableCopies() {
    saveIntoChosenFolder([this](const std::shared_ptr<const platform::OpenFolder>& held, const SaveHooks& hooks,
                                DriveLetter driveLetter) {
        return playableSaveMessage(session_.savePlayableCopies(held, hooks), driveLetter);
    });
}

void WindowHandlers::saveIntoChosenFolder(const FolderSave& save) {
    const Running running(*this);
    if (running.windingDown()) return;
    sleep(std::chrono::milliseconds(500));
    face_.stopProgressTimer();
    const std::optional<std::filesystem::path> folder = face_.chooseFolder(texts::kFolderPrompt);
    if (running.gone()) return;
    if (!folder || closeRequested_) {
        face_.startProgressTimer(kProgressTick);
        return;
    }
    const DriveLetter driveLetter = session_.driveLetter();
    // Held open from the question to the last file: the folder asked about is the one written
    // into, whatever its path leads to meanwhile.
    const auto held = std::make_shared<const platform::OpenFolder>(*folder);
    // Saving onto the volume being scanned can overwrite files that are still to be found;
    // where that cannot be told, the user is asked all the same, told that it cannot.
    const platform::FolderPlacement placement = session_.folderPlacement(*held).placement;
    if (placement != platform::FolderPlacement::offVolume) {
        const std::string question = placement == platform::FolderPlacement::onVolume
                                         ? saveOnScannedVolumeQuestion(*folder, driveLetter)
                                         : saveMaybeOnScannedVolumeQuestion(*folder, driveLetter);
        const bool yes = face_.askYesNo(texts::kSaveOnScannedVolumeTitle, question);
        if (running.gone()) return;
        if (!yes || closeRequested_) {
            face_.startProgressTimer(kProgressTick);
            return;
        }
    }

    // The pump before every entry can bring a close request: the save then stops between
    // two files.
    SaveHooks hooks;
    hooks.beforeEntry = guardedPump(running);
    hooks.cancelled = [&running] { return running.windingDown(); };
    hooks.progress = [this, &running](const ProgressShare& share) {
        if (!running.gone()) showProgress(share);
    };
    const MessageText outcome = save(held, hooks, driveLetter);
    if (running.windingDown()) return;
    face_.showMessage(outcome);
    if (running.gone()) return;
    face_.startProgressTimer(kProgressTick);
}

void WindowHandlers::chooseEntry(std::int32_t index) {
    const Running running(*this);
    foundFiles_.setSelectedIndex(index >= 0 && index < foundFiles_.entryCount() ? index : -1);
    showSelectedVerdict();
    previewSelected();
    // Whatever ran inside, the tree highlights the entry that is selected: the user's last
    // choice, the one that plays, shows in the status bar and would be exported.
    if (!running.windingDown()) face_.highlightTreeRow(foundFiles_.selectedIndex());
}

void WindowHandlers::setEntryChecked(std::int32_t index, bool checked) { foundFiles_.setChecked(index, checked); }

void WindowHandlers::previewSelected() {
    const Running running(*this);
    // A list that was just cleared has no current item. Returning before the pump also keeps
    // a scan's clearing of the list free of nested events.
    if (foundFiles_.selectedIndex() < 0 || running.windingDown() || preview_.isShutDown()) return;
    // A choice made during the pump below is served by the run that pumps: it reads the
    // selection after the pump. A second run nested inside would copy over the file being
    // played.
    if (previewRunning_) {
        previewAgain_ = true;
        return;
    }
    previewRunning_ = true;
    do {
        previewAgain_ = false;
        preview_.closePlayer();
        pumpEvents();
        if (running.gone()) return;
    } while (previewAgain_ && !closeRequested_);
    previewRunning_ = false;
    if (closeRequested_) return;
    if (const std::optional<MessageText> problem = preview_.play(foundFiles_.selectedIndex()))
        face_.showMessage(*problem);
}

void WindowHandlers::refreshPreviewArea() { face_.repaintPreviewArea(10, std::chrono::milliseconds(10)); }

void WindowHandlers::stopPreview() { preview_.stop(); }

// The first 5 MiB from the selected entry's start sector, whatever the entry's length, into
// a file named in the sample dialog.
void WindowHandlers::exportSample() {
    const Running running(*this);
    if (running.windingDown()) return;
    pumpEvents();
    if (running.windingDown()) return;
    const DriveLetter driveLetter = session_.driveLetter();
    const SampleResult result =
        session_.exportSample(foundFiles_.selectedIndex(), [this, &running](const std::string& proposedName) {
            const std::optional<std::filesystem::path> chosen = face_.chooseSampleFile(
                {proposedName, texts::kSampleFilterCaption, {texts::kSamplePatternUpper, texts::kSamplePatternLower},
                 texts::kSampleSuffix});
            // A window closing meanwhile wants nothing written any more.
            if (running.windingDown()) return std::optional<std::filesystem::path>();
            return chosen;
        });
    if (running.windingDown() || result.outcome == SampleResult::Outcome::noEntry) return;
    if (result.outcome == SampleResult::Outcome::driveFailed) showError(sampleDriveMessage(driveLetter));
    if (result.outcome == SampleResult::Outcome::writeFailed)
        face_.showMessage(
            {MessageText::Icon::warning, texts::kWarningTitle, sampleWriteFailedMessage(result.file, result.problem)});
    if (running.windingDown()) return;
    face_.takeFocus();
}

void WindowHandlers::setAllChecked(bool checked) { foundFiles_.setAllChecked(checked); }

void WindowHandlers::exitProgram() {
    const Running running(*this);
    face_.ringBell();
    const bool yes = face_.askYesNo(texts::kExitTitle, texts::kExitQuestion);
    if (running.gone() || !yes) return;
    sleep(std::chrono::milliseconds(500));
    if (!options_.companionImage.empty()) face_.terminateProcesses(options_.companionImage);
    // The window's end: the player goes while the preview area is still a window on screen.
    windowDestroying();
    exited_ = true;
    face_.destroyWindowAndEndProcess(0);
}

void WindowHandlers::openToolLink(std::size_t index) {
    if (index < std::size(links::kToolLinks)) openLink(links::kToolLinks[index].address);
}

void WindowHandlers::openDecoderLink() { openLink(links::kDecoderAddress); }

void WindowHandlers::openAbout() {
    if (!options_.homeAddress.empty()) {
        openLink(options_.homeAddress);
        return;
    }
    std::error_code error;
    if (!options_.readmePath.empty() && std::filesystem::is_regular_file(options_.readmePath, error)) {
        openLink(fileUrl(options_.readmePath));
        return;
    }
    face_.showMessage({MessageText::Icon::information, texts::kAboutTitle, documentationWhereaboutsMessage(options_.readmePath)});
}

void WindowHandlers::openLink(const std::string& address) {
    const Running running(*this);
    if (!face_.openAddress(address))
        face_.showMessage({MessageText::Icon::warning, texts::kWarningTitle, linkNotOpenedMessage(address)});
}

void WindowHandlers::requestClose() {
    if (closeRequested_) return;
    closeRequested_ = true;
    // A scan stops at its next sector test; a save between two files; the others at their
    // next step. The outermost of them closes the window as it leaves.
    session_.stop();
    if (depth_ == 0) finishClose();
}

void WindowHandlers::finishClose() {
    closed_ = true;
    // Hiding the window takes the preview area off the screen; the player must have let go
    // of it before that, or ending it can wait for ever on a window that is no longer shown.
    windowDestroying();
    face_.closeWindow();
}

void WindowHandlers::windowDestroying() { preview_.shutdown(); }

void WindowHandlers::showSelectedVerdict() {
    const std::int32_t index = foundFiles_.selectedIndex();
    if (index < 0 || index >= foundFiles_.entryCount()) {
        face_.showEntryVerdict({}, {});
        return;
    }
    // With the sectors of it that could not be read, as the command line reports it.
    const EntryVerdict verdict = session_.reportedVerdict(index);
    const std::int64_t entryBytes = foundFiles_.entryLength(index) * kSectorBytes;
    const std::int32_t fragments = foundFiles_.entryFragmentCount(index);
    face_.showEntryVerdict(verdictSummary(verdict, entryBytes, fragments),
                           verdictDetails(verdict, entryBytes, fragments));
}

void WindowHandlers::showError(const std::string& text) {
    face_.showMessage({MessageText::Icon::error, texts::kErrorTitle, text});
}

void WindowHandlers::showAddedRows() {
    const std::int32_t count = foundFiles_.entryCount();
    if (count <= rowsShown_) return;
    const std::int32_t first = rowsShown_;
    rowsShown_ = count;
    face_.treeRowsAdded(first, count - first);
}

void WindowHandlers::entriesCleared() {
    rowsShown_ = 0;
    previewAgain_ = false;
    face_.treeCleared();
    preview_.clear();
    showSelectedVerdict();
}

// A scan's rows are told in batches (showAddedRows), at its pumps and at its end; a row
// added otherwise shows at once.
void WindowHandlers::entryAdded(std::int32_t /*index*/) {
    if (!session_.isScanning()) showAddedRows();
}

void WindowHandlers::checkStatesChanged() {
    showAddedRows();
    face_.treeChecksChanged();
}

// Found in fragments: the entry's true length, and so its name, its count line and its
// verdict, are known only now.
void WindowHandlers::entryExtentsChanged(std::int32_t index) { entryVerdictChanged(index); }

void WindowHandlers::entryVerdictChanged(std::int32_t index) {
    // A row the tree has not heard of gets its verdict with it.
    if (index >= rowsShown_) return;
    face_.treeRowChanged(index);
    // A file's verdict comes when the scan has read past its end, which may be long after the
    // user selected it.
    if (index == foundFiles_.selectedIndex()) showSelectedVerdict();
}

}  // namespace vantrel::window
