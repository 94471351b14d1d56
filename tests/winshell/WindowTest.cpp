// The Windows window, driven under Wine on a virtual display: the real vantrel.dll, its real
// controls and the system's real dialogs, worked with window messages and real input.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include <shlobj.h>

#include "RiffLayout.h"
#include "TempDir.h"
#include "WindowDriver.h"

namespace vantrel::testing {
namespace {

using namespace std::chrono_literals;

// The window's control and command ids (src/winshell/ControlIds.h).
constexpr int kDriveSelector = 1001;
constexpr int kScanButton = 1002;
constexpr int kSaveButton = 1003;
constexpr int kFileTree = 1006;
// This id belongs to a child of control 1009, so it is looked up there and not directly in the
// window.
constexpr int kPreviewArea = 1010;
constexpr int kCheckAll = 2001;
constexpr int kUncheckAll = 2002;
constexpr int kExportSample = 2004;
constexpr int kExit = 2005;

constexpr std::uint64_t kSectorBytes = 512;

// Gives an empty vector when the variable is missing or empty; the suite's setup turns that into a
// failure.
std::vector<std::uint8_t> clipBytes() {
    const char* clip = std::getenv("VANTREL_TEST_CLIP");
    if (!clip || !*clip) return {};
    return readWholeFile(clip);
}

// Start and length are in sectors of kSectorBytes, the units the command line reports.
struct Entry {
    std::string name;
    std::uint64_t startSector = 0;
    std::uint64_t sectorCount = 0;
};

// What the command line lists for the image: the entries the window must show.
std::vector<Entry> commandLineEntries(const std::filesystem::path& image) {
    // _wpopen hands the line to the command interpreter, which strips the outermost pair of
    // quotes. The extra pair around the whole line keeps the quotes around the two paths intact.
    const std::wstring command = L"\"\"" + (programFolder() / L"vantrel.exe").wstring() + L"\" scan \"" +
                                 image.wstring() + L"\" --json --no-system\"";
    FILE* output = _wpopen(command.c_str(), L"r");
    EXPECT_NE(output, nullptr);
    std::string text;
    char buffer[4096];
    // EXPECT_NE does not leave the function, so a null output is tested again here and before the
    // close.
    for (std::size_t got; output && (got = std::fread(buffer, 1, sizeof buffer, output)) > 0;) text.append(buffer, got);
    if (output) _pclose(output);
    std::vector<Entry> entries;
    // parse throws when the text is not valid JSON, an empty text included, so a program that did
    // not run cannot pass for one that found no entries.
    for (const auto& object : nlohmann::json::parse(text))
        entries.push_back({object["name"], object["start_sector"], object["sector_count"]});
    return entries;
}

// Widens character by character, which is right for ASCII names only.
std::wstring widened(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

std::string narrowed(const std::wstring& text) {
    // The first call measures and the second converts. The length is passed explicitly, so no
    // terminating null is counted; an empty text gives 0 and an empty string.
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), length, nullptr, nullptr);
    return utf8;
}

// What dialogs are up, for a failure's message.
std::string dialogsShown(const WindowDriver& window) {
    std::string shown;
    for (HWND dialog : window.dialogs())
        shown += "[" + narrowed(window.text(dialog)) + ": " + narrowed(window.messageText(dialog)) + "] ";
    return shown.empty() ? "no dialog" : shown;
}

// The image, the clip and the list of expected entries are made once for the suite and only read
// by the tests, while the tests open windows of their own on them.
class WindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new TempDir;
        image_ = folder_->file("card.img");
        // 64 MiB are 131,072 sectors, so the last recording, at sector 90000, has 41,072 sectors
        // of room.
        makeSparseFile(image_, 64ull << 20);
        clip_ = clipBytes();
        ASSERT_FALSE(clip_.empty()) << "VANTREL_TEST_CLIP names no clip (made by ffmpeg, Cinepak)";
        // Three playable recordings. Only real recordings: selecting a row plays it, and Wine's
        // AVI player corrupts its process's heap on a hand-made layout whose chunks hold no video.
        writeAt(image_, 2048 * kSectorBytes, clip_);
        // The first two recordings start 27,952 sectors apart, 14,311,424 bytes. A longer clip
        // would be overwritten by the next one.
        writeAt(image_, 30000 * kSectorBytes, clip_);
        writeAt(image_, 90000 * kSectorBytes, clip_);
        // Runs last, because the list has to describe the image with all three recordings in it.
        entries_ = commandLineEntries(image_);
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }

    // Scans the selected drive to its end and answers "扫描完成".
    static void scanToEnd(WindowDriver& window) {
        ASSERT_TRUE(window.chooseDrive(L"card.img"));
        window.click(kScanButton);
        HWND done = window.waitForDialog(L"完成", 60s);
        ASSERT_NE(done, nullptr) << "no completion message";
        EXPECT_EQ(window.messageText(done), L"扫描完成");
        window.press(done, IDOK);
        // The button is polled because the window goes on working after the message box has
        // closed; the next step needs the scan to be over.
        EXPECT_TRUE(WindowDriver::waitUntil([&] { return window.text(window.control(kScanButton)) == L"扫描"; }, 5s));
    }

    static TempDir* folder_;
    static std::filesystem::path image_;
    static std::vector<std::uint8_t> clip_;
    static std::vector<Entry> entries_;
};

