// E01 evidence sets as sources: the media read out of the whole segment set give the same
// scan and the same files as the raw image they were acquired from; a segment missing or a
// chunk that fails its checksum is reported, its sectors unreadable.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>

#include <nlohmann/json.hpp>

#include "AppFixtures.h"
#include "CliHarness.h"
#include "EncodedClip.h"
#include "EvidenceSet.h"
#include "RecordingImage.h"
#include "TempDir.h"
#include "platform/DeviceTable.h"

namespace vantrel::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

constexpr std::uint64_t kImageBytes = 6u << 20;  // 12,288 sectors: six or seven segments
const std::vector<RecordingPlan> kPlans = {{100, 2}, {3000, 3}, {7000, 4}};

#ifdef VANTREL_HAVE_LIBEWF
class EvidenceFileCommand : public ::testing::Test {
protected:
    void SetUp() override {
        platform::DeviceTable::instance().clear();
        if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
        if (!haveEwfacquire()) GTEST_SKIP() << "ewfacquire is not installed";
        image = dir.file("card.img");
        planted = makeRecordingImage(image, kImageBytes, kPlans, dir.path());
        if (auto failed = acquireEvidence(image, dir.file("evidence"), "case", evidence)) FAIL() << *failed;
        ASSERT_GE(evidence.segments.size(), 3u) << "the set is split into several segments";
    }
    void TearDown() override { platform::DeviceTable::instance().clear(); }

    CliResult scanJson(const fs::path& source) {
        platform::DeviceTable::instance().clear();
        return runCli({"scan", "--json", source.string()});
    }

    // A copy of the set in a folder of its own, to be damaged.
    EvidenceSet copyOfSet(const std::string& folderName) {
        const fs::path folder = dir.file(folderName);
        fs::create_directory(folder);
        EvidenceSet copy;
        for (const fs::path& segment : evidence.segments) {
            copy.segments.push_back(folder / segment.filename());
            fs::copy_file(segment, copy.segments.back());
        }
        copy.firstSegment = copy.segments.front();
        return copy;
    }

    TempDir dir;
    fs::path image;
    std::vector<PlantedRecording> planted;
    EvidenceSet evidence;
};

TEST_F(EvidenceFileCommand, ScansAsTheRawImageItWasAcquiredFrom) {
    const CliResult raw = scanJson(image);
    ASSERT_EQ(raw.status, 0) << raw.err;
    ASSERT_EQ(nlohmann::json::parse(raw.out).size(), 3u) << raw.out;
    const CliResult e01 = scanJson(evidence.firstSegment);
    EXPECT_EQ(e01.status, 0) << e01.err;
    EXPECT_EQ(e01.out, raw.out);
    // The set is found from any of its files.
    EXPECT_EQ(scanJson(evidence.segments[1]).out, raw.out);
}

TEST_F(EvidenceFileCommand, RecoverWritesTheSameFilesByteForByte) {
    const fs::path fromRaw = dir.file("from-raw");
    const fs::path fromE01 = dir.file("from-e01");
    ASSERT_EQ(runCli({"recover", image.string(), "-o", fromRaw.string()}).status, 0);
    platform::DeviceTable::instance().clear();
    const CliResult recover = runCli({"recover", evidence.firstSegment.string(), "-o", fromE01.string()});
    ASSERT_EQ(recover.status, 0) << recover.err;
    const auto names = filesIn(fromRaw);
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(filesIn(fromE01), names);
    std::size_t i = 0;
    for (const std::string& name : names) {
        const std::vector<std::uint8_t> bytes = readWholeFile(fromE01 / name);
        EXPECT_EQ(bytes, readWholeFile(fromRaw / name)) << name;
        const std::vector<std::uint8_t>& original = planted[i++].bytes;
        ASSERT_GE(bytes.size(), original.size());
        EXPECT_TRUE(std::equal(original.begin(), original.end(), bytes.begin())) << name;
    }
}

TEST_F(EvidenceFileCommand, DrivesShowsTheMediaSizeAndTheCaseFacts) {
    const CliResult json = runCli({"drives", "--json", "--no-system", evidence.firstSegment.string()});
    ASSERT_EQ(json.status, 0) << json.err;
    const auto letters = nlohmann::json::parse(json.out);
    ASSERT_EQ(letters.size(), 1u);
    EXPECT_EQ(letters[0]["format"], "E01");
    EXPECT_EQ(letters[0]["length_bytes"], kImageBytes);
    EXPECT_EQ(letters[0]["total_sectors"], kImageBytes / 512);
    EXPECT_EQ(letters[0]["case_number"], kEvidenceCaseNumber);
    EXPECT_EQ(letters[0]["evidence_number"], kEvidenceNumber);
    platform::DeviceTable::instance().clear();
    const CliResult table = runCli({"drives", "--no-system", evidence.firstSegment.string()});
    EXPECT_THAT(table.out, HasSubstr("C: case.E01: E01 evidence file, media of 6291456 bytes, case number 2027-001, "
                                     "evidence number EV-7"));
}

