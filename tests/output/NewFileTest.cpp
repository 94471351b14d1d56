// Output files are always created new: under a temporary name that says it is partial, never
// through a link, never over a file that exists, and renamed to their finished name only
// once whole. A kill at any moment leaves no partial file under a finished name.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "RiffLayout.h"
#include "TempDir.h"
#include "disk/Geometry.h"
#include "output/EntryCopier.h"
#include "output/FileSink.h"
#include "output/PartialFileRegistry.h"
#include "output/SaveRun.h"
#include "platform/DeviceTable.h"
#include "platform/OpenFolder.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using testing::readWholeFile;

std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

bool isPartialName(const std::string& name) { return name.ends_with(".partial"); }

TEST(NumberedFileName, GoesBeforeTheLastExtension) {
    struct Case { const char* name; int number; const char* want; };
    for (const Case c : {Case{"10000000-(5MB).AVI", 2, "10000000-(5MB)-2.AVI"}, Case{"amr", 3, "amr-3"},
                         Case{"sample.bin", 12, "sample-12.bin"}, Case{".hidden", 2, ".hidden-2"},
                         Case{"a.b.c", 2, "a.b-2.c"}})
        EXPECT_EQ(numberedFileName(c.name, c.number), c.want) << c.name;
    EXPECT_TRUE(isPartialName(partialFileName("10000000-(5MB).AVI", "x1y2z3")));
}

class NewFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::DeviceTable::instance().clear();
        state.nextFileNumber = kFirstFileNumber;
        outFolder = dir.file("out");
        fs::create_directory(outFolder);
    }
    void TearDown() override { platform::DeviceTable::instance().clear(); }

    // A volume image of `sectors` patterned sectors, attached as C:.
    void makeVolume(const fs::path& image, std::int64_t sectors, std::uint32_t seed) {
        content = testing::patternBytes(static_cast<std::size_t>(sectors * kSectorBytes), seed);
        testing::writeWholeFile(image, content);
        ASSERT_FALSE(platform::DeviceTable::instance().attachImage(image.string()).has_value());
    }
    std::vector<std::uint8_t> volumeBytes(std::int64_t sector, std::int64_t count) const {
        const auto first = content.begin() + sector * kSectorBytes;
        return {first, first + count * kSectorBytes};
    }

    testing::TempDir dir;
    fs::path outFolder;
    std::vector<std::uint8_t> content;
    SectorReader reader;
    ScanState state;
    FoundFileList list{state};
};

TEST_F(NewFileTest, WhileWritingOnlyAPartialNameExists) {
    FileSink sink(outFolder / "10000000-(3KB).AVI");
    ASSERT_FALSE(sink.failed()) << sink.error();
    ASSERT_TRUE(sink.write(std::vector<std::uint8_t>(3072, 7)));
    const std::set<std::string> during = namesIn(outFolder);
    ASSERT_EQ(during.size(), 1u);
    EXPECT_TRUE(isPartialName(*during.begin())) << *during.begin();
    EXPECT_TRUE(during.begin()->starts_with("10000000-(3KB).AVI.")) << *during.begin();
    ASSERT_TRUE(sink.close()) << sink.error();
    EXPECT_EQ(namesIn(outFolder), (std::set<std::string>{"10000000-(3KB).AVI"}));
    EXPECT_FALSE(sink.renamed());
}

// The source image lies in the output folder under the name of one of its own entries: it is
// neither opened for writing nor emptied; the entry goes under the next free name.
TEST_F(NewFileTest, ASourceNamedLikeItsOwnEntryIsLeftWhole) {
    const fs::path image = outFolder / "10000000-(3KB).AVI";
    makeVolume(image, 200, 9);
    list.addEntry(3, 6);
    list.setAllChecked(true);
    const SaveReport report = saveCheckedEntries(reader, "C", list, outFolder);
    EXPECT_TRUE(report.complete());
    EXPECT_EQ(readWholeFile(image), content);
    EXPECT_EQ(readWholeFile(outFolder / "10000000-(3KB)-2.AVI"), volumeBytes(3, 6));
    ASSERT_EQ(report.renamedFiles.size(), 1u);
    EXPECT_EQ(report.renamedFiles[0].fileName, "10000000-(3KB)-2.AVI");
}

// Names restart at 10000000 on every scan: a second save into the same folder keeps the
// first one's files and numbers its own.
TEST_F(NewFileTest, TwoSavesIntoOneFolderKeepBoth) {
    makeVolume(dir.file("a.img"), 200, 1);
    const std::vector<std::uint8_t> first = volumeBytes(3, 6);
    list.addEntry(3, 6);
    list.setAllChecked(true);
    ASSERT_TRUE(saveCheckedEntries(reader, "C", list, outFolder).complete());
    platform::DeviceTable::instance().clear();
    ASSERT_NO_FATAL_FAILURE(makeVolume(dir.file("b.img"), 200, 2));
    ASSERT_TRUE(saveCheckedEntries(reader, "C", list, outFolder).complete());
    ASSERT_TRUE(saveCheckedEntries(reader, "C", list, outFolder).complete());
    EXPECT_EQ(readWholeFile(outFolder / "10000000-(3KB).AVI"), first);
    EXPECT_EQ(readWholeFile(outFolder / "10000000-(3KB)-2.AVI"), volumeBytes(3, 6));
    EXPECT_EQ(readWholeFile(outFolder / "10000000-(3KB)-3.AVI"), volumeBytes(3, 6));
    EXPECT_EQ(namesIn(outFolder).size(), 3u);
}

