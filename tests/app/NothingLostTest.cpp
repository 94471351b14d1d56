// `vantrel recover` never writes over an existing file, its own source included, never
// follows a link, never leaves a partial file under a finished name; its output streams are
// checked; and the small lies of its messages are gone.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "AppFixtures.h"
#include "CliHarness.h"
#include "DiskImage.h"
#include "RiffLayout.h"
#include "TempDir.h"
#include "app/CheckedOutput.h"
#include "app/CommandLine.h"
#include "app/InterruptWatch.h"
#include "output/FileSink.h"
#include "platform/DeviceTable.h"

namespace vantrel::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

const auto& kNames = kThreeAviNames;

class NothingLost : public ThreeAviImageTest {};

// The source lies in the output folder under the name of one of its own entries: it must not
// be opened for writing, emptied and "saved" from itself as zeros.
TEST_F(NothingLost, ASourceInTheOutputFolderUnderAnEntrysNameStaysWhole) {
    fs::create_directories(output);
    const fs::path source = output / kNames[0];
    fs::copy_file(image, source);
    const std::vector<std::uint8_t> before = readWholeFile(source);

    const CliResult result = runCli({"recover", source.string(), "-o", output.string()});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(readWholeFile(source), before);
    EXPECT_EQ(readWholeFile(output / "10000000-(20KB)-2.AVI"), sectorsOf(image, 64, 40));
    EXPECT_EQ(readWholeFile(output / kNames[1]), sectorsOf(image, 2048, 2149));
    EXPECT_THAT(result.out, HasSubstr("saved 10000000-(20KB)-2.AVI  20480 bytes  damaged at 0%\n"));
    EXPECT_THAT(result.err, HasSubstr(std::string(kNames[0]) + " was saved as 10000000-(20KB)-2.AVI"));
}