// The third segment gone: the set ends at the second, and everything after it is missing.
TEST_F(EvidenceFileCommand, ASegmentRemovedIsReportedAndItsSectorsCountAsUnreadable) {
    const EvidenceSet damaged = copyOfSet("without-third");
    fs::remove(damaged.segments[2]);
    const CliResult drives = runCli({"drives", "--no-system", damaged.firstSegment.string()});
    EXPECT_THAT(drives.out, HasSubstr("evidence number EV-7; the segment set is incomplete: case.E03 is missing"));
    const CliResult result = scanJson(damaged.firstSegment);
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_THAT(result.err, HasSubstr("case.E01: the segment set is incomplete: case.E03 is missing"));
    EXPECT_THAT(result.err, HasSubstr("cannot be read: their chunks lie in a missing segment"));
    const std::smatch counted = [&] {
        std::smatch match;
        std::regex_search(result.err, match, std::regex("([0-9]+) sectors of [^ ]+ could not be read \\(the first is sector ([0-9]+)\\)"));
        return match;
    }();
    ASSERT_EQ(counted.size(), 3u) << result.err;
    const std::int64_t firstLost = std::stoll(counted[2]);
    EXPECT_EQ(std::stoll(counted[1]), 12288 - firstLost) << "every sector from there on is lost";
    // What lies before the missing segment is listed as in the raw image; nothing is listed
    // from the zeros after it.
    const auto raw = nlohmann::json::parse(scanJson(image).out);
    const auto entries = nlohmann::json::parse(result.out);
    std::size_t before = 0;
    while (before < raw.size() && raw[before]["start_sector"].get<std::int64_t>() +
                                          raw[before]["sector_count"].get<std::int64_t>() <= firstLost)
        ++before;
    ASSERT_GE(before, 1u);
    ASSERT_GE(entries.size(), before);
    for (std::size_t i = 0; i < before; ++i) EXPECT_EQ(entries[i], raw[i]);
    for (std::size_t i = before; i < entries.size(); ++i) EXPECT_EQ(entries[i]["state"], "damaged") << entries[i];

    // The last segment gone: nothing names the missing one, the set still tells it ends early.
    const EvidenceSet cut = copyOfSet("without-last");
    fs::remove(cut.segments.back());
    const CliResult shortSet = scanJson(cut.firstSegment);
    EXPECT_EQ(shortSet.status, 1) << shortSet.err;
    EXPECT_THAT(shortSet.err, HasSubstr("the segment set is incomplete: it ends without its last segment"));
}

// Bytes in the middle of the second segment's chunks overwritten: the chunk that holds them
// fails its checksum; its sectors are unreadable, and a file holding them is damaged there.
TEST_F(EvidenceFileCommand, AChunkThatFailsItsChecksumIsReportedAndItsSectorsCountAsUnreadable) {
    const EvidenceSet damaged = copyOfSet("corrupted");
    {
        std::fstream segment(damaged.segments[1], std::ios::in | std::ios::out | std::ios::binary);
        segment.seekp(500'000);
        const std::string garbage(64, '\x55');
        segment.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
    }
    const CliResult result = scanJson(damaged.firstSegment);
    EXPECT_EQ(result.status, 1) << result.err;
    std::smatch match;
    ASSERT_TRUE(std::regex_search(result.err, match,
                                  std::regex("case\\.E01: sectors ([0-9]+) to ([0-9]+) \\(([0-9]+) sectors\\) cannot be "
                                             "read: their chunks fail the checksums stored with them")))
        << result.err;
    const std::int64_t firstBad = std::stoll(match[1]);
    const std::int64_t badCount = std::stoll(match[3]);
    EXPECT_EQ(badCount % 64, 0) << "whole chunks of 64 sectors";
    EXPECT_THAT(result.err, HasSubstr(std::to_string(badCount) + " sectors of " + damaged.firstSegment.string() +
                                      " could not be read (the first is sector " + std::to_string(firstBad) + ")"));
    const auto raw = nlohmann::json::parse(scanJson(image).out);
    std::map<std::int64_t, nlohmann::json> listedAt;
    for (const auto& entry : nlohmann::json::parse(result.out)) listedAt[entry["start_sector"]] = entry;
    ASSERT_EQ(raw.size(), 3u);
    for (const auto& expected : raw) {
        const std::int64_t start = expected["start_sector"];
        const std::int64_t end = start + expected["sector_count"].get<std::int64_t>();
        const auto listed = listedAt.find(start);
        if (firstBad < end && start < firstBad + badCount) {
            // Damaged where the chunk lies, or not found at all when the chunk held its headers;
            // the scan's report tells of the sectors either way.
            if (listed == listedAt.end()) continue;
            EXPECT_EQ(listed->second["state"], "damaged") << listed->second;
            EXPECT_EQ(listed->second["unreadable_sectors"], std::min(end, firstBad + badCount) - std::max(start, firstBad));
        } else {
            ASSERT_NE(listed, listedAt.end()) << expected;
            EXPECT_EQ(listed->second, expected);
        }
    }
}
#endif  // VANTREL_HAVE_LIBEWF

// A file that begins as an evidence file but is none: the source cannot be read (exit 3), and
// nothing is scanned as if its bytes were a disk's.
TEST(EvidenceFileRefused, AFileWithTheSignatureButNoSetIsNotReadAsADisk) {
    platform::DeviceTable::instance().clear();
    TempDir dir;
    const fs::path fake = dir.file("fake.E01");
    std::vector<std::uint8_t> bytes(64 * 1024, 0x41);
    const std::uint8_t signature[] = {'E', 'V', 'F', 0x09, 0x0D, 0x0A, 0xFF, 0x00};
    std::copy(std::begin(signature), std::end(signature), bytes.begin());
    writeWholeFile(fake, bytes);
    const CliResult result = runCli({"scan", fake.string()});
    EXPECT_EQ(result.status, 3) << result.err;
    EXPECT_THAT(result.err, HasSubstr("cannot attach \"" + fake.string() + "\""));
    EXPECT_EQ(result.out, "");

    platform::DeviceTable::instance().clear();
}

}  // namespace
}  // namespace vantrel::testing