// A link named like an entry is never followed: what it points at stays as it was, and a
// dangling link does not make a file elsewhere.
TEST_F(NewFileTest, LinksNamedLikeEntriesAreNotFollowed) {
    makeVolume(dir.file("card.img"), 200, 4);
    list.addEntry(3, 6);
    list.addEntry(20, 8);
    list.setAllChecked(true);
    const fs::path victim = dir.file("victim.txt");
    testing::writeWholeFile(victim, std::vector<std::uint8_t>{'k', 'e', 'e', 'p'});
    fs::create_symlink(victim, outFolder / list.entryName(0));
    const fs::path nowhere = dir.file("elsewhere") / "made.avi";
    fs::create_directory(dir.file("elsewhere"));
    fs::create_symlink(nowhere, outFolder / list.entryName(1));

    const SaveReport report = saveCheckedEntries(reader, "C", list, outFolder);
    EXPECT_TRUE(report.complete());
    EXPECT_EQ(readWholeFile(victim), (std::vector<std::uint8_t>{'k', 'e', 'e', 'p'}));
    EXPECT_FALSE(fs::exists(nowhere));
    EXPECT_TRUE(fs::is_symlink(outFolder / list.entryName(0)));
    EXPECT_TRUE(fs::is_symlink(outFolder / list.entryName(1)));
    EXPECT_EQ(readWholeFile(outFolder / "10000000-(3KB)-2.AVI"), volumeBytes(3, 6));
    EXPECT_EQ(readWholeFile(outFolder / "10000001-(4KB)-2.AVI"), volumeBytes(20, 8));
}

