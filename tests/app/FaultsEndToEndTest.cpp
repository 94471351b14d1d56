// Hostile input and faults met by `vantrel scan` and `vantrel recover` from end to end.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "AppFixtures.h"
#include "CliHarness.h"
#include "DiskImage.h"
#include "LoopMount.h"
#include "RiffLayout.h"
#include "TempDir.h"
#include "app/CommandLine.h"
#include "app/Console.h"
#include "platform/DeviceTable.h"

namespace vantrel::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

constexpr std::int64_t kSector = 512;

void putLe32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void putText(std::vector<std::uint8_t>& bytes, std::size_t at, const char* text) {
    std::memcpy(bytes.data() + at, text, std::strlen(text));
}

struct ExpectedEntry {
    std::int64_t startSector = 0;
    std::int64_t sectorCount = 0;
    bool operator==(const ExpectedEntry&) const = default;
};

// ---------------------------------------------------------------------------------------------
// Garbage

// What the scan must list for an image, worked out straight from its bytes: every sector start
// with "RIFF" and "AVI", its top-level chunks walked with sizes read as unsigned 32-bit numbers,
// bytes past the image reading as zero, the length cut at the image's end, and only hits of at
// least 6 sectors, outside sectors 0 to 2, whose walk made at least three steps.
std::vector<ExpectedEntry> entriesByTheRules(const std::vector<std::uint8_t>& image) {
    const auto totalSectors = static_cast<std::int64_t>(image.size()) / kSector;
    const auto byteAt = [&](std::int64_t at) -> std::uint8_t {
        return at >= 0 && at < static_cast<std::int64_t>(image.size()) ? image[static_cast<std::size_t>(at)] : 0;
    };
    const auto textAt = [&](std::int64_t at, const char* text) {
        for (int i = 0; text[i] != 0; ++i)
            if (byteAt(at + i) != static_cast<std::uint8_t>(text[i])) return false;
        return true;
    };
    const auto le32At = [&](std::int64_t at) {
        std::int64_t value = 0;
        for (int i = 3; i >= 0; --i) value = value * 256 + byteAt(at + i);
        return value;
    };
    // Continuation parts are followed only by a walk that began at a first part ("AVI ").
    bool followsContinuations = false;
    const auto walkedIdAt = [&](std::int64_t at) {
        return textAt(at, "LIST") || textAt(at, "JUNK") || textAt(at, "idx1") ||
               (followsContinuations && textAt(at, "RIFF") && textAt(at + 8, "AVIX"));
    };

    std::vector<ExpectedEntry> entries;
    for (std::int64_t start = 0; start < totalSectors; ++start) {
        const std::int64_t first = start * kSector;
        if (!textAt(first, "RIFF") || !textAt(first + 8, "AVI")) continue;
        followsContinuations = textAt(first + 8, "AVI ");
        std::int64_t sizeFieldOffset = 8;
        std::int64_t size = 0;
        int steps = 0;
        for (;;) {
            const std::int64_t stepped = size;
            sizeFieldOffset += stepped + 8;
            ++steps;
            std::int64_t idAt = first + sizeFieldOffset - 4;
            bool accepted = walkedIdAt(idAt);
            if (!accepted && stepped % 2 == 1 && walkedIdAt(idAt + 1)) {
                accepted = true;
                ++idAt;
                ++sizeFieldOffset;
            }
            if (!accepted) break;
            size = le32At(idAt + 4);
            // These images hold no "movi" list, whose unwritten size would be measured by its content.
            if (textAt(idAt, "LIST") && textAt(idAt + 8, "movi")) ADD_FAILURE() << "a movi list at byte " << idAt;
            if (size < 8) break;
        }
        const std::int64_t length = std::min(sizeFieldOffset / kSector + 1, totalSectors - start);
        if (length > 5 && start > 2 && steps > 2) entries.push_back({start, length});
    }
    return entries;
}

std::vector<ExpectedEntry> entriesOf(const std::string& json) {
    std::vector<ExpectedEntry> entries;
    for (const auto& entry : nlohmann::json::parse(json))
        entries.push_back({entry["start_sector"].get<std::int64_t>(), entry["sector_count"].get<std::int64_t>()});
    return entries;
}

