#pragma once
// A window over an image whose every byte is known (offsetPattern), with entries listed at
// chosen sectors, fake dialogs, player, browser and process list, and a temporary-files
// folder of the test's own, so that the preview file is the test's too.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QTreeView>

#include "FakeDialogs.h"
#include "FakeServices.h"
#include "ShellFixture.h"

namespace vantrel::shell::testing {

// An AVI made by ffmpeg (MPEG-4 video, 160 x 120, 25 frames a second, the given length);
// empty when ffmpeg is not installed or fails.
std::vector<std::uint8_t> aviOfSeconds(const std::filesystem::path& file, int seconds);

struct ListedEntry {
    std::int64_t startSector = 0;
    std::int64_t sectorCount = 0;
};

class OutputWindowTest : public WindowTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes the image, attaches it, opens the window and lists the entries (unchecked),
    // named from 10000000 on as a scan names them.
    void openWindow(const std::vector<ListedEntry>& entries, std::uint64_t imageBytes = 4u << 20);
    // The entry's sectors as the image holds them.
    std::vector<std::uint8_t> entryBytes(const ListedEntry& entry) const;
    // Makes the entry the file tree's current item (which starts its preview).
    void selectEntry(int index);
    std::string entryName(int index) const { return window->foundFiles().entryName(index); }
    std::filesystem::path previewFile() const { return temporaryFolder / "amr"; }
    bool progressTimerRuns() const;

    FakeDialogs dialogs;
    FakePlayer player;
    FakeLinks links;
    FakeProcesses processes;
    WindowOptions options;  // the fakes above, unless a test changes them before openWindow
    std::filesystem::path image;
    std::filesystem::path temporaryFolder;
    std::unique_ptr<MainWindow> window;
    QTreeView* tree = nullptr;

private:
    std::optional<std::string> savedTmpdir_;
};

}  // namespace vantrel::shell::testing