TEST_F(NothingLost, TwoRunsIntoOneFolderKeepBothRunsFiles) {
    const fs::path otherImage = dir.file("other.img");
    // The same file at another sector: the filler in its last sector differs.
    makeImageWith(otherImage, 4u << 20, {{128, simpleAvi(20'000)}});
    ASSERT_EQ(runCli({"recover", otherImage.string(), "-o", output.string()}).status, 0);
    const std::vector<std::uint8_t> first = readWholeFile(output / kNames[0]);
    ASSERT_EQ(first, sectorsOf(otherImage, 128, 40));
    ASSERT_NE(first, sectorsOf(image, 64, 40));

    const CliResult second = runCli({"recover", image.string(), "-o", output.string()});
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(readWholeFile(output / kNames[0]), first);
    EXPECT_EQ(readWholeFile(output / "10000000-(20KB)-2.AVI"), sectorsOf(image, 64, 40));
    EXPECT_EQ(filesIn(output), (std::set<std::string>{kNames[0], "10000000-(20KB)-2.AVI", kNames[1], kNames[2]}));
}

TEST_F(NothingLost, LinksInTheOutputFolderAreNotFollowed) {
    fs::create_directories(output);
    const fs::path victim = dir.file("victim.txt");
    writeWholeFile(victim, std::vector<std::uint8_t>{'m', 'i', 'n', 'e'});
    fs::create_symlink(victim, output / kNames[0]);
    const fs::path elsewhere = dir.file("elsewhere");
    fs::create_directory(elsewhere);
    fs::create_symlink(elsewhere / "planted.avi", output / kNames[1]);

    const CliResult result = runCli({"recover", image.string(), "-o", output.string()});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(readWholeFile(victim), (std::vector<std::uint8_t>{'m', 'i', 'n', 'e'}));
    EXPECT_TRUE(fs::is_empty(elsewhere));
    EXPECT_EQ(readWholeFile(output / "10000000-(20KB)-2.AVI"), sectorsOf(image, 64, 40));
    EXPECT_EQ(readWholeFile(output / "10000001-(1MB)-2.AVI"), sectorsOf(image, 2048, 2149));
}

// A pipe named like an entry would block an open for writing for good. Run in a child with an
// alarm, so that a hang fails the test rather than stopping the suite.
TEST_F(NothingLost, APipeNamedLikeAnEntryDoesNotHangRecover) {
    fs::create_directories(output);
    ASSERT_EQ(::mkfifo((output / kNames[2]).c_str(), 0644), 0);
    const CliResult result =
        runCliInChild({"recover", image.string(), "-o", output.string()}, [] {
        ::alarm(60);
        return true;
    });
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(fs::is_fifo(output / kNames[2]));
    EXPECT_EQ(readWholeFile(output / "10000002-(3KB)-2.AVI"), sectorsOf(image, 7000, 6));
}

// A failed write of the partial file removed it; one that could not even be created did not
// make one, and the message must not claim a removal then.
TEST_F(NothingLost, NoPartialFileIsClaimedRemovedWhenNoneWasMade) {
    // The output folder goes away after it was checked, at the first look for Ctrl-C (in the
    // scan, or at the latest before the first file): no file can be created in it.
    bool removed = false;
    const CliResult result = runCli({"recover", image.string(), "-o", output.string()}, [&] {
        if (!removed && fs::exists(output)) removed = fs::remove_all(output) > 0;
        return false;
    });
    ASSERT_TRUE(removed);
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_THAT(result.err, HasSubstr(" was not saved: "));
    EXPECT_THAT(result.err, Not(HasSubstr("its partial file was removed")));
}

TEST_F(NothingLost, ALetterIsNamedWithOneColon) {
    ASSERT_FALSE(platform::DeviceTable::instance().attachWholeImage(image.string()).has_value());
    const CliResult scan = runCli({"scan", "--no-system", "C:"});
    EXPECT_THAT(scan.err, HasSubstr("scanned C: 3 AVI files found\n"));
    EXPECT_THAT(scan.err, Not(HasSubstr("C::")));
    const CliResult recover = runCli({"recover", "--no-system", "C:", "-o", output.string()});
    EXPECT_THAT(recover.err, HasSubstr("scanned C: 3 AVI files found\n"));
    const CliResult path = runCli({"scan", image.string()});
    EXPECT_THAT(path.err, HasSubstr("scanned " + image.string() + ": 3 AVI files found\n"));
}

TEST_F(NothingLost, AnEmptyOutputFolderIsAUsageError) {
    const CliResult result = runCli({"recover", image.string(), "-o", ""});
    EXPECT_EQ(result.status, 2) << result.err;
}

TEST_F(NothingLost, OnlyBeforeTheSourceTakesOneName) {
    const CliResult before = runCli({"recover", "--only", kNames[2], image.string(), "-o", output.string()});
    EXPECT_EQ(before.status, 0) << before.err;
    EXPECT_EQ(filesIn(output), (std::set<std::string>{kNames[2]}));
    // More names may follow the source, as before.
    const fs::path more = dir.file("more");
    const CliResult after =
        runCli({"recover", image.string(), "-o", more.string(), "--only", kNames[0], kNames[1], "--only", kNames[2]});
    EXPECT_EQ(after.status, 0) << after.err;
    EXPECT_EQ(filesIn(more), (std::set<std::string>{kNames[0], kNames[1], kNames[2]}));
    // A stray argument without --only is still an error.
    EXPECT_EQ(runCli({"recover", image.string(), "stray", "-o", more.string()}).status, 2);
}

TEST(PartitionsPastZ, AreNamedNotDropped) {
    TempDir dir;
    platform::DeviceTable::instance().clear();
    std::vector<std::string> arguments{"drives", "--no-system"};
    // 25 single-volume images take C: to Z: and one more, which finds no letter.
    for (int i = 0; i < 25; ++i) {
        const fs::path image = dir.file("disk" + std::to_string(i) + ".img");
        writeWholeFile(image, std::vector<std::uint8_t>(4096, 0));
        arguments.push_back(image.string());
    }
    const CliResult result = runCli(arguments);
    platform::DeviceTable::instance().clear();
    EXPECT_THAT(result.err, HasSubstr("letters end at Z:"));
    EXPECT_THAT(result.err, HasSubstr("disk24.img"));
}

// Standard output that cannot take the listing: the command must not end with 0.
TEST_F(NothingLost, AFailedWriteToStandardOutputExitsWithOne) {
    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    app::CheckedOutputBuffer outBuffer(full);
    std::ostream out(&outBuffer);
    std::ostringstream err;
    std::vector<std::string> words{"vantrel", "scan", "--json", image.string()};
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    const int status = app::runCommandLine(static_cast<int>(argv.size()), argv.data(), out, err);
    std::fclose(full);
    EXPECT_EQ(status, 1);
    EXPECT_THAT(err.str(), HasSubstr("standard output could not be written (No space left on device)"));
}

// The built program with its standard output on a given descriptor; returns the exit status
// and what it wrote to standard error.
std::pair<int, std::string> runProgramWithOutput(const std::vector<std::string>& arguments, int outputDescriptor,
                                                 bool ignorePipeSignal) {
    TempDir capture;
    const fs::path errPath = capture.file("err");
    const std::string program = programPath().string();
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        const int errDescriptor = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(outputDescriptor, STDOUT_FILENO);
        ::dup2(errDescriptor, STDERR_FILENO);
        if (ignorePipeSignal) std::signal(SIGPIPE, SIG_IGN);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    int waitStatus = 0;
    ::waitpid(child, &waitStatus, 0);
    std::ifstream in(errPath);
    const std::string err{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return {WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus), err};
}

TEST_F(NothingLost, TheProgramExitsWithOneWhenStandardOutputIsFull) {
    const int full = ::open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    const auto [status, err] = runProgramWithOutput({"scan", "--json", image.string()}, full, false);
    ::close(full);
    EXPECT_EQ(status, 1) << err;
    EXPECT_THAT(err, HasSubstr("standard output could not be written"));
}

// A reader that went away (a closed pipe) ends the output quietly, without an error message.
TEST_F(NothingLost, AClosedPipeEndsTheOutputQuietly) {
    int channel[2];
    ASSERT_EQ(::pipe(channel), 0);
    ::close(channel[0]);
    const auto [status, err] = runProgramWithOutput({"scan", "--json", image.string()}, channel[1], true);
    ::close(channel[1]);
    EXPECT_THAT(err, Not(HasSubstr("could not be written")));
    EXPECT_EQ(status, 0) << err;
}

// An image of nested entries: entry i starts at sector 16 + i, its "JUNK" chunk leaps to a
// sector past them all where every walk ends alike, so all of them are being written at once.
// Returns the sector past the last entry's end.
std::int64_t makeNestedEntries(const fs::path& image, int entries) {
    const std::int64_t commonSector = 16 + entries + 8;
    makeImageWith(image, static_cast<std::uint64_t>(commonSector + 64) * 512, {});
    const auto le32 = [](std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    };
    const std::int64_t endByte = commonSector * 512 + 16 + 8 + 16;
    for (int i = 0; i < entries; ++i) {
        const std::int64_t start = 16 + i;
        std::vector<std::uint8_t> header(20, 0);
        std::memcpy(header.data(), "RIFF", 4);
        le32(header, 4, static_cast<std::uint32_t>(endByte - start * 512 - 8));
        std::memcpy(header.data() + 8, "AVI JUNK", 8);
        le32(header, 16, static_cast<std::uint32_t>((commonSector - start) * 512 - 20));
        writeBytesAt(image, static_cast<std::uint64_t>(start) * 512, header);
    }
    std::vector<std::uint8_t> tail(40, 0);
    std::memcpy(tail.data(), "LIST", 4);
    le32(tail, 4, 8);
    std::memcpy(tail.data() + 8, "hdrl", 4);
    std::memcpy(tail.data() + 16, "idx1", 4);
    le32(tail, 20, 16);
    writeBytesAt(image, static_cast<std::uint64_t>(commonSector) * 512, tail);
    return commonSector + 1;
}

// Under a limit of 128 open files, 300 entries being written at once: every one was a file
// held open, and those past the limit failed with "Too many open files". They are written in
// turns now, every one saved whole, none left partial.
TEST_F(NothingLost, MoreEntriesAtOnceThanOpenFilesAreAllSaved) {
    constexpr int kEntries = 300;
    const fs::path nested = dir.file("nested.img");
    const std::int64_t endSector = makeNestedEntries(nested, kEntries);
    const CliResult result = runCliInChild({"recover", nested.string(), "-o", output.string()}, [] {
        const struct rlimit limit {128, 128};
        return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
    });
    ASSERT_NE(result.status, kChildSetupFailed);
    EXPECT_EQ(result.status, 0) << result.err.substr(0, 2000);
    EXPECT_THAT(result.out, HasSubstr("saved " + std::to_string(kEntries) + " of " + std::to_string(kEntries)));
    const CliResult scan = runCli({"scan", "--json", nested.string()});
    const auto entries = nlohmann::json::parse(scan.out);
    ASSERT_EQ(entries.size(), static_cast<std::size_t>(kEntries));
    EXPECT_EQ(filesIn(output).size(), static_cast<std::size_t>(kEntries));
    for (const auto& entry : entries) {
        const std::int64_t start = entry["start_sector"];
        ASSERT_EQ(start + entry["sector_count"].get<std::int64_t>(), endSector);
        EXPECT_EQ(readWholeFile(output / entry["name"].get<std::string>()), sectorsOf(nested, start, endSector - start))
            << entry["name"];
    }
}

// A signal while a hundred files are being written at once (nested entries): every partial
// file goes, not only the first 64; the files under finished names are whole.
struct SignalCase {
    const char* name;
    int signalNumber;
    int times;  // Ctrl-C once asks to stop when the file is done; twice ends the program at once
    bool partialMayStay;
};

class SignalWithManyFilesOpen : public ::testing::TestWithParam<SignalCase> {};

TEST_P(SignalWithManyFilesOpen, LeavesNoPartialFileBehind) {
    const SignalCase& c = GetParam();
    constexpr int kEntries = 100;
    TempDir dir;
    const fs::path image = dir.file("nested.img");
    const std::int64_t endSector = makeNestedEntries(image, kEntries);
    const fs::path output = dir.file("saved");
    const std::string program = programPath().string();
    std::vector<std::string> words{program, "recover", image.string(), "-o", output.string()};
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int quiet = ::open("/dev/null", O_WRONLY);
        ::dup2(quiet, STDOUT_FILENO);
        ::dup2(quiet, STDERR_FILENO);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    const auto partialsIn = [&] {
        std::size_t partials = 0;
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(output, ignored))
            partials += entry.path().extension() == ".partial" ? 1 : 0;
        return partials;
    };
    // Once more partial files exist than the old table held, while most still wait their turn.
    bool sent = false;
    int waitStatus = 0;
    for (int round = 0; round < 100'000 && !sent; ++round) {
        if (partialsIn() > 64) {
            for (int i = 0; i < c.times; ++i) {
                if (i > 0) ::usleep(1000);  // two signals sent at once would arrive as one
                ::kill(child, c.signalNumber);
            }
            sent = true;
        } else if (::waitpid(child, &waitStatus, WNOHANG) == child) {
            break;
        } else {
            ::usleep(200);
        }
    }
    if (sent) ::waitpid(child, &waitStatus, 0);
    ASSERT_TRUE(sent) << "the program ended before 65 files were being written";
    // A first Ctrl-C that had stopped the run before the second came ends it cleanly, with 1.
    if (c.times > 1 && WIFEXITED(waitStatus)) {
        EXPECT_EQ(WEXITSTATUS(waitStatus), 1);
    } else {
        ASSERT_TRUE(WIFSIGNALED(waitStatus));
        EXPECT_EQ(WTERMSIG(waitStatus), c.signalNumber);
    }
    EXPECT_EQ(partialsIn(), 0u);
    for (const auto& entry : fs::directory_iterator(output)) {
        const std::int64_t start = std::stoll(entry.path().filename().string().substr(0, 8)) - 10000000 + 16;
        EXPECT_EQ(fs::file_size(entry.path()), static_cast<std::uintmax_t>((endSector - start) * 512))
            << entry.path().filename();
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalWithManyFilesOpen,
                         ::testing::Values(SignalCase{"term", SIGTERM, 1, false}, SignalCase{"hangup", SIGHUP, 1, false},
                                           SignalCase{"ctrl_c_twice", SIGINT, 2, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Without SIGPIPE ignored, the program ends as Unix tools end when their reader goes away: by
// SIGPIPE (141 in the shell, as the exit codes say), without a word on standard error.
TEST_F(NothingLost, AClosedPipeEndsTheProgramAsUnixToolsEnd) {
    int channel[2];
    ASSERT_EQ(::pipe(channel), 0);
    ::close(channel[0]);
    const auto [status, err] = runProgramWithOutput({"scan", "--json", image.string()}, channel[1], false);
    ::close(channel[1]);
    EXPECT_EQ(status, 128 + SIGPIPE) << err;
    EXPECT_THAT(err, Not(HasSubstr("standard output")));
    const CliResult help = runCli({"--help"});
    EXPECT_THAT(help.out, HasSubstr("141  (SIGPIPE) standard output is a pipe whose reader went away"));
}

// The program is ended by a signal while it writes a large file. Whatever the moment, every
// file under a finished name is whole; a handled signal leaves no partial file either, and
// only SIGKILL, which no program can handle, may leave one, under a name that says so.

class SignalDuringRecover : public ::testing::TestWithParam<SignalCase> {};

TEST_P(SignalDuringRecover, LeavesNoPartialFileUnderAFinishedName) {
    const SignalCase& c = GetParam();
    TempDir dir;
    const fs::path image = dir.file("big.img");
    const std::vector<std::uint8_t> big = simpleAvi(80u << 20);
    makeImageWith(image, 96u << 20, {{64, big}});
    const fs::path output = dir.file("saved");
    const std::string program = programPath().string();
    std::vector<std::string> words{program, "recover", image.string(), "-o", output.string()};
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int quiet = ::open("/dev/null", O_WRONLY);
        ::dup2(quiet, STDOUT_FILENO);
        ::dup2(quiet, STDERR_FILENO);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    // Signal as soon as the file is being written: its partial name appears.
    bool sent = false;
    int waitStatus = 0;
    for (int round = 0; round < 60'000 && !sent; ++round) {
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(output, ignored))
            if (entry.path().filename().string().starts_with("10000000-") &&
                entry.path().filename().string().ends_with(".partial"))
                sent = true;
        if (sent) {
            for (int i = 0; i < c.times; ++i) ::kill(child, c.signalNumber);
        } else if (::waitpid(child, &waitStatus, WNOHANG) == child) {
            break;
        } else {
            ::usleep(500);
        }
    }
    if (sent) ::waitpid(child, &waitStatus, 0);
    ASSERT_TRUE(sent) << "the program ended before its file was being written";

    std::size_t partials = 0;
    for (const auto& entry : fs::directory_iterator(output)) {
        const std::string name = entry.path().filename().string();
        if (name.ends_with(".partial")) {
            ++partials;
            continue;
        }
        // A finished name holds the whole entry: the layout, then its last sector's filler.
        EXPECT_EQ(fs::file_size(entry.path()), (big.size() + 511) / 512 * 512) << name;
    }
    if (!c.partialMayStay) {
        EXPECT_EQ(partials, 0u);
    }
    EXPECT_LE(partials, 1u);
    if (WIFSIGNALED(waitStatus)) {
        EXPECT_EQ(WTERMSIG(waitStatus), c.signalNumber);
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalDuringRecover,
                         ::testing::Values(SignalCase{"term", SIGTERM, 1, false}, SignalCase{"hangup", SIGHUP, 1, false},
                                           SignalCase{"ctrl_c_twice", SIGINT, 2, false},
                                           SignalCase{"kill", SIGKILL, 1, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Ctrl-C is never ignored for good: the first asks the running loop to stop; a second one,
// from a user who will not wait, removes the file being written and ends the process.
TEST(SecondCtrlC, RemovesTheFileBeingWrittenAndEndsTheProcess) {
    TempDir dir;
    const fs::path target = dir.file("10000000-(1MB).AVI");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        app::InterruptWatch watch;
        FileSink sink(target);
        sink.write(std::vector<std::uint8_t>(4096, 1));
        ::raise(SIGINT);
        if (!watch.requested()) ::_exit(3);
        ::raise(SIGINT);
        ::_exit(4);  // not reached: the second Ctrl-C ends the process
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGINT);
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

}  // namespace
}  // namespace vantrel::testing