class GarbageScan : public ::testing::Test {
protected:
    void SetUp() override { platform::DeviceTable::instance().clear(); }
    void TearDown() override { platform::DeviceTable::instance().clear(); }

    // Scans the bytes as an image and checks the list against the rules, entry for entry.
    // Returns how many entries were listed.
    std::size_t expectOnlyEntriesByTheRules(const std::vector<std::uint8_t>& bytes) {
        const fs::path image = dir.file("garbage.img");
        writeWholeFile(image, bytes);
        const CliResult result = runCli({"scan", "--json", image.string()});
        EXPECT_EQ(result.status, 0) << result.err;
        const std::vector<ExpectedEntry> listed = entriesOf(result.out);
        const auto totalSectors = static_cast<std::int64_t>(bytes.size()) / kSector;
        for (const ExpectedEntry& entry : listed) {
            EXPECT_GT(entry.startSector, 2);
            EXPECT_GE(entry.sectorCount, 6);
            EXPECT_LE(entry.startSector + entry.sectorCount, totalSectors) << "an entry reaches past the image";
        }
        EXPECT_EQ(listed, entriesByTheRules(bytes));
        return listed.size();
    }

    TempDir dir;
};

// Random bytes with a fake header at one sector start in three; behind each header the first
// chunk has a hostile size: near 2^32 (which would point back at the header itself if read as a
// signed number), just below 8, odd, or a walkable chain that runs into garbage.
TEST_F(GarbageScan, FakeHeadersWithHostileSizesListOnlyWhatPassesTheRules) {
    constexpr std::size_t kBytes = 2u << 20;
    std::mt19937 random(20240613);
    std::vector<std::uint8_t> bytes(kBytes);
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
    const std::uint32_t hostileSizes[] = {0xFFFFFFFFu, 0xFFFFFFFEu, 0xFFFFFFF8u, 0xFFFFFFF0u, 0xFFFFFFEC,
                                          0x80000000u, 0x7FFFFFFFu, 0,           4,           7,
                                          8,           9,           500,         1001,        0x10000};
    const char* const ids[] = {"LIST", "JUNK", "idx1", "RIFF"};
    std::size_t planted = 0;
    for (std::size_t sector = 0; sector + 1 < kBytes / kSector; sector += 3, ++planted) {
        const std::size_t at = sector * kSector;
        putText(bytes, at, "RIFF");
        putLe32(bytes, at + 4, static_cast<std::uint32_t>(random()));
        putText(bytes, at + 8, planted % 5 == 0 ? "AVIX" : "AVI ");
        putText(bytes, at + 12, ids[planted % 4]);
        putLe32(bytes, at + 16, hostileSizes[planted % std::size(hostileSizes)]);
        if (planted % 4 == 3) putText(bytes, at + 20, "AVIX");
        // A second chunk after a small first one, so some walks make their third step.
        const std::uint32_t first = hostileSizes[planted % std::size(hostileSizes)];
        if (first >= 8 && first <= 1001) {
            const std::size_t next = at + 20 + first + (first % 2 == 1 && planted % 2 == 0 ? 1 : 0);
            if (next + 8 < kBytes) {
                putText(bytes, next, ids[(planted / 4) % 3]);
                putLe32(bytes, next + 4, hostileSizes[(planted * 7) % std::size(hostileSizes)]);
            }
        }
    }
    const std::size_t listed = expectOnlyEntriesByTheRules(bytes);
    EXPECT_GT(listed, 0u) << "some walks reach a third step and must be listed";
    EXPECT_LT(listed, planted);
}

// Every sector starts with a first-part header "RIFF" ... "AVI " followed by an OpenDML part
// whose size reaches exactly the part in the next sector, 12 bytes past its header, which
// continues the walk as another part: every walk runs to the image's end. Were each walk to
// read again what the walks of the headers before it read, the scan would take time growing
// with the square of the image's size: minutes for these 4 MiB, years for a hostile card of a
// few GB.
TEST_F(GarbageScan, HeadersChainedThroughEverySectorStopAtTheImagesEnd) {
    for (const std::size_t kBytes : {std::size_t{256} << 10, std::size_t{4} << 20}) {
        std::vector<std::uint8_t> bytes(kBytes, 0x11);
        for (std::size_t at = 0; at < kBytes; at += kSector) {
            putText(bytes, at, "RIFF");
            putLe32(bytes, at + 4, 504);
            putText(bytes, at + 8, "AVI ");
            putText(bytes, at + 12, "RIFF");
            putLe32(bytes, at + 16, 504);
            putText(bytes, at + 20, "AVIX");
        }
        // Every header from sector 3 on is listed, cut at the image's end, except those too
        // close to it to make 6 sectors.
        EXPECT_EQ(expectOnlyEntriesByTheRules(bytes), kBytes / kSector - 8);
    }
}

