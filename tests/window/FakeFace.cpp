/*
 * Turns calls from the handlers into state and logs that a test reads afterwards. The dialog
 * methods first run the action planted in insideDialog, then log themselves and return the preset
 * answer, so whatever that action logs stands before the dialog's own entry. Pumped actions run on
 * the caller's stack, and may call the handlers and pump again, which is how tests nest one
 * handler in another.
 */
#include "FakeFace.h"

#include "TempDir.h"

namespace vantrel::window::testing {

void FakePlayer::setVideoWindow(NativeWindowHandle window) {
    calls.push_back("setVideoWindow");
    videoWindow = window;
}

bool FakePlayer::open(const std::filesystem::path& file) {
    calls.push_back("open");
    openedFile = file;
    bytesAtOpen = vantrel::testing::readWholeFile(file);
    return openSucceeds;
}

void FakePlayer::shutdown() {
    calls.push_back("shutdown");
    isShutDown = true;
}

void FakeFace::showProgress(int bar, const std::string& label) {
    barPosition = bar;
    percentLabel = label;
}

void FakeFace::treeCleared() {
    treeRows = 0;
    highlightedRow = -1;
    calls.push_back("treeCleared");
}

void FakeFace::treeRowsAdded(std::int32_t firstIndex, std::int32_t count) {
    rowBatches.emplace_back(firstIndex, count);
    // Set from the batch, not added up: a batch of 2 from index 3 makes 5 rows, and the same batch
    // told twice still makes 5.
    treeRows = firstIndex + count;
}

void FakeFace::showEntryVerdict(const std::string& summary, const std::string& details) {
    verdictSummary = summary;
    verdictDetails = details;
}

std::optional<std::filesystem::path> FakeFace::chooseFolder(const std::string& prompt) {
    runInsideDialog();
    calls.push_back("folder:" + prompt);
    return folderAnswer;
}

std::optional<std::filesystem::path> FakeFace::chooseSampleFile(const SampleDialogRequest& request) {
    runInsideDialog();
    calls.push_back("sampleDialog");
    sampleRequests.push_back(request);
    return sampleAnswer;
}

void FakeFace::showMessage(const MessageText& message) {
    runInsideDialog();
    calls.push_back("message");
    messages.push_back(message);
}

bool FakeFace::askYesNo(const std::string& title, const std::string& question) {
    runInsideDialog();
    calls.push_back("question");
    questions.push_back(title + "|" + question);
    return yesAnswer;
}

void FakeFace::processPendingEvents() {
    ++pumps;
    if (atPumps.empty()) return;
    // Taken off the queue before it runs: the action may pump again, and that inner pump must get
    // the next action, not this one a second time.
    std::function<void()> action = std::move(atPumps.front());
    atPumps.pop_front();
    action();
}

void FakeFace::closeWindow() {
    calls.push_back("closeWindow");
    closed = true;
    // Read at the moment of closing, since by the time the test looks the handlers have returned
    // and are no longer busy.
    busyWhenClosed = handlers != nullptr && handlers->isBusy();
}

void FakeFace::destroyWindowAndEndProcess(int code) {
    calls.push_back("destroy");
    exitCode = code;
}

bool FakeFace::openAddress(const std::string& address) {
    opened.push_back(address);
    return addressesOpen;
}

int FakeFace::terminateProcesses(const std::string& imageName) {
    terminated.push_back(imageName);
    return 1;
}

void FakeFace::runInsideDialog() {
    if (!insideDialog) return;
    std::function<void()> action = std::move(insideDialog);
    // Cleared by hand because a moved-from std::function has an unspecified state; left set, it
    // could run again in a dialog the action itself opens.
    insideDialog = nullptr;
    action();
}

std::vector<std::string> FakeFace::messageTexts() const {
    std::vector<std::string> texts;
    for (const MessageText& message : messages) texts.push_back(message.text);
    return texts;
}

}  // namespace vantrel::window::testing
