#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <set>

#include "AppFixtures.h"
#include "CliHarness.h"
#include "DiskImage.h"
#include "RiffLayout.h"
#include "TempDir.h"
#include "platform/DeviceTable.h"

namespace vantrel::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

const auto& kNames = testing::kThreeAviNames;
const auto& kSectorCounts = testing::kThreeAviSectorCounts;

class RecoverCommand : public ThreeAviImageTest {
protected:

    // File i as the image holds it: exactly its sectors, and the planted layout at its front.
    void expectSavedExactly(int i) {
        const fs::path saved = output / kNames[i];
        ASSERT_TRUE(fs::exists(saved)) << saved;
        const std::vector<std::uint8_t> bytes = readWholeFile(saved);
        EXPECT_EQ(bytes, sectorsOf(image, planted[i].startSector, kSectorCounts[i])) << kNames[i];
        ASSERT_GE(bytes.size(), planted[i].bytes.size());
        EXPECT_TRUE(std::equal(planted[i].bytes.begin(), planted[i].bytes.end(), bytes.begin())) << kNames[i];
    }

};

TEST_F(RecoverCommand, SavesEveryFileAsExactlyItsSectors) {
    const CliResult result = runCli({"recover", image.string(), "-o", output.string()});
    EXPECT_EQ(result.status, 0) << result.err;
    for (int i = 0; i < 3; ++i) expectSavedExactly(i);
    // Nothing else is left in the folder, not even the check that it can be written.
    EXPECT_EQ(filesIn(output), (std::set<std::string>{kNames[0], kNames[1], kNames[2]}));
    // The hand-made layouts hold no movi list, so each is damaged at its first byte.
    EXPECT_EQ(result.out, "saved 10000000-(20KB).AVI  20480 bytes  damaged at 0%\n"
                          "saved 10000001-(1MB).AVI  1100288 bytes  damaged at 0%\n"
                          "saved 10000002-(3KB).AVI  3072 bytes  damaged at 0%\n"
                          "saved 3 of 3 files into " + output.string() + "\n");
}

TEST_F(RecoverCommand, SavesOnlyTheNamedFiles) {
    const CliResult result =
        runCli({"recover", image.string(), "-o", output.string(), "--only", kNames[2], kNames[0]});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(filesIn(output), (std::set<std::string>{kNames[0], kNames[2]}));
    expectSavedExactly(0);
    expectSavedExactly(2);
    EXPECT_THAT(result.out, HasSubstr("saved 2 of 2 files"));
}

TEST_F(RecoverCommand, NamesAnEntryThatWasNotFoundAndSavesTheOthers) {
    const CliResult result =
        runCli({"recover", image.string(), "-o", output.string(), "--only", "10000009-(1KB).AVI", kNames[1]});
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(result.err, HasSubstr("no entry named 10000009-(1KB).AVI was found"));
    EXPECT_EQ(filesIn(output), (std::set<std::string>{kNames[1]}));
    expectSavedExactly(1);
}