TempDir* WindowTest::folder_ = nullptr;
std::filesystem::path WindowTest::image_;
std::vector<std::uint8_t> WindowTest::clip_;
std::vector<Entry> WindowTest::entries_;

TEST_F(WindowTest, DriveSelectorListsTheAttachedImage) {
    WindowDriver window({image_});
    const std::vector<std::wstring> captions = window.driveCaptions();
    // The check below uses rfind from position 0, which tests a prefix: the caption may go on
    // after the size.
    ASSERT_FALSE(captions.empty());
    // The first image attached takes the first letter.
    EXPECT_EQ(captions[0].rfind(L"C: card.img · 64 MB", 0), 0u) << narrowed(captions[0]);
    EXPECT_EQ(window.text(window.window()), L"Vantrel v1.4 （Orlusk）");
    RECT client{};
    GetClientRect(window.window(), &client);
    // A client rectangle starts at 0, 0, so right and bottom are the width and the height.
    EXPECT_EQ(client.right, 634);
    EXPECT_EQ(client.bottom, 455);
}

TEST_F(WindowTest, ScanListsExactlyTheEntriesOfTheCommandLineAllChecked) {
    // Fixes the number first: two empty lists would otherwise agree and the loop would check
    // nothing.
    ASSERT_EQ(entries_.size(), 3u);
    WindowDriver window({image_});
    scanToEnd(window);
    const std::vector<WindowDriver::TreeRow> rows = window.treeRows();
    ASSERT_EQ(rows.size(), entries_.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].name, widened(entries_[i].name));
        EXPECT_TRUE(rows[i].checked) << i;
    }
}

