// Playable copies of hand-made AVI files: what is judged, what is refused, the layout past the
// part limit, the key-frame flags, and failures on either side of the copy.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "AviBuilder.h"
#include "AviReading.h"
#include "TempDir.h"
#include "playable/PlayableCopy.h"
#include "playable/PlayableFile.h"

namespace vantrel::testing {
namespace {

namespace fs = std::filesystem;
using playable::FixKind;
using playable::PlayableCopy;

// Builds small AVI files in memory, breaks them in one chosen way and checks what PlayableCopy
// makes of them. PlayableCopy::read() judges the bytes and lists the fixes or a refusal; write()
// then goes back to the source for the data, so the same source must be handed to both calls. The
// copy lands in a MemorySink, or through writePlayableFile() in a temporary folder, where
// readAvi() and a second PlayableCopy::read() check it. The last test does the same over 400 files
// damaged at random from a fixed seed.
class MemorySource final : public playable::ByteSource {
public:
    // Holds its own bytes, so a later change to the caller's vector does not reach the source; a
    // test must edit through bytes() or make a new source.
    explicit MemorySource(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
    std::int64_t sizeBytes() const override { return static_cast<std::int64_t>(bytes_.size()); }
    std::size_t readAt(std::int64_t firstByte, std::span<std::uint8_t> into) override {
        if (firstByte >= sizeBytes() || into.empty()) return 0;
        // A read that crosses the end is short, not refused: 40 bytes asked for at byte 80 of a
        // 100-byte source give 20.
        const std::size_t count = std::min(into.size(), bytes_.size() - static_cast<std::size_t>(firstByte));
        std::memcpy(into.data(), bytes_.data() + firstByte, count);
        return count;
    }
    // Open for writing, so that a test can change the source between read() and write().
    std::vector<std::uint8_t>& bytes() { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
};

// A sink that fills up like a disk. Without a limit it takes everything.
class MemorySink final : public playable::ByteSink {
public:
    explicit MemorySink(std::size_t failAfterBytes = SIZE_MAX) : failAfterBytes_(failAfterBytes) {}
    bool write(std::span<const std::uint8_t> bytes) override {
        // A write is taken whole or not at all. With a limit of 2000 and 1990 bytes held, 10 more
        // fit, while 20 are refused and the 1990 stay as they were.
        if (bytes_.size() + bytes.size() > failAfterBytes_) {
            failed_ = true;
            return false;
        }
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
        return true;
    }
    std::string error() const override { return failed_ ? "No space left on device" : ""; }
    std::vector<std::uint8_t> bytes_;

private:
    std::size_t failAfterBytes_;
    bool failed_ = false;
};

// Keeps the order of fixes() and its repeats, so a kind that applies to two streams is listed
// twice.
std::vector<FixKind> kindsOf(const PlayableCopy& copy) {
    std::vector<FixKind> kinds;
    for (const playable::Fix& fix : copy.fixes()) kinds.push_back(fix.kind);
    return kinds;
}

std::uint32_t le32At(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    // Each byte is widened before its shift, so that a top byte of 0x80 or more does not shift
    // into the sign of an int. The bytes 10 27 00 00 (hex) give 10000. Nothing checks the range:
    // four bytes must exist at this offset.
    return std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8 | std::uint32_t{bytes[at + 2]} << 16 |
           std::uint32_t{bytes[at + 3]} << 24;
}

// Writes the copy of bytes into a file of the folder and returns its path.
fs::path copyOf(const TempDir& dir, const std::vector<std::uint8_t>& bytes, const std::string& name,
                playable::PlayableOptions options = {}) {
    MemorySource source(bytes);
    PlayableCopy copy = PlayableCopy::read(source, options);
    // EXPECT and not ASSERT, because the ASSERT macros return without a value and so cannot stand
    // in a function that returns a path.
    EXPECT_TRUE(copy.needsCopy()) << copy.refusal();
    const playable::PlayableFileResult written = playable::writePlayableFile(copy, source, dir.file(name));
    EXPECT_TRUE(written.written) << written.error;
    return written.savedPath;
}

TEST(PlayableCopy, AnUnfinalisedRecordingIsMendedAndItsCopyIsConsistent) {
    TempDir dir;
    AviSpec spec;
    spec.sizesWritten = false;
    const std::vector<std::uint8_t> bytes = buildAvi(spec);
    MemorySource source(bytes);
    const PlayableCopy copy = PlayableCopy::read(source);
    // The stream length is expected twice, once for the video and once for the sound.
    EXPECT_THAT(kindsOf(copy), ::testing::UnorderedElementsAre(FixKind::riffSize, FixKind::moviSize, FixKind::totalFrames,
                                                               FixKind::streamLength, FixKind::streamLength,
                                                               FixKind::indexMissing));
    EXPECT_EQ(copy.videoFrames(), 10);
    // Ten frames at 0.04 seconds each.
    EXPECT_DOUBLE_EQ(copy.durationSeconds(), 0.4);

    writeWholeFile(dir.file("original.avi"), bytes);
    const fs::path fixed = copyOf(dir, bytes, "fixed.avi");
    const ReadAvi avi = readAvi(fixed);
    EXPECT_TRUE(avi.sizesHold);
    EXPECT_EQ(avi.totalFrames, 10u);
    // Ten sound chunks of 1000 bytes make 10000 bytes, which is 5000 samples.
    EXPECT_EQ(avi.streamLengths, (std::vector<std::uint32_t>{10, 5000}));  // frames; samples of 2 bytes
    EXPECT_EQ(avi.index.size(), 20u);
    EXPECT_TRUE(indexPointsAtChunks(fixed, avi));
    EXPECT_TRUE(sameChunks(dir.file("original.avi"), readAvi(dir.file("original.avi")), fixed, avi, 20));
    playable::FileByteSource again(fixed);
    // A finished copy must pass its own judgement, or copying it again would go on finding things
    // to mend.
    EXPECT_FALSE(PlayableCopy::read(again).needsCopy());
}

TEST(PlayableCopy, ACompleteFileNeedsNoCopyEvenWithTheSectorsAfterIt) {
    std::vector<std::uint8_t> bytes = buildAvi({});
    // A file saved as found ends at a sector's end, with whatever followed it on the volume.
    for (int i = 0; i < 700; ++i) bytes.push_back(static_cast<std::uint8_t>(i * 13));
    MemorySource source(bytes);
    const PlayableCopy copy = PlayableCopy::read(source);
    // Checked apart from the fixes, because needsCopy() is false for a refused file too and would
    // not tell the two apart.
    EXPECT_FALSE(copy.refused()) << copy.refusal();
    // The message is evaluated only when the check fails, which is when the list has a front
    // element.
    EXPECT_TRUE(copy.fixes().empty()) << describeFix(copy.fixes().front());
}

TEST(PlayableCopy, AFileCutInsideAChunkEndsAtItsLastWholeChunk) {
    TempDir dir;
    std::vector<std::uint8_t> bytes = buildAvi({});
    writeWholeFile(dir.file("whole.avi"), bytes);
    const ReadAvi whole = readAvi(dir.file("whole.avi"));
    const ReadChunk& cut = whole.streamChunks[13];
    // The 8 bytes are the chunk's id and size. Ending one byte before the end of its data leaves
    // chunk 13 incomplete and chunks 0 to 12 whole.
    bytes.resize(static_cast<std::size_t>(cut.headerByte + 8 + cut.sizeBytes - 1));
    MemorySource source(bytes);
    const PlayableCopy copy = PlayableCopy::read(source);
    ASSERT_THAT(kindsOf(copy), ::testing::Contains(FixKind::cutInsideChunk));
    EXPECT_EQ(copy.chunkCount(), 13);
    // Frames and sound alternate, starting with a frame: of chunks 0 to 12, the seven even ones
    // are video and the six odd ones sound. Six sound chunks of 500 samples give the 3000 below.
    EXPECT_EQ(copy.videoFrames(), 7);

    const fs::path fixed = copyOf(dir, bytes, "fixed.avi");
    const ReadAvi avi = readAvi(fixed);
    EXPECT_TRUE(avi.sizesHold);
    EXPECT_EQ(avi.totalFrames, 7u);
    EXPECT_EQ(avi.streamLengths, (std::vector<std::uint32_t>{7, 3000}));
    EXPECT_TRUE(sameChunks(dir.file("whole.avi"), whole, fixed, avi, 13));
}

TEST(PlayableCopy, BytesThatAreNotChunksEndTheCopyBeforeTheChunkThatRunsUpToThem) {
    std::vector<std::uint8_t> bytes = buildAvi({});
    TempDir dir;
    writeWholeFile(dir.file("whole.avi"), bytes);
    const ReadAvi whole = readAvi(dir.file("whole.avi"));
    // Both the id and the size of chunk 6 are lost, so there is no length left to step over it by.
    std::memset(bytes.data() + whole.streamChunks[6].headerByte, 0xEE, 8);  // overwritten there
    MemorySource source(bytes);
    const PlayableCopy copy = PlayableCopy::read(source);
    EXPECT_THAT(kindsOf(copy), ::testing::IsSupersetOf({FixKind::damagedChunks, FixKind::moviSize}));
    // Chunk 5 is left out too, although its own bytes are untouched, since it is the one that runs
    // up to the damage. Chunks 0 to 4 remain, with frames at 0, 2 and 4.
    EXPECT_EQ(copy.chunkCount(), 5);
    EXPECT_EQ(copy.videoFrames(), 3);
}

// One way to break a good file. The damage edits the bytes in place and may shorten them; the
// reason need only be part of the refusal's text. The name becomes part of the test's name, so it
// is letters and digits only.
struct Refusal {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> damage;
    const char* reason;
};

class DamagedHeaders : public ::testing::TestWithParam<Refusal> {};

// Finds the first match at or after from, zeros in the data included. Gives npos when the text is
// absent, so a caller that uses the result unchecked relies on buildAvi() having written it.
std::size_t find(const std::vector<std::uint8_t>& bytes, const char* text, std::size_t from = 0) {
    const std::string all(bytes.begin(), bytes.end());
    return all.find(text, from);
}

TEST_P(DamagedHeaders, AreReportedAndGetNoCopy) {
    std::vector<std::uint8_t> bytes = buildAvi({});
    GetParam().damage(bytes);
    MemorySource source(bytes);
    playable::PlayableOptions options;
    // Set for every case, although the undamaged file has 20 chunks. The other cases must
    // therefore be refused for their own reason before the count is, or the text would not match.
    options.mostChunks = 19;
    PlayableCopy copy = PlayableCopy::read(source, options);
    EXPECT_TRUE(copy.refused());
    EXPECT_FALSE(copy.needsCopy());
    EXPECT_THAT(copy.refusal(), ::testing::HasSubstr(GetParam().reason));
    MemorySink sink;
    // Writing a refused copy is allowed: it returns the refusal again and leaves the sink
    // untouched.
    EXPECT_EQ(copy.write(source, sink), copy.refusal());
    EXPECT_TRUE(sink.bytes_.empty());
}

// The offsets follow the chunk layout: 4 bytes of id, 4 of size, then data, so +4 hits the low
// byte of a size. "strh" stands 8 bytes before its "auds", and stepping back 40 starts the search
// after the video stream's own "strh". Changing "01wb" to "51wb" makes the two digits name stream
// 51, which has no header.
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedHeaders,
    ::testing::Values(
        Refusal{"NotRiff", [](auto& b) { b[0] = 'X'; }, "not an AVI file"},
        Refusal{"StreamHeaderMissing", [](auto& b) { std::memcpy(&b[find(b, "strh", find(b, "auds") - 40)], "xxxx", 4); },
                "stream 1 has no stream header"},
        Refusal{"HeaderListPastTheEnd", [](auto& b) { b.resize(find(b, "strf") + 10); }, "header list is damaged"},
        Refusal{"ChunkCrossingTheHeaderList", [](auto& b) { b[find(b, "strf") + 4] = 0xF0; }, "damaged"},
        Refusal{"MainHeaderTooShort", [](auto& b) { b[find(b, "avih") + 4] = 8; }, "damaged"},
        Refusal{"ChunkOfAStreamWithoutHeader", [](auto& b) { b[find(b, "01wb")] = '5'; }, "stream 51"},
        Refusal{"NoStreamChunk", [](auto& b) { std::memcpy(&b[find(b, "movi")], "mova", 4); }, "no stream chunk"},
        // Ten frames and their sound are twenty chunks: past the limit of the test below.
        Refusal{"MoreChunksThanIndexed", [](auto&) {}, "more than 19 stream chunks"}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

// The part limit made small, so that a few kilobytes take the layout of a file of gigabytes.
TEST(PlayableCopy, PastThePartLimitTheCopyHasOpenDmlPartsWithTheirIndexes) {
    TempDir dir;
    AviSpec spec;
    spec.sizesWritten = false;
    spec.frames = 40;
    spec.videoCodec = "XVID";
    // Frames 0, 8, 16, 24 and 32 are I-VOPs, the rest are not. Each frame has its own size, so an
    // index entry matched to the wrong frame shows.
    spec.frameBytes = [](int i) { return mpeg4Frame(i % 8 == 0 ? 0 : 1, 400 + static_cast<std::size_t>(i)); };
    const std::vector<std::uint8_t> bytes = buildAvi(spec);
    playable::PlayableOptions options;
    // The frames alone hold 40 * 400 + 780 = 16780 bytes, already more than one part of 16384; the
    // sound brings the copy to at least three parts.
    options.partBytesLimit = 16 * 1024;
    const fs::path fixed = copyOf(dir, bytes, "fixed.avi", options);
    const std::vector<std::uint8_t> out = readWholeFile(fixed);
    const ReadAvi avi = readAvi(fixed);
    // Must stop the test here, since the next lines read the first two parts.
    ASSERT_GE(avi.partForms.size(), 3u);
    EXPECT_EQ(avi.partForms[0], "AVI ");
    EXPECT_EQ(avi.partForms[1], "AVIX");
    EXPECT_TRUE(avi.sizesHold);
    EXPECT_EQ(avi.streamChunks.size(), 80u);
    EXPECT_EQ(avi.streamLengths[0], 40u);
    EXPECT_TRUE(indexPointsAtChunks(fixed, avi));

    // Each super index entry points at a standard index whose entries point at the stream's
    // chunks' data, key frames without the top bit.
    std::size_t indexedFrames = 0;
    std::size_t indexedKeyFrames = 0;
    // Visits the super index of each stream. The search resumes 4 bytes on, so that it does not
    // find the same one again.
    for (std::size_t superAt = find(out, "indx"); superAt != std::string::npos; superAt = find(out, "indx", superAt + 4)) {
        const std::uint32_t entries = le32At(out, superAt + 8 + 4);
        // Each stream has one standard index in every part, so the entries number the same as the
        // parts.
        ASSERT_EQ(entries, avi.partForms.size());
        for (std::uint32_t e = 0; e < entries; ++e) {
            // Past the 8-byte chunk header and 24 bytes of index header come entries of 16 bytes:
            // entry 1 starts at superAt + 48. An entry opens with a 64-bit offset, of which the
            // low half is enough in a file this small.
            const std::size_t entryAt = superAt + 8 + 24 + 16 * e;
            const std::size_t ixAt = le32At(out, entryAt);
            ASSERT_LT(ixAt + 32, out.size());
            ASSERT_EQ(std::string(out.begin() + ixAt, out.begin() + ixAt + 2), "ix");
            const std::uint32_t count = le32At(out, ixAt + 8 + 4);
            const std::string id(out.begin() + ixAt + 8 + 8, out.begin() + ixAt + 8 + 12);
            const std::size_t base = le32At(out, ixAt + 8 + 12);
            for (std::uint32_t k = 0; k < count; ++k) {
                // Offsets count from the index's base and lead to a chunk's data, not its header.
                // That is why the id is looked for 8 bytes before and the size 4 bytes before.
                const std::size_t dataAt = base + le32At(out, ixAt + 8 + 24 + 8 * k);
                const std::uint32_t size = le32At(out, ixAt + 8 + 24 + 8 * k + 4);
                ASSERT_EQ(std::string(out.begin() + dataAt - 8, out.begin() + dataAt - 4), id);
                // The top bit of the size is a flag and must be masked off: a 401-byte frame that
                // is not a key frame is stored as 0x80000191.
                ASSERT_EQ(le32At(out, dataAt - 4), size & 0x7FFFFFFFu);
                if (id == "00dc") {
                    ++indexedFrames;
                    if ((size & 0x80000000u) == 0) ++indexedKeyFrames;
                }
            }
        }
    }
    EXPECT_EQ(indexedFrames, 40u);
    EXPECT_EQ(indexedKeyFrames, 5u) << "the I-VOPs, every eighth frame";
    playable::FileByteSource again(fixed);
    const PlayableCopy judged = PlayableCopy::read(again, options);
    EXPECT_FALSE(judged.needsCopy()) << (judged.fixes().empty() ? judged.refusal() : describeFix(judged.fixes().front()));

    // A standard index whose entry names another size, or points elsewhere, does not match.
    for (const std::size_t field : {std::size_t{4}, std::size_t{0}}) {
        // A fresh copy each time round, so that only one field is wrong at once.
        std::vector<std::uint8_t> wrong = out;
        // The search starts at the first "AVIX" so that it skips the first part's index and shows
        // that later parts are checked too.
        const std::size_t ixAt = find(wrong, "ix00", find(wrong, "AVIX"));
        ASSERT_NE(ixAt, std::string::npos);
        wrong[ixAt + 8 + 24 + 8 + field] ^= 2;  // the second entry of a later part
        MemorySource source(wrong);
        EXPECT_THAT(kindsOf(PlayableCopy::read(source, options)), ::testing::ElementsAre(FixKind::openDmlIndex)) << field;
    }
}

// A codec, its frames and what the old index claims of them. Only as many frames as expectedKey
// has entries are compared.
struct KeyFrameCase {
    const char* name;
    const char* codec;
    std::function<std::vector<std::uint8_t>(int)> frame;
    std::function<bool(int)> indexSaysKey;
    std::vector<bool> expectedKey;  // of the first frames
};

class KeyFrameFlags : public ::testing::TestWithParam<KeyFrameCase> {};

TEST_P(KeyFrameFlags, ComeFromTheFramesOrElseTheOldIndex) {
    const KeyFrameCase& c = GetParam();
    TempDir dir;
    AviSpec spec;
    spec.videoCodec = c.codec;
    // Without sound, entry i of the index is frame i.
    spec.sound = false;
    spec.frameBytes = c.frame;
    spec.indexSaysKey = c.indexSaysKey;
    std::vector<std::uint8_t> bytes = buildAvi(spec);
    // The total frame count lies 16 bytes into the main header's data, after the 8 bytes of id and
    // size.
    bytes[find(bytes, "avih") + 8 + 16] = 99;  // a wrong total, so that a copy is made
    const ReadAvi avi = readAvi(copyOf(dir, bytes, "fixed.avi"));
    std::vector<bool> key;
    // 0x10 is the key-frame flag of an old-style index entry. at() throws if the copy has fewer
    // entries than expected.
    for (std::size_t i = 0; i < c.expectedKey.size(); ++i) key.push_back((avi.index.at(i).flags & 0x10) != 0);
    EXPECT_EQ(key, c.expectedKey);
}

// Frames with no codec structure at all, so nothing in their bytes can tell a key frame.
std::vector<std::uint8_t> pattern(int i) { return std::vector<std::uint8_t>(200, static_cast<std::uint8_t>(i + 1)); }

// Except for the codec not known, the old index is made to disagree with the right answer. A copy
// that merely kept the old flags would give true, false, false, false for Mjpeg, and true
// throughout for Mpeg4 and EmptyFrame.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeyFrameFlags,
    ::testing::Values(
        // Intra-only: every frame, whatever an old index said.
        KeyFrameCase{"Mjpeg", "MJPG", pattern, [](int i) { return i == 0; }, {true, true, true, true}},
        // MPEG-4 Part 2: the VOP's coding type, not the old index.
        KeyFrameCase{"Mpeg4", "DIVX", [](int i) { return mpeg4Frame(i == 2 ? 0 : (i == 0 ? 0 : 1), 200); },
                     [](int) { return true; }, {true, false, true, false}},
        // A codec not known: as the old index said.
        KeyFrameCase{"NotKnown", "ABCD", pattern, [](int i) { return i % 3 == 0; }, {true, false, false, true}},
        // Empty frames (a repeated picture) are never key frames.
        KeyFrameCase{"EmptyFrame", "ABCD", [](int i) { return i == 1 ? std::vector<std::uint8_t>{} : pattern(i); },
                     [](int) { return true; }, {true, false, true, true}}),
    [](const ::testing::TestParamInfo<KeyFrameCase>& info) { return std::string(info.param.name); });

TEST(PlayableCopy, RecordListsAreWalkedAsTheirChunks) {
    TempDir dir;
    AviSpec spec;
    spec.recordLists = true;
    std::vector<std::uint8_t> bytes = buildAvi(spec);
    writeWholeFile(dir.file("original.avi"), bytes);
    MemorySource source(bytes);
    EXPECT_TRUE(PlayableCopy::read(source).fixes().empty());
    // An index entry is id, flags, offset and size, 4 bytes each, so byte 12 is the low byte of
    // the first entry's size.
    bytes[find(bytes, "idx1") + 8 + 12] ^= 1;  // one index entry's size wrong
    // The first source has its own bytes from before the change, so a new one is needed.
    MemorySource changed(bytes);
    const PlayableCopy copy = PlayableCopy::read(changed);
    EXPECT_THAT(kindsOf(copy), ::testing::ElementsAre(FixKind::indexMismatch));
    const fs::path fixed = copyOf(dir, bytes, "fixed.avi");
    EXPECT_TRUE(indexPointsAtChunks(fixed, readAvi(fixed)));
    EXPECT_EQ(readAvi(fixed).streamChunks.size(), 20u);
}

TEST(PlayableCopy, ASourceThatChangedOrASinkThatFailedIsReported) {
    AviSpec spec;
    spec.sizesWritten = false;
    MemorySource source(buildAvi(spec));
    PlayableCopy copy = PlayableCopy::read(source);
    ASSERT_TRUE(copy.needsCopy());

    // Each write gets its own sink, since one that fails partway can leave bytes behind.
    MemorySink full(2000);
    EXPECT_EQ(copy.write(source, full), "No space left on device");

    MemorySink stopped;
    // A progress callback that returns false ends the copy, and the result says so.
    EXPECT_EQ(copy.write(source, stopped, [](std::int64_t, std::int64_t) { return false; }), "stopped");

    // Changes the size in chunk 3's header after the file was judged. The structure the copy holds
    // no longer fits the source, and write() must notice instead of copying by the old sizes.
    source.bytes()[static_cast<std::size_t>(copy.structure().chunks[3].headerByte) + 4] ^= 2;
    MemorySink sink;
    EXPECT_THAT(copy.write(source, sink), ::testing::HasSubstr("changed while it was copied"));

    // Into a file: nothing is left under the name, nor a partial file beside it.
    TempDir dir;
    // The change to chunk 3 is still there, and now everything from chunk 10 on is gone as well.
    source.bytes().resize(static_cast<std::size_t>(copy.structure().chunks[10].headerByte));
    const playable::PlayableFileResult result = playable::writePlayableFile(copy, source, dir.file("fixed.avi"));
    EXPECT_FALSE(result.written);
    // The folder is new and nothing else writes to it, so whatever is found in it came from the
    // failed copy.
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

}  // namespace
}  // namespace vantrel::testing

namespace vantrel::testing {
namespace {

// Files damaged at random, many times over: each is refused, or its copy is complete and
// consistent itself and holds the chunks it names, byte for byte, in the source's order.
TEST(PlayableCopy, EveryCopyOfAFileDamagedAtRandomIsConsistent) {
    AviSpec spec;
    spec.frames = 12;
    spec.videoCodec = "XVID";
    spec.frameBytes = [](int i) { return mpeg4Frame(i % 4 == 0 ? 0 : 1, 120 + static_cast<std::size_t>(i) * 5); };
    const std::vector<std::uint8_t> original = buildAvi(spec);
    // A fixed seed gives the same damage on each run, so a failing round can be repeated by its
    // number.
    std::uint32_t state = 12345;
    const auto next = [&state] {
        state = state * 1103515245u + 12345u;
        // The low bits of such a generator repeat after a few steps, so the lowest eight are
        // dropped; 24 bits remain.
        return state >> 8;
    };
    int copies = 0;
    for (int round = 0; round < 400; ++round) {
        std::vector<std::uint8_t> bytes = original;
        // A hundred rounds of each kind of damage.
        const int kind = round % 4;
        if (kind == 0) {
            // The limit is drawn anew at each check. The first byte is always changed, a second
            // follows three times in four, and a fifth never does, as n = 4 is past the largest
            // limit.
            for (int n = 0; n < 1 + static_cast<int>(next() % 4); ++n) bytes[next() % bytes.size()] = static_cast<std::uint8_t>(next());
        } else if (kind == 1) {
            // Shorter than the original each time, and possibly empty.
            bytes.resize(next() % bytes.size());
        } else if (kind == 2) {
            const std::size_t at = next() % bytes.size();
            // Here too the end is drawn again at every step, so runs are from 1 to 600 bytes long
            // and mostly far from the longest.
            for (std::size_t b = at; b < std::min(bytes.size(), at + 1 + next() % 600); ++b) bytes[b] = static_cast<std::uint8_t>(next());
        } else {
            // A size field anywhere set to a value that is often almost right.
            const std::size_t at = next() % (bytes.size() - 4);
            // Half the time the largest size there is, otherwise one from 0 to 69999.
            const std::uint32_t value = kind == 3 && next() % 2 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(next() % 70000);
            std::memcpy(bytes.data() + at, &value, 4);
        }
        SCOPED_TRACE("round " + std::to_string(round));
        MemorySource source(bytes);
        // A limit this low makes even this small file take several parts, so damaged files go
        // through the OpenDML layout too. The second reading must use the same limit.
        PlayableCopy copy = PlayableCopy::read(source, {.partBytesLimit = 2048});
        if (copy.refused()) {
            EXPECT_FALSE(copy.refusal().empty());
            continue;
        }
        if (!copy.needsCopy()) continue;
        MemorySink sink;
        ASSERT_EQ(copy.write(source, sink), "");
        // The size announced by copyBytes() must be exactly what was written.
        ASSERT_EQ(static_cast<std::int64_t>(sink.bytes_.size()), copy.copyBytes());
        MemorySource written(sink.bytes_);
        const PlayableCopy again = PlayableCopy::read(written, {.partBytesLimit = 2048});
        ASSERT_FALSE(again.refused()) << again.refusal();
        ASSERT_TRUE(again.fixes().empty()) << describeFix(again.fixes().front());
        ASSERT_EQ(again.structure().chunks.size(), copy.structure().chunks.size());
        for (std::size_t i = 0; i < copy.structure().chunks.size(); ++i) {
            const playable::StreamChunk& from = copy.structure().chunks[i];
            const playable::StreamChunk& to = again.structure().chunks[i];
            ASSERT_EQ(from.id(), to.id());
            ASSERT_EQ(from.sizeBytes, to.sizeBytes);
            // Compares the 8-byte header along with the data. The chunk may lie elsewhere in the
            // copy, so each side uses its own offset.
            ASSERT_TRUE(std::equal(bytes.begin() + from.headerByte, bytes.begin() + from.headerByte + 8 + from.sizeBytes,
                                   sink.bytes_.begin() + to.headerByte));
        }
        ++copies;
    }
    // Without this the test would also pass if every damaged file were refused and no copy ever
    // checked.
    EXPECT_GT(copies, 100) << "most damage leaves a file that can be mended";
}

}  // namespace
}  // namespace vantrel::testing