// Names restart at 10000000 on every scan: a file of the same name (an earlier run's) stays
// as it was, and the entry goes under the next free name, which the report tells.
TEST_F(RecoverCommand, KeepsAFileOfTheSameNameAndSavesBesideIt) {
    fs::create_directories(output);
    writeWholeFile(output / kNames[2], std::vector<std::uint8_t>(100'000, 0x5A));
    const CliResult result = runCli({"recover", image.string(), "-o", output.string(), "--only", kNames[2]});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(readWholeFile(output / kNames[2]), std::vector<std::uint8_t>(100'000, 0x5A));
    EXPECT_EQ(readWholeFile(output / "10000002-(3KB)-2.AVI"), sectorsOf(image, 7000, 6));
    EXPECT_EQ(result.out, "saved 10000002-(3KB)-2.AVI  3072 bytes  damaged at 0%\nsaved 1 of 1 file into " +
                              output.string() + "\n");
    EXPECT_THAT(result.err, HasSubstr("10000002-(3KB).AVI was saved as 10000002-(3KB)-2.AVI: a file of that name is "
                                      "in the folder already and was left as it is"));
}

TEST_F(RecoverCommand, MissingSourceOrFolderSourceSavesNothing) {
    for (const fs::path& source : {dir.file("absent.img"), dir.path()}) {
        const CliResult result = runCli({"recover", source.string(), "-o", output.string()});
        EXPECT_EQ(result.status, 3) << source;
        EXPECT_THAT(result.err, HasSubstr(source.string())) << source;
        EXPECT_FALSE(fs::exists(output)) << "no output folder is made for a source that cannot be read";
    }
}

TEST_F(RecoverCommand, RefusesAnOutputFolderThatCannotBeCreated) {
    writeWholeFile(dir.file("plain-file"), std::vector<std::uint8_t>{1, 2, 3});
    const fs::path impossible = dir.file("plain-file") / "saved";
    const CliResult result = runCli({"recover", image.string(), "-o", impossible.string()});
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(result.err, HasSubstr("the output folder " + impossible.string() + " cannot be created"));
    EXPECT_EQ(result.out, "");
}

TEST_F(RecoverCommand, RefusesAnOutputFolderItCannotWriteInto) {
    fs::create_directories(output);
    ASSERT_EQ(::chmod(output.c_str(), 0555), 0);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(image.c_str(), 0644), 0);
    const auto dropPrivileges = [] { return ::geteuid() != 0 || becomeNobody(); };
    const CliResult result = runCliInChild({"recover", image.string(), "-o", output.string()}, dropPrivileges);
    ASSERT_NE(result.status, kChildSetupFailed) << "could not become nobody";
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(result.err, HasSubstr("cannot write into the output folder " + output.string()));
    EXPECT_TRUE(filesIn(output).empty());
}

// A file-size limit stands in for a full disk: the 1 MB file cannot be written whole, the
// small ones can. The failed file is named and removed; the others are kept intact.
TEST_F(RecoverCommand, NamesTheFileThatDidNotFitAndKeepsTheOthers) {
    const auto limitFileSize = [] {
        std::signal(SIGXFSZ, SIG_IGN);  // the write then fails with EFBIG instead of killing us
        const rlimit limit{512 * 1024, 512 * 1024};
        return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    };
    const CliResult result = runCliInChild({"recover", image.string(), "-o", output.string()}, limitFileSize);
    ASSERT_NE(result.status, kChildSetupFailed);
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(result.err, HasSubstr(std::string(kNames[1]) + " was not saved: File too large"));
    EXPECT_EQ(filesIn(output), (std::set<std::string>{kNames[0], kNames[2]}));
    expectSavedExactly(0);
    expectSavedExactly(2);
    EXPECT_THAT(result.out, HasSubstr("saved 2 of 3 files"));
}

TEST_F(RecoverCommand, SavesUnreadableSectorsAsZerosAndSaysSo) {
    auto& table = platform::DeviceTable::instance();
    ASSERT_FALSE(table.attachWholeImage(image.string()).has_value());
    table.markUnreadable(0, 3000 * 512ull, 4 * 512);  // inside the second file

    const CliResult result = runCli({"recover", "--no-system", "C:", "-o", output.string()});
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(result.err, HasSubstr("4 sectors of C: could not be read"));
    // One pass reads each sector once: the lost ones are counted once, and named with their file.
    EXPECT_EQ(result.err.find("could not be read"), result.err.rfind("could not be read"));
    EXPECT_THAT(result.err, HasSubstr(std::string(kNames[1]) + " was saved with 4 of its 2149 sectors unreadable, as "
                                                               "zeros (the first is sector 3000)"));
    EXPECT_THAT(result.out, HasSubstr("saved 3 of 3 files into " + output.string() +
                                      " (1 with unreadable sectors saved as zeros)"));
    expectSavedExactly(0);
    expectSavedExactly(2);
    std::vector<std::uint8_t> expected = sectorsOf(image, 2048, 2149);
    std::fill(expected.begin() + (3000 - 2048) * 512, expected.begin() + (3004 - 2048) * 512, 0);
    EXPECT_EQ(readWholeFile(output / kNames[1]), expected);
}

// Ctrl-C comes while the second file is being written: the scan has passed the first file's
// last sector (it is whole, and being made durable) and the second, listed in the same piece,
// is still open. The whole file is saved under its name; the open one is removed; nothing
// after is started.
TEST_F(RecoverCommand, InterruptDuringThePassKeepsTheWholeFilesAndRemovesTheOpenOne) {
    const std::vector<std::uint8_t> small = simpleAvi(3'000);     // sectors 8 to 13
    const std::vector<std::uint8_t> big = simpleAvi(1'000'000);   // sectors 64 to 2017
    makeImageWith(image, 4u << 20, {{8, small}, {64, big}, {3000, simpleAvi(3'000)}});
    const fs::path firstSaved = output / "10000000-(3KB).AVI";
    const auto secondIsBeingWritten = [&] {
        if (!fs::is_directory(output)) return false;
        for (const auto& file : fs::directory_iterator(output)) {
            const std::string name = file.path().filename().string();
            if (name.starts_with("10000001-(977KB).AVI.") && name.ends_with(".partial")) return true;
        }
        return false;
    };
    const CliResult result = runCli({"recover", image.string(), "-o", output.string()}, secondIsBeingWritten);
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_THAT(result.err, HasSubstr("interrupted; the 1 file being written was removed, the files saved before stay"));
    EXPECT_EQ(filesIn(output), (std::set<std::string>{"10000000-(3KB).AVI"}));
    EXPECT_EQ(readWholeFile(firstSaved), sectorsOf(image, 8, 6));
    EXPECT_THAT(result.out, HasSubstr("saved 1 of 2 files into " + output.string()));
}

// Ctrl-C once the scan is over, while the last files are made durable (here: as soon as all
// three are under their names, which the scan cannot see any more): it was ignored, and the
// run ended with 0. It is told, and the files, whole, stay.
TEST_F(RecoverCommand, ACtrlCWhileTheLastFilesAreMadeDurableIsNotIgnored) {
    makeImageWith(image, 4u << 20, {{8, simpleAvi(3'000)}, {64, simpleAvi(20'000)}, {8150, simpleAvi(20'000)}});
    const std::set<std::string> names{"10000000-(3KB).AVI", "10000001-(20KB).AVI", "10000002-(20KB).AVI"};
    bool pressed = false;
    const CliResult result = runCli({"recover", image.string(), "-o", output.string()}, [&] {
        pressed = pressed || (fs::is_directory(output) && filesIn(output) == names);
        return pressed;
    });
    ASSERT_TRUE(pressed) << result.err;
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_THAT(result.err, HasSubstr("interrupted; the files saved before stay"));
    EXPECT_EQ(filesIn(output), names);
    EXPECT_THAT(result.out, HasSubstr("saved 3 of 3 files"));
}

// Ctrl-C while the only file is being written: its partial file is removed, and no name of it
// is left.
TEST_F(RecoverCommand, InterruptBeforeAnyFileIsWholeSavesNothing) {
    makeImageWith(image, 4u << 20, {{64, simpleAvi(1'000'000)}});
    const auto partialFileExists = [&] {
        if (!fs::is_directory(output)) return false;
        for (const auto& file : fs::directory_iterator(output))
            if (file.path().extension() == ".partial") return true;
        return false;
    };
    const CliResult result = runCli({"recover", image.string(), "-o", output.string()}, partialFileExists);
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_THAT(result.err, HasSubstr("interrupted; the 1 file being written was removed"));
    EXPECT_TRUE(filesIn(output).empty());
    EXPECT_THAT(result.out, HasSubstr("saved 0 of 1 file into "));
}

}  // namespace
}  // namespace vantrel::testing