TEST_F(WindowTest, StopEndsAScanOfALargeSparseImageWithinASecond) {
    TempDir folder;
    // The file is named after the test because images stay attached for the whole process.
    // chooseDrive finds its row by this name, so it must not match an image of another test.
    const std::filesystem::path large = folder.file(::testing::UnitTest::GetInstance()->current_test_info()->name() + std::string(".img"));
    // 512 GiB are 1,073,741,824 sectors, enough to keep the scan busy until the stop, while a
    // sparse file takes hardly any disk space.
    makeSparseFile(large, 512ull << 30);
    WindowDriver window({large});
    ASSERT_TRUE(window.chooseDrive(large.filename().wstring()));
    window.click(kScanButton);
    ASSERT_TRUE(WindowDriver::waitUntil([&] { return window.text(window.control(kScanButton)) == L"停止"; }, 10s));
    EXPECT_FALSE(IsWindowEnabled(window.control(kDriveSelector)));
    std::this_thread::sleep_for(1500ms);
    for (HWND dialog : window.dialogs())
        ADD_FAILURE() << "a dialog before the stop: " << narrowed(window.text(dialog)) << ": "
                      << narrowed(window.messageText(dialog));
    // A dialog already up would mean that the scan ended by itself, and the wait below would then
    // time the wrong message.
    ASSERT_TRUE(window.dialogs().empty());
    const auto stopped = std::chrono::steady_clock::now();
    window.click(kScanButton);
    HWND done = window.waitForDialog(L"完成", 10s);
    const auto ended = std::chrono::steady_clock::now();
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(window.messageText(done), L"扫描完成");
    // The span runs from the posted click to the moment the dialog is found, so it includes a
    // polling step of about 20 ms.
    EXPECT_LT(ended - stopped, 1s);
    window.press(done, IDOK);
    EXPECT_TRUE(IsWindowEnabled(window.control(kDriveSelector)));
}

TEST_F(WindowTest, SaveWritesEveryCheckedEntryByteForByteAndSaysDone) {
    // A folder of its own, named fresh, so nothing of an earlier run is in it.
    const std::filesystem::path outputFolder =
        std::filesystem::path(L"C:\\") / ("vantrel-saved-" + std::to_string(GetTickCount64()));
    std::filesystem::create_directories(outputFolder);
    // The destructor removes the folder even when an ASSERT leaves the test early. The object is
    // declared before the window, so it is destroyed after the window has closed and no longer
    // uses the folder.
    struct Output {
        std::filesystem::path folder;
        std::filesystem::path file(const std::string& name) const { return folder / name; }
        const std::filesystem::path& path() const { return folder; }
        ~Output() { std::filesystem::remove_all(folder); }
    } output{outputFolder};
    WindowDriver window({image_});
    scanToEnd(window);
    std::vector<WindowDriver::TreeRow> rows = window.treeRows();
    ASSERT_EQ(rows.size(), 3u);
    // The user unchecks the middle entry with a click on its box.
    window.clickCheckBox(rows[1].item);
    // The click is real input and takes effect later, so the box is polled before the save is
    // started.
    ASSERT_TRUE(WindowDriver::waitUntil([&] { return !window.treeRows()[1].checked; }, 5s));

    window.click(kSaveButton);
    HWND browse = window.waitForDialogShowing(L"请不要保存到当前扫描的盘符 以免覆盖", 10s);
    ASSERT_NE(browse, nullptr) << "no folder-browse dialog with the prompt";
    // The folder is chosen in the dialog's tree (as a click on it would), then confirmed.
    const std::wstring folder = output.path().wstring();
    // The pauses around the message give the dialog time to build its tree and then to follow the
    // selection before OK is pressed.
    std::this_thread::sleep_for(300ms);
    // TRUE says that the LPARAM is a path string and not an item identifier list. The pointer is
    // valid for the dialog because its thread is in this same process.
    SendMessageW(browse, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(folder.c_str()));
    std::this_thread::sleep_for(300ms);
    window.press(browse, IDOK);
    // Where the folder cannot be told apart from the scanned volume, the user is asked first.
    if (HWND question = window.waitForDialog(L"保存位置", 2s)) window.press(question, IDYES);
    HWND done = window.waitForDialog(L"完成", 30s);
    ASSERT_NE(done, nullptr) << dialogsShown(window);
    EXPECT_EQ(window.messageText(done), L"保存完成");
    window.press(done, IDOK);

    const std::vector<std::uint8_t> image = readWholeFile(image_);
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const std::filesystem::path saved = output.file(entries_[i].name);
        if (i == 1) {
            EXPECT_FALSE(std::filesystem::exists(saved)) << "an unchecked entry was saved";
            continue;
        }
        ASSERT_TRUE(std::filesystem::exists(saved)) << entries_[i].name;
        // Sectors become bytes here: a start sector of 2048 is byte 1,048,576 of the image.
        const auto first = image.begin() + static_cast<std::ptrdiff_t>(entries_[i].startSector * kSectorBytes);
        // The expected file is a whole number of sectors, so it holds whatever follows the clip in
        // its last sector too.
        const std::vector<std::uint8_t> expected(first,
                                                 first + static_cast<std::ptrdiff_t>(entries_[i].sectorCount * kSectorBytes));
        EXPECT_EQ(readWholeFile(saved), expected) << entries_[i].name;
    }
}