// Headers at every sector start and a chain of "JUNK" chunks that steps over them: each chunk
// starts 12 bytes into a sector and ends 12 bytes into the next. As above, every walk runs to
// the image's end.
TEST_F(GarbageScan, JunkChainsStraddlingEverySectorStopAtTheImagesEnd) {
    for (const std::size_t kBytes : {std::size_t{256} << 10, std::size_t{4} << 20}) {
        std::vector<std::uint8_t> bytes(kBytes, 0x22);
        for (std::size_t at = 0; at < kBytes; at += kSector) {
            putText(bytes, at, "RIFF");
            putLe32(bytes, at + 4, 0xFFFFFFFFu);
            putText(bytes, at + 8, "AVI ");
            putText(bytes, at + 12, "JUNK");
            putLe32(bytes, at + 16, 504);
        }
        // Every header from sector 3 on is listed, cut at the image's end, except those too
        // close to it to make 6 sectors.
        EXPECT_EQ(expectOnlyEntriesByTheRules(bytes), kBytes / kSector - 8);
    }
}

// Every top-level chunk a movi list of one frame that ends where the next sector's list begins:
// each file holds every later list, and its verdict depends on all of them. Each hit's walk
// used to copy the lists of the walk it joined, and each file opened a verdict walk for every
// one of its lists: 4 MiB took 22 s and 4.5 GB, 16 MiB ran out of memory.
TEST_F(GarbageScan, MoviListsChainedThroughEverySectorAreJudgedWhole) {
    constexpr std::int64_t kBytes = std::int64_t{4} << 20;
    constexpr std::int64_t kSectors = kBytes / kSector;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(kBytes), 0x11);
    for (std::size_t at = 0; at < bytes.size(); at += kSector) {
        putText(bytes, at, "RIFF");
        putLe32(bytes, at + 4, 504);
        putText(bytes, at + 8, "AVI ");
        putText(bytes, at + 12, "LIST");
        putLe32(bytes, at + 16, 504);
        putText(bytes, at + 20, "movi");
        putText(bytes, at + 24, "00dc");
        putLe32(bytes, at + 28, 492);
    }
    const fs::path image = dir.file("movi-chain.img");
    writeWholeFile(image, bytes);
    const CliResult result = runCli({"scan", "--json", image.string()});
    ASSERT_EQ(result.status, 0) << result.err;
    const nlohmann::json listed = nlohmann::json::parse(result.out);
    // Hits from sector 3 on, except those too close to the end to make 6 sectors.
    ASSERT_EQ(listed.size(), static_cast<std::size_t>(kSectors - 8));
    for (const auto& entry : listed) {
        const auto start = entry["start_sector"].get<std::int64_t>();
        EXPECT_EQ(entry["sector_count"], kSectors - start) << "hit at " << start;
        // The last list would reach past the image: it is measured by its content, whose one
        // frame does not fit; every other list holds its frame exactly.
        EXPECT_EQ(entry["state"], "unfinalised") << "hit at " << start;
        EXPECT_EQ(entry["frames"], kSectors - 1 - start) << "hit at " << start;
    }
}

// ---------------------------------------------------------------------------------------------
// A source that shrinks or goes away while it is open

// runCommandLine in this process, with look called at every Ctrl-C check and given the standard
// error written so far: a test changes the world at a chosen moment of the command. The scan
// (and the recovery, which writes its files as it scans) checks every 256 sectors and after
// every chunk.
CliResult runCliLooking(const std::vector<std::string>& arguments, const std::function<void(const std::string&)>& look) {
    std::ostringstream out;
    std::ostringstream err;
    app::Console console{out, err, false, [&] {
                             look(err.str());
                             return false;
                         }};
    console.lookInterval = std::chrono::microseconds(0);
    CliResult result;
    result.status = app::runCommandLine(arguments, console);
    result.out = out.str();
    result.err = err.str();
    return result;
}