// A pipe named like an entry would block an open for writing until a reader comes; it is
// never opened. The copy runs in a child with an alarm, so a hang fails the test instead of
// stopping the suite.
TEST_F(NewFileTest, APipeNamedLikeAnEntryDoesNotHangTheSave) {
    makeVolume(dir.file("card.img"), 200, 5);
    list.addEntry(3, 6);
    list.setAllChecked(true);
    const fs::path pipe = outFolder / list.entryName(0);
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::alarm(30);
        const SaveReport report = saveCheckedEntries(reader, "C", list, outFolder);
        ::_exit(report.complete() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "the save hung or crashed (signal " << WTERMSIG(status) << ")";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(fs::is_fifo(pipe));
    EXPECT_EQ(readWholeFile(outFolder / "10000000-(3KB)-2.AVI"), volumeBytes(3, 6));
}

TEST_F(NewFileTest, ReplacingSwapsTheFileNotWhatALinkPointsAt) {
    const fs::path target = outFolder / "sample.bin";
    testing::writeWholeFile(target, std::vector<std::uint8_t>(10'000, 1));
    EXPECT_EQ(writeWholeFile(target, std::vector<std::uint8_t>{2, 3}, ExistingName::replace), "");
    EXPECT_EQ(readWholeFile(target), (std::vector<std::uint8_t>{2, 3}));

    const fs::path victim = dir.file("victim.txt");
    testing::writeWholeFile(victim, std::vector<std::uint8_t>{'k'});
    const fs::path link = outFolder / "link.bin";
    fs::create_symlink(victim, link);
    EXPECT_EQ(writeWholeFile(link, std::vector<std::uint8_t>{4}, ExistingName::replace), "");
    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_EQ(readWholeFile(link), (std::vector<std::uint8_t>{4}));
    EXPECT_EQ(readWholeFile(victim), (std::vector<std::uint8_t>{'k'}));
    EXPECT_EQ(namesIn(outFolder), (std::set<std::string>{"sample.bin", "link.bin"}));
}

// Asked to replace the very image being read (or a link to it), nothing is created: the
// refusal comes before any file is opened.
TEST_F(NewFileTest, TheSourceIsNeverReplaced) {
    const fs::path image = outFolder / "card.img";
    makeVolume(image, 200, 6);
    const fs::path link = outFolder / "link-to-card";
    fs::create_symlink(image, link);
    for (const fs::path& target : {image, link}) {
        const std::string problem = writeWholeFile(target, std::vector<std::uint8_t>(100, 0), ExistingName::replace);
        EXPECT_NE(problem.find("is the source being read"), std::string::npos) << target << ": " << problem;
    }
    EXPECT_EQ(readWholeFile(image), content);
    EXPECT_EQ(namesIn(outFolder), (std::set<std::string>{"card.img", "link-to-card"}));
}

// A child writes files and is ended by a signal in the middle; what is left in the folder is
// then told by the signal, however many files were being written and wherever their folder
// was moved meanwhile.
struct KilledWriteCase {
    const char* name;
    int signalNumber;
    bool partialLeft;  // only SIGKILL, which no handler sees, leaves the temporary files
    int filesOpen = 1;
    bool folderMoved = false;  // renamed away (and a link put in its place) before the signal
};

class KilledWrite : public ::testing::TestWithParam<KilledWriteCase> {};

TEST_P(KilledWrite, LeavesNoFileUnderItsFinishedName) {
    const KilledWriteCase& c = GetParam();
    testing::TempDir dir;
    const fs::path folder = dir.file("saved");
    const fs::path moved = dir.file("moved");
    const fs::path elsewhere = dir.file("elsewhere");
    fs::create_directories(folder);
    fs::create_directories(elsewhere);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        removePartialFilesOnFatalSignals();
        const auto held = std::make_shared<const platform::OpenFolder>(folder);
        std::vector<std::unique_ptr<FileSink>> sinks;
        for (int i = 0; i < c.filesOpen; ++i) {
            sinks.push_back(std::make_unique<FileSink>(held, "1000" + std::to_string(1000 + i) + "-(1MB).AVI"));
            if (sinks.back()->failed()) ::_exit(3);
            sinks.back()->write(std::vector<std::uint8_t>(4096, 3));
        }
        if (c.folderMoved) {
            fs::rename(folder, moved);
            fs::create_symlink(elsewhere, folder);
        }
        ::kill(::getpid(), c.signalNumber);
        ::_exit(0);  // not reached: the signal ends the child
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), c.signalNumber);
    const std::set<std::string> left = namesIn(c.folderMoved ? moved : folder);
    EXPECT_TRUE(fs::is_empty(elsewhere));
    if (c.partialLeft) {
        EXPECT_EQ(left.size(), static_cast<std::size_t>(c.filesOpen));
        for (const std::string& name : left) EXPECT_TRUE(isPartialName(name)) << name;
    } else {
        EXPECT_TRUE(left.empty()) << left.size() << " left, the first " << *left.begin();
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, KilledWrite,
                         ::testing::Values(KilledWriteCase{"term", SIGTERM, false},
                                           KilledWriteCase{"hangup", SIGHUP, false},
                                           KilledWriteCase{"pipe", SIGPIPE, false},
                                           KilledWriteCase{"interrupt", SIGINT, false},
                                           KilledWriteCase{"kill", SIGKILL, true},
                                           KilledWriteCase{"term_300_open", SIGTERM, false, 300},
                                           KilledWriteCase{"hangup_300_open", SIGHUP, false, 300},
                                           KilledWriteCase{"kill_300_open", SIGKILL, true, 300},
                                           KilledWriteCase{"term_folder_moved", SIGTERM, false, 20, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A folder held open keeps receiving its file when it is renamed away and a link to another
// folder put in its place: creation, rename and removal all happen in the folder first opened.
TEST(HeldFolder, ReceivesItsFilesAfterBeingSwappedForALink) {
    testing::TempDir dir;
    const fs::path folder = dir.file("saved");
    const fs::path moved = dir.file("moved");
    const fs::path elsewhere = dir.file("elsewhere");
    fs::create_directories(folder);
    fs::create_directories(elsewhere);
    const auto held = std::make_shared<const platform::OpenFolder>(folder);
    ASSERT_TRUE(held->opened()) << held->error();
    FileSink kept(held, "10000000-(1MB).AVI");
    FileSink dropped(held, "10000001-(1MB).AVI");
    ASSERT_FALSE(kept.failed());
    EXPECT_TRUE(held->stillAtItsPath());

    fs::rename(folder, moved);
    fs::create_symlink(elsewhere, folder);
    FileSink late(held, "10000002-(1MB).AVI");
    EXPECT_TRUE(kept.write(std::vector<std::uint8_t>(1024, 5)));
    EXPECT_TRUE(kept.close());
    EXPECT_TRUE(late.close());
    dropped.discard();

    EXPECT_TRUE(fs::is_empty(elsewhere));
    EXPECT_EQ(namesIn(moved), (std::set<std::string>{"10000000-(1MB).AVI", "10000002-(1MB).AVI"}));
    EXPECT_EQ(readWholeFile(moved / "10000000-(1MB).AVI"), std::vector<std::uint8_t>(1024, 5));
    EXPECT_FALSE(held->stillAtItsPath());
    EXPECT_EQ(held->whereNow(), fs::canonical(moved));
}


// A large partial file is removed at once when it is abandoned: its name goes first, and its
// blocks are given back outside the process (a stop does not wait for them). Nothing is left
// under any name.
TEST(LargePartialFile, IsRemovedLeavingNothingUnderAnyName) {
    testing::TempDir dir;
    const fs::path folder = dir.file("saved");
    fs::create_directories(folder);
    FileSink sink(folder / "10000000-(80MB).AVI");
    const std::vector<std::uint8_t> piece(1u << 20, 9);
    for (int i = 0; i < 80; ++i) ASSERT_TRUE(sink.write(piece)) << sink.error();
    sink.discard();
    EXPECT_TRUE(sink.partialRemoved());
    EXPECT_TRUE(fs::is_empty(folder));
}


}  // namespace
}  // namespace vantrel