// The preview area's pixels as the screen shows them.
std::vector<COLORREF> screenPixels(HWND area) {
    RECT rect{};
    GetWindowRect(area, &rect);
    HDC screen = GetDC(nullptr);
    std::vector<COLORREF> pixels;
    // Samples every sixth pixel, starting 4 pixels inside the edges to leave out the border. An
    // area of 100 by 60 gives 16 columns and 9 rows, 144 samples. Two results can be compared as
    // long as the area keeps its size.
    for (int y = rect.top + 4; y < rect.bottom - 4; y += 6)
        for (int x = rect.left + 4; x < rect.right - 4; x += 6) pixels.push_back(GetPixel(screen, x, y));
    ReleaseDC(nullptr, screen);
    return pixels;
}

TEST_F(WindowTest, SelectingAnEntryPlaysItInThePreviewArea) {
    WindowDriver window({image_});
    scanToEnd(window);
    const std::vector<WindowDriver::TreeRow> rows = window.treeRows();
    ASSERT_EQ(rows.size(), 3u);
    HWND area = window.control(1009) ? GetDlgItem(window.control(1009), kPreviewArea) : nullptr;
    ASSERT_NE(area, nullptr);
    // Taken before a row is selected, as the later comparisons need the look of the area with
    // nothing playing.
    const std::vector<COLORREF> placeholder = screenPixels(area);

    window.selectTreeItem(rows[2].item);
    // The player's window appears inside the preview area, and the picture moves.
    ASSERT_TRUE(WindowDriver::waitUntil([&] { return GetWindow(area, GW_CHILD) != nullptr; }, 10s))
        << "no video window inside the preview area; " << dialogsShown(window);
    HWND video = GetWindow(area, GW_CHILD);
    EXPECT_TRUE(IsWindowVisible(video));
    // The two samples lie 700 ms apart; a picture that stands still would give equal vectors.
    std::this_thread::sleep_for(700ms);
    const std::vector<COLORREF> first = screenPixels(area);
    std::this_thread::sleep_for(700ms);
    const std::vector<COLORREF> later = screenPixels(area);
    EXPECT_NE(first, placeholder) << "the preview area still shows its placeholder";
    EXPECT_NE(first, later) << "the picture does not move";
    EXPECT_EQ(TreeView_GetSelection(window.control(kFileTree)), rows[2].item);
    // For the documentation: the window as it plays, where VANTREL_SCREENSHOT names a file.
    if (const wchar_t* screenshot = _wgetenv(L"VANTREL_SCREENSHOT"); screenshot && *screenshot)
        EXPECT_TRUE(window.saveScreenshot(screenshot));

    // Moved, the window repaints its preview area and the picture goes on moving in it.
    RECT outer{};
    GetWindowRect(window.window(), &outer);
    // The two zeros are ignored because of SWP_NOSIZE: the window moves by 40 and 30 pixels and
    // keeps its size, so the samples stay comparable.
    SetWindowPos(window.window(), nullptr, outer.left + 40, outer.top + 30, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    std::this_thread::sleep_for(500ms);
    // The same window handle shows that the move did not make the player build its video window
    // anew.
    EXPECT_EQ(GetWindow(area, GW_CHILD), video);
    const std::vector<COLORREF> moved = screenPixels(area);
    std::this_thread::sleep_for(700ms);
    EXPECT_NE(moved, placeholder) << "after the move the preview area shows its placeholder";
    EXPECT_NE(moved, screenPixels(area)) << "after the move the picture does not move";

    // Closing the window while it plays lets the player go with it.
    PostMessageW(window.window(), WM_CLOSE, 0, 0);
    // The test waits for zerava itself; the driver's destructor then finds the thread finished and
    // closes nothing.
    EXPECT_TRUE(window.waitFinished(10s));
}

// The dialog that proposes a file name, and its name field.
HWND waitForSaveDialog(const WindowDriver& window, HWND* nameField) {
    HWND dialog = nullptr;
    WindowDriver::waitUntil(
        [&] {
            // FindWindowExW looks at direct children, and a dialog with an extended combo box or
            // an edit field among them is taken for the file dialog. Plain message boxes have
            // neither.
            for (HWND candidate : window.dialogs())
                if (FindWindowExW(candidate, nullptr, L"ComboBoxEx32", nullptr) ||
                    FindWindowExW(candidate, nullptr, L"Edit", nullptr))
                    dialog = candidate;
            return dialog != nullptr;
        },
        10s);
    *nameField = nullptr;
    // nameField is already null at this point, so both results are null when no dialog came.
    if (!dialog) return nullptr;
    // Unlike the search above, this one goes down through all levels, so it reaches an edit field
    // nested inside a combo box. It stops at the first visible one.
    EnumChildWindows(
        dialog,
        [](HWND child, LPARAM found) -> BOOL {
            wchar_t name[32] = L"";
            GetClassNameW(child, name, 32);
            if (std::wstring(name) != L"Edit" || !IsWindowVisible(child)) return TRUE;
            *reinterpret_cast<HWND*>(found) = child;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(nameField));
    return dialog;
}

// Thirty real clicks 150 ms apart over three rows, ending on the second: the row left
// highlighted is the one that plays and the one the sample export proposes.
TEST_F(WindowTest, AfterABurstOfClicksTheLastRowChosenIsHighlightedPlayedAndExported) {
    WindowDriver window({image_});
    scanToEnd(window);
    const std::vector<WindowDriver::TreeRow> rows = window.treeRows();
    ASSERT_EQ(rows.size(), 3u);
    for (int click = 0; click < 30; ++click) {
        // The rows are clicked in the order 2, 0, 1, 2, 0, 1, so neighbouring clicks always change
        // the selection.
        window.clickTreeItem(rows[static_cast<std::size_t>((click + 2) % 3)].item);
        std::this_thread::sleep_for(150ms);
    }
    HWND area = GetDlgItem(window.control(1009), kPreviewArea);
    // The last click was on row (29 + 2) % 3 = 1; the previews of the burst settle on it.
    ASSERT_TRUE(WindowDriver::waitUntil([&] { return GetWindow(area, GW_CHILD) != nullptr; }, 20s))
        << dialogsShown(window);
    // The video window found above may belong to an earlier click of the burst, so the previews
    // get time to settle before the selection is read.
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(TreeView_GetSelection(window.control(kFileTree)), rows[1].item);

    window.command(kExportSample);
    HWND nameField = nullptr;
    HWND dialog = waitForSaveDialog(window, &nameField);
    ASSERT_NE(dialog, nullptr) << "no save-file dialog";
    ASSERT_NE(nameField, nullptr);
    // The export takes the row that is highlighted: row 1 gives 10000001.
    EXPECT_EQ(window.text(nameField), L"10000001");
    window.press(dialog, IDCANCEL);
    // Opening and cancelling the dialog must not move the selection.
    EXPECT_EQ(TreeView_GetSelection(window.control(kFileTree)), rows[1].item);
}

TEST_F(WindowTest, SampleExportWritesFiveMebibytesUnderTheChosenName) {
    // Declared before the window, so the folder is removed only after the window has closed.
    TempDir output;
    WindowDriver window({image_});
    scanToEnd(window);
    const std::vector<WindowDriver::TreeRow> rows = window.treeRows();
    ASSERT_EQ(rows.size(), 3u);
    window.selectTreeItem(rows[0].item);
    // The export starts once the preview is up, so the chosen row has taken effect.
    ASSERT_TRUE(WindowDriver::waitUntil([&] { return GetWindow(GetDlgItem(window.control(1009), kPreviewArea), GW_CHILD) != nullptr; }, 10s))
        << dialogsShown(window);

    window.command(kExportSample);
    HWND dialog = nullptr;
    ASSERT_TRUE(WindowDriver::waitUntil(
        [&] {
            for (HWND candidate : window.dialogs())
                if (FindWindowExW(candidate, nullptr, L"ComboBoxEx32", nullptr) ||
                    FindWindowExW(candidate, nullptr, L"Edit", nullptr))
                    dialog = candidate;
            return dialog != nullptr;
        },
        10s))
        << "no save-file dialog";
    // The dialog proposes the entry's number as the name.
    HWND nameField = nullptr;
    // Goes down through all levels of the dialog to the first visible edit field, which may sit
    // inside a combo box.
    EnumChildWindows(
        dialog,
        [](HWND child, LPARAM found) -> BOOL {
            wchar_t name[32] = L"";
            GetClassNameW(child, name, 32);
            if (std::wstring(name) != L"Edit" || !IsWindowVisible(child)) return TRUE;
            *reinterpret_cast<HWND*>(found) = child;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&nameField));
    ASSERT_NE(nameField, nullptr);
    EXPECT_EQ(window.text(nameField), L"10000000");
    const std::wstring chosen = (output.path() / L"sample").wstring();
    // A full path is set as the name, so the folder the dialog happens to show does not matter.
    SendMessageW(nameField, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(chosen.c_str()));
    window.press(dialog, IDOK);

    // The default extension "bin" is added to a name typed without one.
    const std::filesystem::path written = output.file("sample.bin");
    ASSERT_TRUE(WindowDriver::waitUntil([&] { return std::filesystem::exists(written); }, 10s))
        << dialogsShown(window) << "; files: " << [&] {
               // This function runs only when the assertion fails, and lists what was written
               // instead.
               std::string names;
               for (const auto& entry : std::filesystem::directory_iterator(output.path()))
                   names += entry.path().filename().string() + " ";
               return names;
           }();
    EXPECT_EQ(std::filesystem::file_size(written), 5242880u);
    const std::vector<std::uint8_t> sample = readWholeFile(written);
    // Row 0 begins where the first clip was written, so the sample must begin with the clip's
    // bytes. The comparison reads as many bytes as the clip has, which therefore must not exceed
    // the sample's 5,242,880.
    EXPECT_TRUE(std::equal(clip_.begin(), clip_.end(), sample.begin()));
    EXPECT_TRUE(window.dialogs().empty());
}

TEST_F(WindowTest, CheckAllAndUncheckAllFromTheMenuAndTheirShortcuts) {
    WindowDriver window({image_});
    scanToEnd(window);
    const auto allChecked = [&](bool checked) {
        const std::vector<WindowDriver::TreeRow> rows = window.treeRows();
        // An empty tree counts as a failure; all_of alone would be true for it.
        return !rows.empty() && std::all_of(rows.begin(), rows.end(), [&](const auto& row) { return row.checked == checked; });
    };
    window.command(kUncheckAll);
    EXPECT_TRUE(WindowDriver::waitUntil([&] { return allChecked(false); }, 5s));
    // "反选" twice is the same as once: it unchecks, it does not invert.
    window.command(kUncheckAll);
    // The rows are unchecked already, so there is no change to poll for. A fixed wait gives a
    // wrong inversion time to show.
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(allChecked(false));
    window.command(kCheckAll);
    EXPECT_TRUE(WindowDriver::waitUntil([&] { return allChecked(true); }, 5s));

    // Keys go to the window the user last clicked into.
    window.clickAt(window.window(), {244, 60});
    std::this_thread::sleep_for(200ms);
    // Ctrl+Z comes first because the rows are all checked by now; each shortcut has to change the
    // state to be seen working.
    window.pressControlKey('Z');
    EXPECT_TRUE(WindowDriver::waitUntil([&] { return allChecked(false); }, 5s)) << "Ctrl+Z";
    window.pressControlKey('A');
    EXPECT_TRUE(WindowDriver::waitUntil([&] { return allChecked(true); }, 5s)) << "Ctrl+A";
}

TEST_F(WindowTest, ExitAsksAndNoKeepsTheWindow) {
    WindowDriver window({image_});
    window.command(kExit);
    HWND question = window.waitForDialog(L"确认退出", 10s);
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(window.messageText(question), L"确认退出程序？");
    EXPECT_NE(GetDlgItem(question, IDYES), nullptr);
    window.press(question, IDNO);
    // Gives a window that closes in spite of the answer time to do so before the two checks.
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(window.finished());
    EXPECT_TRUE(IsWindowVisible(window.window()));
}

TEST_F(WindowTest, EscapeClosesTheWindowWithoutAQuestion) {
    WindowDriver window({image_});
    // The user clicks into the window (an empty spot between the tree and the hint), then Esc.
    window.clickAt(window.window(), {244, 60});
    std::this_thread::sleep_for(200ms);
    window.pressKey(VK_ESCAPE);
    // zerava returning without a button being pressed shows that no question held the window open.
    EXPECT_TRUE(window.waitFinished(10s));
    EXPECT_TRUE(window.dialogs().empty());
}

TEST_F(WindowTest, TheCloseBoxDuringAScanEndsTheScanAndTheWindow) {
    TempDir folder;
    const std::filesystem::path large = folder.file(::testing::UnitTest::GetInstance()->current_test_info()->name() + std::string(".img"));
    makeSparseFile(large, 512ull << 30);
    // The window is declared after the folder, so it is gone before the image file is removed.
    WindowDriver window({large});
    ASSERT_TRUE(window.chooseDrive(large.filename().wstring()));
    window.click(kScanButton);
    // The stop caption shows that the scan is running; a close posted earlier could arrive before
    // it began.
    ASSERT_TRUE(WindowDriver::waitUntil([&] { return window.text(window.control(kScanButton)) == L"停止"; }, 10s));
    PostMessageW(window.window(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(window.waitFinished(5s));
}

TEST_F(WindowTest, TheProgramOpensTheWindowOnTheImagesItIsGiven) {
    // The variable is set in this process and inherited by the program started below, which reads
    // it there.
    _wputenv(L"VANTREL_CLOSE_WHEN_SHOWN=1");
    // The extra outer quotes are for the command interpreter, as in commandLineEntries.
    const std::wstring command = L"\"\"" + (programFolder() / L"vantrel.exe").wstring() + L"\" gui --no-system \"" +
                                 image_.wstring() + L"\"\"";
    FILE* output = _wpopen(command.c_str(), L"r");
    ASSERT_NE(output, nullptr);
    std::string text;
    char buffer[1024];
    // The output is read to its end before _pclose, which waits for the program and returns its
    // exit status.
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, output)) > 0;) text.append(buffer, got);
    const int status = _pclose(output);
    // An empty value removes the variable, so programs started later do not inherit it.
    _wputenv(L"VANTREL_CLOSE_WHEN_SHOWN=");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(text.rfind("window shown: C: card.img", 0), 0u) << text;
}

}  // namespace
}  // namespace vantrel::testing