// Runs action once, at the first Ctrl-C check, at sector 256 of the volume: the scan is in its
// first piece (sectors 0 to 511), whose hits are measured and whose files are written only once
// all its sectors are tested.
std::function<void(const std::string&)> atTheFirstLook(std::function<void()> action) {
    return [action = std::move(action), done = false](const std::string&) mutable {
        if (done) return;
        done = true;
        action();
    };
}

const auto& kNames = testing::kThreeAviNames;
const auto& kSectorCounts = testing::kThreeAviSectorCounts;

class VanishingSource : public ThreeAviImageTest {
protected:

    // File i of the three-AVI image as the image held it before anything happened to it.
    std::vector<std::uint8_t> original(int i) const { return originals.at(static_cast<std::size_t>(i)); }
    void keepOriginals() {
        for (int i = 0; i < 3; ++i) originals.push_back(sectorsOf(image, planted[i].startSector, kSectorCounts[i]));
    }

    std::vector<std::vector<std::uint8_t>> originals;
};

// A sparse image of 250,000 sectors (three chunks) with AVIs in the first and the last two
// chunks; it is cut to 110,000 sectors at the scan's first look for Ctrl-C, which comes while
// the first chunk is being tested. The device table still knows the old length, so the lost
// sectors are unreadable ones, not the volume's end.
TEST_F(VanishingSource, ImageTruncatedDuringTheScanCountsTheLostSectors) {
    const fs::path big = dir.file("big.img");
    createImage(big, 250'000 * kImageSectorBytes);
    writeBytesAt(big, 64 * kImageSectorBytes, simpleAvi(20'000));
    writeBytesAt(big, 120'000 * kImageSectorBytes, simpleAvi(20'000));
    writeBytesAt(big, 230'000 * kImageSectorBytes, simpleAvi(3'000));
    int looks = 0;
    const CliResult result = runCliLooking({"scan", "--json", big.string()}, [&](const std::string&) {
        if (looks++ == 0) fs::resize_file(big, 110'000 * kImageSectorBytes);
    });
    ASSERT_GT(looks, 0);
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_EQ(entriesOf(result.out), (std::vector<ExpectedEntry>{{64, 40}}));
    EXPECT_THAT(result.err, HasSubstr("140000 sectors of " + big.string() +
                                      " could not be read (the first is sector 110000)"));
    EXPECT_THAT(result.err, HasSubstr("1 AVI file found"));
}

// The same without a look inside the scan: the image shrinks, to the middle of a sector, after
// the device table opened it and before the scan begins.
TEST_F(VanishingSource, ImageTruncatedAfterItWasAttachedCountsTheLostSectors) {
    ASSERT_FALSE(platform::DeviceTable::instance().attachWholeImage(image.string()).has_value());
    fs::resize_file(image, 5000 * kImageSectorBytes + 100);
    const CliResult result = runCli({"scan", "--no-system", "--json", "C:"});
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_EQ(entriesOf(result.out), (std::vector<ExpectedEntry>{{64, 40}, {2048, 2149}}));
    // Sector 5000 is cut in the middle: it cannot be read whole, so it counts as lost.
    EXPECT_THAT(result.err, HasSubstr("3192 sectors of C: could not be read (the first is sector 5000)"));
}

// The image shrinks to sector 3000 during the pass, while its first piece is being tested. The
// reads go on from where they are, and the device table still knows the old length, so every
// sector from 3000 on is an unreadable one: the first file is saved whole, the second holds
// zeros from sector 3000 on (its end was measured with a read of its own, also of zeros), the
// third is never found. The file that holds zeros is named with its count, the exit status
// tells of the failure, and nothing says the recovery was complete.
TEST_F(VanishingSource, ImageTruncatedDuringThePassNamesTheFilesWithZeros) {
    keepOriginals();
    const CliResult result = runCliLooking({"recover", image.string(), "-o", output.string()},
                                           atTheFirstLook([&] { fs::resize_file(image, 3000 * kImageSectorBytes); }));
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_THAT(result.err, HasSubstr("2 AVI files found"));
    EXPECT_THAT(result.err, HasSubstr("5192 sectors of " + image.string() + " could not be read (the first is sector 3000)"));
    EXPECT_EQ(filesIn(output), (std::set<std::string>{kNames[0], kNames[1]}));
    EXPECT_EQ(readWholeFile(output / kNames[0]), original(0));
    std::vector<std::uint8_t> second = original(1);
    std::fill(second.begin() + (3000 - 2048) * kSector, second.end(), 0);
    EXPECT_EQ(readWholeFile(output / kNames[1]), second);
    EXPECT_THAT(result.err, HasSubstr(std::string(kNames[1]) +
                                      " was saved with 1197 of its 2149 sectors unreadable, as zeros (the first is "
                                      "sector 3000)"));
    EXPECT_THAT(result.err, ::testing::Not(HasSubstr(std::string(kNames[0]) + " was saved with")));
    EXPECT_THAT(result.out, HasSubstr("saved 2 of 2 files into " + output.string() +
                                      " (1 with unreadable sectors saved as zeros)"));
}

// The image is removed, renamed, or replaced by another image of the same length during the
// pass, while its first piece is being tested. The chunk being read goes on from the device as
// it was opened, walks included, so its three files are found and saved as they were; nothing
// is read from the image that took its place. (A source that goes away before a later chunk
// ends the pass there: below.)
TEST_F(VanishingSource, SourceGoneOrReplacedDuringThePassKeepsTheFilesAlreadyWhole) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& image, const fs::path& dir)> change;
    };
    const Case cases[] = {
        {"removed", [](const fs::path& img, const fs::path&) { fs::remove(img); }},
        {"renamed", [](const fs::path& img, const fs::path& d) { fs::rename(img, d / "elsewhere.img"); }},
        {"replaced",
         [](const fs::path& img, const fs::path& d) {
             // Same length, same files at the same sectors, other filler and other contents.
             const fs::path other = d / "other.img";
             makeImageWith(other, 4u << 20,
                           {{64, patternBytes(20'480, 99)}, {2048, patternBytes(1'100'288, 98)},
                            {7000, patternBytes(3'072, 97)}});
             fs::rename(other, img);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::DeviceTable::instance().clear();
        TempDir here;
        const fs::path source = here.file("card.img");
        const std::vector<PlantedFile> files = makeThreeAviImage(source);
        std::vector<std::vector<std::uint8_t>> originals;
        for (int i = 0; i < 3; ++i) originals.push_back(sectorsOf(source, files[i].startSector, kSectorCounts[i]));
        const fs::path saved = here.file("saved");
        const CliResult result = runCliLooking({"recover", source.string(), "-o", saved.string()},
                                               atTheFirstLook([&] { c.change(source, here.path()); }));
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(filesIn(saved), (std::set<std::string>{kNames[0], kNames[1], kNames[2]}));
        for (int i = 0; i < 3; ++i) EXPECT_EQ(readWholeFile(saved / kNames[i]), originals[i]) << kNames[i];
        EXPECT_THAT(result.out, HasSubstr("saved 3 of 3 files"));
    }
}

// The image is removed while a file that reaches into the second chunk is being written: the
// first chunk is read to its end from the device as it was opened, the second cannot be opened.
// The small file before stays whole; the open one is removed, under any name; the exit status
// and the message say so.
TEST_F(VanishingSource, SourceGoneDuringThePassKeepsTheFilesSavedBefore) {
    const fs::path big = dir.file("big.img");
    createImage(big, 250'000 * kImageSectorBytes);
    const std::vector<std::uint8_t> small = simpleAvi(3'000);  // sectors 8 to 13
    writeBytesAt(big, 8 * kImageSectorBytes, small);
    // A file of 52 MB from sector 100 on, of which only the chunk headers are written: its movi
    // list declares its size, and the index follows where that size ends.
    const std::uint32_t moviBytes = 52'000'000;
    const std::vector<std::uint8_t> head = RiffLayout().chunk("LIST", 200).chunkDeclaring("LIST", moviBytes, 4).bytes();
    writeBytesAt(big, 100 * kImageSectorBytes, head);
    const std::uint64_t indexByte = 100 * kImageSectorBytes + 12 + 208 + 8 + moviBytes;
    writeBytesAt(big, indexByte, RiffLayout().chunk("idx1", 64).bytes());
    // Its name tells its size as the list rounds it; any partial file of the second entry will do.
    const auto secondBeingWritten = [&] {
        std::error_code ignored;
        for (const auto& item : fs::directory_iterator(output, ignored)) {
            const std::string name = item.path().filename().string();
            if (name.starts_with("10000001-") && name.ends_with(".partial")) return true;
        }
        return false;
    };
    bool removed = false;
    const CliResult result = runCliLooking({"recover", big.string(), "-o", output.string()}, [&](const std::string&) {
        if (!removed && secondBeingWritten()) removed = fs::remove(big);
    });
    ASSERT_TRUE(removed) << result.err;
    EXPECT_EQ(result.status, 3) << result.err;
    EXPECT_THAT(result.err, HasSubstr("could not be opened any more"));
    EXPECT_THAT(result.err, HasSubstr("the 1 file being written was removed, the files saved before stay"));
    EXPECT_EQ(filesIn(output), (std::set<std::string>{"10000000-(3KB).AVI"}));
    EXPECT_EQ(result.out, "saved 10000000-(3KB).AVI  3072 bytes  damaged at 0%\nsaved 1 of 2 files into " +
                              output.string() + "\n");
}

// The image goes away in the middle of the scan's first chunk, after the file at sector 64 was
// measured and before the one at sector 99,990 is: that file reaches into the next chunk, which
// its walk reads through the device the chunk holds open. The next chunk cannot be opened: the
// scan must not claim to have looked at sectors it could not read.
TEST_F(VanishingSource, SourceGoneDuringTheScanTellsWhereTheScanEnded) {
    const fs::path big = dir.file("big.img");
    createImage(big, 250'000 * kImageSectorBytes);
    writeBytesAt(big, 64 * kImageSectorBytes, simpleAvi(20'000));
    writeBytesAt(big, 99'990 * kImageSectorBytes, simpleAvi(20'000));
    writeBytesAt(big, 120'000 * kImageSectorBytes, simpleAvi(20'000));
    bool removed = false;
    const CliResult result = runCliLooking({"scan", "--json", big.string()}, [&](const std::string&) {
        if (!removed) removed = fs::remove(big);
    });
    ASSERT_TRUE(removed);
    EXPECT_EQ(result.status, 3) << result.err;
    EXPECT_EQ(entriesOf(result.out), (std::vector<ExpectedEntry>{{64, 40}, {99'990, 40}}));
    EXPECT_THAT(result.err, HasSubstr(big.string() + " could not be opened any more at sector 100000 of 250000"));
}

// ---------------------------------------------------------------------------------------------
// Output folders on real file systems: a small ext4 in an image file, mounted through a loop
// device. Only root may do that; where the machine refuses, the tests skip.

// A small ext4 in imageFile (no blocks kept for root, so the free space is the same for
// everyone), mounted read-write at mountPoint; why not, when the machine refuses.
std::optional<std::string> mountExt4(MountedImage& mount, const fs::path& imageFile, std::uint64_t lengthBytes,
                                     const fs::path& mountPoint) {
    if (::geteuid() != 0) return "mounting needs root";
    createImage(imageFile, lengthBytes);
    return mount.mount(imageFile, {"mkfs.ext4", "-q", "-F", "-m", "0"}, "ext4", mountPoint);
}

// Writes into a new file until the file system has no block left. A write can be refused whole
// while smaller ones still fit, and blocks held back for delayed allocation come free with
// fsync; so the writes get smaller and go round again until not one more byte fits.
bool fillUp(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const std::vector<std::uint8_t> block(65'536, 0xEE);
    bool full = false;
    for (int round = 0; round < 100 && !full; ++round) {
        std::size_t writtenThisRound = 0;
        for (const std::size_t size : {std::size_t{65'536}, std::size_t{4'096}, std::size_t{512}, std::size_t{1}}) {
            for (;;) {
                const ssize_t written = ::write(fd, block.data(), size);
                if (written < 0 && errno == EINTR) continue;
                if (written <= 0) break;
                writtenThisRound += static_cast<std::size_t>(written);
            }
        }
        ::fsync(fd);
        full = writtenThisRound == 0;
    }
    ::close(fd);
    return full;
}

std::uint64_t hashOf(const std::vector<std::uint8_t>& bytes) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const std::uint8_t b : bytes) hash = (hash ^ b) * 1099511628211ull;
    return hash;
}

class RealOutputFolder : public ::testing::Test {
protected:
    void SetUp() override { platform::DeviceTable::instance().clear(); }
    void TearDown() override { platform::DeviceTable::instance().clear(); }

    // Declared first, so that the mount is undone before the folder under it is removed.
    TempDir dir;
    MountedImage mount;
};

// The source: a 20 KB file, a 3.5 MB file that a 4 MiB ext4 cannot hold, and a 3 KB file.
struct FullDiskSource {
    fs::path image;
    std::vector<PlantedFile> files;
    std::vector<std::string> names;  // as the scan lists them
};

FullDiskSource makeFullDiskSource(const fs::path& image) {
    FullDiskSource source{image, {{64, simpleAvi(20'000)}, {2048, simpleAvi(3'500'000)}, {12'000, simpleAvi(3'000)}}, {}};
    makeImageWith(image, 8u << 20, source.files);
    const CliResult scan = runCli({"scan", "--json", image.string()});
    for (const auto& entry : nlohmann::json::parse(scan.out)) source.names.push_back(entry["name"]);
    return source;
}

// The output folder's file system fills up while the big file is written: it is named and
// removed, which gives its space back; the small files before and after it are saved whole.
// With no room at all from the start, every file fails the same way and none is left behind.
TEST_F(RealOutputFolder, FullExt4NamesTheFileThatDidNotFitAndKeepsTheOthers) {
    const fs::path mountPoint = dir.file("mnt");
    if (auto refused = mountExt4(mount, dir.file("small-ext4.img"), 4u << 20, mountPoint)) GTEST_SKIP() << *refused;
    const FullDiskSource source = makeFullDiskSource(dir.file("card.img"));
    ASSERT_EQ(source.names.size(), 3u);
    const std::uint64_t freeAtStart = mount.fileSystem().freeBytes();
    ASSERT_GT(freeAtStart, 20'480u + 3'072u + 65'536u) << "the small files must fit";
    ASSERT_LT(freeAtStart, source.files[1].bytes.size()) << "the big file must not fit";

    const fs::path output = mountPoint / "saved";
    const CliResult result = runCli({"recover", source.image.string(), "-o", output.string()});
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_THAT(result.err,
                HasSubstr(source.names[1] + " was not saved: No space left on device; its partial file was removed"));
    EXPECT_EQ(filesIn(output), (std::set<std::string>{source.names[0], source.names[2]}));
    EXPECT_EQ(readWholeFile(output / source.names[0]), sectorsOf(source.image, 64, 40));
    EXPECT_EQ(readWholeFile(output / source.names[2]), sectorsOf(source.image, 12'000, 6));
    EXPECT_THAT(result.out, HasSubstr("saved 2 of 3 files"));
    EXPECT_GT(mount.fileSystem().freeBytes(), freeAtStart - 20'480 - 3'072 - 65'536) << "the partial file's space came back";

    // Now fill what is left, so that not even the smallest file fits; the folder is made
    // first (a full file system refuses a new folder before the scan, which is another case).
    const fs::path second = mountPoint / "again";
    fs::create_directory(second);
    ASSERT_TRUE(fillUp(mountPoint / "filler"));
    const CliResult full = runCli({"recover", source.image.string(), "-o", second.string()});
    EXPECT_EQ(full.status, 1) << full.err;
    for (const std::string& name : source.names)
        EXPECT_THAT(full.err, HasSubstr(name + " was not saved: No space left on device"));
    EXPECT_TRUE(filesIn(second).empty());
    EXPECT_THAT(full.out, HasSubstr("saved 0 of 3 files"));
    // The files saved by the first run are untouched.
    EXPECT_EQ(readWholeFile(output / source.names[0]), sectorsOf(source.image, 64, 40));
}

struct ReadOnlyCase {
    const char* what;
    bool bindMount;        // else an ext4 mounted read-only
    bool folderExists;     // else recover is asked to create it
    const char* message;   // followed by the folder's path
};

void PrintTo(const ReadOnlyCase& c, std::ostream* out) { *out << c.what; }

class ReadOnlyOutputFolder : public RealOutputFolder, public ::testing::WithParamInterface<ReadOnlyCase> {};

// The folder is refused before the scan, with the system's reason and the folder's path; the
// file system's contents and the source stay as they were.
TEST_P(ReadOnlyOutputFolder, IsRefusedWithItsNameAndNothingChanges) {
    const ReadOnlyCase& c = GetParam();
    const fs::path mountPoint = dir.file("mnt");
    if (c.bindMount) {
        fs::create_directories(dir.file("writable") / "saved");
        writeWholeFile(dir.file("writable") / "saved" / "keep.txt", std::vector<std::uint8_t>{'k', 'e', 'e', 'p'});
        if (auto refused = mount.fileSystem().bindReadOnly(dir.file("writable"), mountPoint)) GTEST_SKIP() << *refused;
    } else {
        if (auto refused = mountExt4(mount, dir.file("small-ext4.img"), 4u << 20, mountPoint)) GTEST_SKIP() << *refused;
        fs::create_directories(mountPoint / "saved");
        writeWholeFile(mountPoint / "saved" / "keep.txt", std::vector<std::uint8_t>{'k', 'e', 'e', 'p'});
        ASSERT_TRUE(mount.fileSystem().remountReadOnly()) << std::strerror(errno);
    }
    const fs::path image = dir.file("card.img");
    makeThreeAviImage(image);
    const std::uint64_t imageHash = hashOf(readWholeFile(image));
    const fs::path output = mountPoint / (c.folderExists ? "saved" : "new-folder");

    const CliResult result = runCli({"recover", image.string(), "-o", output.string()});
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_THAT(result.err, HasSubstr(std::string(c.message) + output.string()));
    EXPECT_THAT(result.err, HasSubstr("Read-only file system"));
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(filesIn(mountPoint / "saved"), (std::set<std::string>{"keep.txt"}));
    EXPECT_EQ(readWholeFile(mountPoint / "saved" / "keep.txt"), (std::vector<std::uint8_t>{'k', 'e', 'e', 'p'}));
    EXPECT_FALSE(fs::exists(mountPoint / "new-folder"));
    EXPECT_EQ(hashOf(readWholeFile(image)), imageHash);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadOnlyOutputFolder,
    ::testing::Values(ReadOnlyCase{"ext4_existing_folder", false, true, "cannot write into the output folder "},
                      ReadOnlyCase{"ext4_missing_folder", false, false, "the output folder "},
                      ReadOnlyCase{"bind_existing_folder", true, true, "cannot write into the output folder "},
                      ReadOnlyCase{"bind_missing_folder", true, false, "the output folder "}),
    [](const auto& info) { return std::string(info.param.what); });

// The output file system turns read-only after the folder was checked, as the pass begins (as
// when the kernel remounts a failing disk read-only): every file is named as not saved, none is
// reported saved.
TEST_F(RealOutputFolder, OutputTurnedReadOnlyDuringThePassSavesNothingAndSaysSo) {
    const fs::path mountPoint = dir.file("mnt");
    if (auto refused = mountExt4(mount, dir.file("small-ext4.img"), 4u << 20, mountPoint)) GTEST_SKIP() << *refused;
    const fs::path image = dir.file("card.img");
    makeThreeAviImage(image);
    const fs::path output = mountPoint / "saved";
    bool remounted = false;
    const CliResult result = runCliLooking({"recover", image.string(), "-o", output.string()},
                                           atTheFirstLook([&] { remounted = mount.fileSystem().remountReadOnly(); }));
    ASSERT_TRUE(remounted);
    EXPECT_EQ(result.status, 1) << result.err;
    for (const char* name : kNames)
        EXPECT_THAT(result.err, HasSubstr(std::string(name) + " was not saved: Read-only file system\n"));
    EXPECT_THAT(result.err, ::testing::Not(HasSubstr("partial file"))) << "no file was made, so none was removed";
    EXPECT_TRUE(filesIn(output).empty());
    EXPECT_THAT(result.out, ::testing::Not(HasSubstr("saved 1")));
    EXPECT_THAT(result.out, HasSubstr("saved 0 of 3 files"));
}

}  // namespace
}  // namespace vantrel::testing
