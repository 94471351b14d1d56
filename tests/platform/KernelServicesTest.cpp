/*
 * Drives the Windows-style device calls against image files attached to the process-wide device
 * table. Typically a test builds an image whose bytes are computed from their own offset, attaches
 * it, opens a letter or drive path and compares what it read with the pattern for the expected
 * image offset, so a read from the wrong place shows up as wrong bytes. The order matters: the
 * image must exist before it is attached, and faults must be marked before the open, because a
 * handle keeps the state it was opened with. The table is one shared instance, so the fixture
 * clears it before and after a test.
 */
#include "platform/KernelServices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "DiskImage.h"
#include "TempDir.h"
#include "platform/DeviceTable.h"

namespace vantrel::kernel {
namespace {

using platform::DeviceTable;
using testing::MbrEntry;

// The operand is made 64 bits wide before the shift; shifting a 32-bit one by 32 would be
// undefined.
constexpr std::uint64_t kTwoTo32 = std::uint64_t{1} << 32;

// Returns the result unchecked, for tests that expect a failure or close the handle themselves;
// the fixture does not track handles opened this way.
Handle open(const std::string& path) {
    return CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, 0);
}

// Splits the offset into the two 32-bit halves SetFilePointer takes: 2^32 + 512 becomes high 1 and
// low 512. The low half may look negative, as 2^32 - 512 gives 0xFFFFFE00, or -512 as a signed
// value; with a high half present it has to count as unsigned bits.
bool seek(Handle h, std::uint64_t byteOffset) {
    std::int32_t high = static_cast<std::int32_t>(static_cast<std::uint32_t>(byteOffset >> 32));
    const std::uint32_t low = SetFilePointer(h, static_cast<std::int32_t>(static_cast<std::uint32_t>(byteOffset)), &high,
                                             FILE_BEGIN);
    // Compares both halves instead of testing for 0xFFFFFFFF, since that value is also the proper
    // low half of some offsets.
    return low == static_cast<std::uint32_t>(byteOffset) &&
           static_cast<std::uint32_t>(high) == static_cast<std::uint32_t>(byteOffset >> 32);
}

struct ReadResult {
    bool ok = false;
    std::uint32_t bytesRead = 0;
    std::vector<std::uint8_t> bytes;  // the delivered bytes only
};

// Reads from wherever the handle's position stands. The buffer and the count start with marker
// values, so a call that leaves the count unset cannot pass for one that delivered zero bytes.
ReadResult readNext(Handle h, std::uint32_t length) {
    std::vector<std::uint8_t> buffer(length, 0xEE);
    ReadResult r;
    r.bytesRead = 0xDEAD;
    r.ok = ReadFile(h, buffer.data(), length, &r.bytesRead, nullptr);
    // The cap keeps an unset count, 0xDEAD or 57005, from growing the buffer: for a 512-byte
    // request the size stays 512.
    buffer.resize(std::min<std::uint32_t>(r.bytesRead, length));
    r.bytes = std::move(buffer);
    return r;
}

// A failed seek is recorded but does not stop the helper, so the read still runs from the old
// position.
ReadResult readAt(Handle h, std::uint64_t byteOffset, std::uint32_t length) {
    EXPECT_TRUE(seek(h, byteOffset));
    return readNext(h, length);
}

std::string letterPath(char letter) { return std::string("\\\\.\\") + letter + ":"; }
std::string drivePath(int index) { return "\\\\.\\PhysicalDrive" + std::to_string(index); }

// Collects the handles from openChecked and closes them in TearDown, which runs before the
// members, dir among them, are destroyed.
class KernelServicesTest : public ::testing::Test {
protected:
    void SetUp() override { table.clear(); }
    void TearDown() override {
        // The list may hold INVALID_HANDLE_VALUE after a failed open; CloseHandle answers that
        // with false, which is ignored here.
        for (Handle h : opened) CloseHandle(h);
        table.clear();
    }

    // The check is not fatal, so the test goes on with whatever handle came back and its later
    // checks fail too.
    Handle openChecked(const std::string& path) {
        const Handle h = open(path);
        EXPECT_NE(h, INVALID_HANDLE_VALUE) << path;
        opened.push_back(h);
        return h;
    }

    // A plain image holding the position pattern everywhere.
    std::filesystem::path patternedImage(const std::string& name, std::uint64_t lengthBytes) {
        const auto image = dir.file(name);
        testing::createImage(image, lengthBytes);
        // The whole pattern is built in memory, which suits images of a few MiB; the tests with
        // large images write it only around the places they read.
        testing::writeBytesAt(image, 0, testing::offsetPattern(0, static_cast<std::size_t>(lengthBytes)));
        return image;
    }

    // Partitions: 1 at sector 2048 (2048 sectors), 2 at 4096 (4000 sectors); the pattern
    // everywhere after the MBR.
    std::filesystem::path partitionedImage(const std::string& name) {
        // The pattern has to go in first, because it would otherwise overwrite the MBR in sector
        // 0. The image has 8192 sectors and partition 2 ends at 4096 + 4000 = 8096, so neither
        // partition is clipped.
        const auto image = patternedImage(name, 8192 * 512);
        testing::writeMbr(image, 0, {MbrEntry{0x00, 0x07, 2048, 2048}, MbrEntry{0x00, 0x83, 4096, 4000}, MbrEntry{},
                                     MbrEntry{}});
        return image;
    }

    // A fatal failure here leaves only this helper, not the calling test.
    void attach(const std::filesystem::path& image) { ASSERT_EQ(table.attachImage(image.string()), std::nullopt); }

    DeviceTable& table = DeviceTable::instance();
    testing::TempDir dir;
    std::vector<Handle> opened;
};

TEST_F(KernelServicesTest, PathsThatNameNoDeviceGiveInvalidHandles) {
    // With a device attached, the failures below come from the paths and arguments and not from an
    // empty table.
    attach(patternedImage("one.img", 1 << 20));
    // Letters and drive numbers the table lacks are the system's own on Windows; those cases
    // are in KernelServicesPosixTest.cpp.
    for (const std::string& path : {std::string("\\\\.\\PhysicalDrive-1"), std::string("C:"), std::string("/dev/null"),
                                    std::string("")})
        EXPECT_EQ(open(path), INVALID_HANDLE_VALUE) << path;
    EXPECT_EQ(CreateFileA(nullptr, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, 0), INVALID_HANDLE_VALUE);
    // The same letter with OPEN_EXISTING would open; the creation disposition alone makes this
    // call fail.
    EXPECT_EQ(CreateFileA(letterPath('C').c_str(), GENERIC_READ, 0, nullptr, 2 /* CREATE_ALWAYS */, 0, 0),
              INVALID_HANDLE_VALUE);
}

// The table still lists the drive and its volume after the file is removed, so a successful attach
// does not guarantee that a later open works.
TEST_F(KernelServicesTest, VanishedBackingFileGivesInvalidHandle) {
    const auto image = patternedImage("gone.img", 1 << 20);
    attach(image);
    std::filesystem::remove(image);
    EXPECT_EQ(open(letterPath('C')), INVALID_HANDLE_VALUE);
    EXPECT_EQ(open(drivePath(0)), INVALID_HANDLE_VALUE);
}

TEST_F(KernelServicesTest, ReadsAtAndPastTheEndDeliverWhatIsThere) {
    // The 100 extra bytes leave a partial last sector, so a full sector read there must come back
    // short.
    const std::uint64_t length = (1 << 20) + 100;
    attach(patternedImage("plain.img", length));
    // The lower-case letter has to find the same volume as the upper-case one.
    const Handle h = openChecked(letterPath('c'));

    const ReadResult lastFull = readAt(h, length - 100 - 512, 512);
    EXPECT_TRUE(lastFull.ok);
    EXPECT_EQ(lastFull.bytesRead, 512u);
    EXPECT_EQ(lastFull.bytes, testing::offsetPattern(length - 100 - 512, 512));

    const ReadResult tail = readAt(h, length - 100, 512);
    EXPECT_TRUE(tail.ok);
    EXPECT_EQ(tail.bytesRead, 100u);
    EXPECT_EQ(tail.bytes, testing::offsetPattern(length - 100, 100));

    // The position advanced to the end: the next read finds nothing, and that is no error.
    const ReadResult afterTail = readNext(h, 512);
    EXPECT_TRUE(afterTail.ok);
    EXPECT_EQ(afterTail.bytesRead, 0u);

    // Covers the exact end, one byte past it and far beyond. The low half of 7 * 2^32 is 0, so a
    // position cut to 32 bits would wrongly deliver the start of the image.
    for (std::uint64_t at : {length, length + 1, length + 10'000'000, kTwoTo32 * 7}) {
        const ReadResult past = readAt(h, at, 8192);
        EXPECT_TRUE(past.ok) << at;
        EXPECT_EQ(past.bytesRead, 0u) << at;
    }
}

TEST_F(KernelServicesTest, VolumeReadsStayInsideThePartition) {
    attach(partitionedImage("parts.img"));
    const Handle c = openChecked(letterPath('C'));
    const ReadResult first = readAt(c, 0, 1024);
    EXPECT_TRUE(first.ok);
    // Volume offsets count from the partition's first sector, so offset 0 on C is image byte 2048
    // * 512 = 1048576.
    EXPECT_EQ(first.bytes, testing::offsetPattern(2048 * 512, 1024));

    // Partition 1 ends where partition 2 begins: its last sector, then nothing of the next one.
    const ReadResult across = readAt(c, 2047 * 512, 4096);
    EXPECT_TRUE(across.ok);
    EXPECT_EQ(across.bytesRead, 512u);
    EXPECT_EQ(across.bytes, testing::offsetPattern(4095 * 512, 512));

    const Handle d = openChecked(letterPath('D'));
    const ReadResult second = readAt(d, 10 * 512, 512);
    EXPECT_EQ(second.bytes, testing::offsetPattern((4096 + 10) * 512, 512));

    // The physical drive reads from its MBR on.
    const Handle drive = openChecked(drivePath(0));
    const ReadResult mbr = readAt(drive, 0, 512);
    ASSERT_EQ(mbr.bytesRead, 512u);
    EXPECT_EQ(mbr.bytes[510], 0x55);
    EXPECT_EQ(mbr.bytes[511], 0xAA);
    // The drive counts from the start of the image, so its sector 2048 holds what C delivers at
    // offset 0.
    EXPECT_EQ(readAt(drive, 2048 * 512, 512).bytes, testing::offsetPattern(2048 * 512, 512));
}

TEST_F(KernelServicesTest, OffsetsAroundTwoTo32ReachTheRightBytes) {
    // A bit over 4 GiB, sparse: only the pattern around 2^32 takes space.
    const auto image = dir.file("big.img");
    const std::uint64_t length = kTwoTo32 + (1 << 20);
    testing::createImage(image, length);
    // The pattern covers 8192 bytes on either side of 2^32, enough for the reads near that
    // boundary below.
    const std::uint64_t patternFirst = kTwoTo32 - 8192;
    testing::writeBytesAt(image, patternFirst, testing::offsetPattern(patternFirst, 16384));
    attach(image);
    const Handle h = openChecked(letterPath('C'));

    // The last offset makes one read cross the boundary, with 256 bytes below 2^32 and 256 above
    // it.
    for (std::uint64_t at : {kTwoTo32 - 512, kTwoTo32, kTwoTo32 + 512, kTwoTo32 - 256}) {
        const ReadResult r = readAt(h, at, 512);
        EXPECT_TRUE(r.ok) << at;
        EXPECT_EQ(r.bytes, testing::offsetPattern(at, 512)) << at;
    }

    // The high half comes back as written, and the result is the low half.
    std::int32_t high = 1;
    EXPECT_EQ(SetFilePointer(h, 4096, &high, FILE_BEGIN), 4096u);
    EXPECT_EQ(high, 1);
    EXPECT_EQ(readNext(h, 512).bytes, testing::offsetPattern(kTwoTo32 + 4096, 512));

    // Without a high half the low half alone is the position.
    EXPECT_EQ(SetFilePointer(h, 512, nullptr, FILE_BEGIN), 512u);
    // Byte 512 was never written and reads as zero. Had the high half 1 from the earlier call been
    // kept, the read would have landed in the pattern at 2^32 + 512.
    EXPECT_EQ(readNext(h, 16).bytes, std::vector<std::uint8_t>(16, 0));
    // Without a high half a negative distance is refused instead of being taken as a large
    // unsigned one; the next call shows that even a distance of 0 is refused when it is relative
    // to the current position.
    EXPECT_EQ(SetFilePointer(h, -512, nullptr, FILE_BEGIN), 0xFFFFFFFFu);
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, 1 /* FILE_CURRENT */), 0xFFFFFFFFu);
}

TEST_F(KernelServicesTest, InjectedFaultFailsOnlyReadsThatTouchIt) {
    attach(partitionedImage("faulty.img"));
    // Drive sectors 3000-3002 are bad; on volume C (from drive sector 2048) they are 952-954.
    table.markUnreadable(0, 3000 * 512, 3 * 512);
    const Handle c = openChecked(letterPath('C'));

    struct Case {
        std::uint64_t sector;
        std::uint32_t sectors;
        bool ok;
    };
    // Sectors 951 and 955 are the good neighbours on either side of the fault. The longer failing
    // reads cover it in the middle: 940+16 spans 940 to 955.
    for (const Case& k : {Case{951, 1, true}, Case{952, 1, false}, Case{954, 1, false}, Case{955, 1, true},
                          Case{940, 16, false}, Case{900, 100, false}, Case{0, 2048, false}, Case{955, 16, true}}) {
        const ReadResult r = readAt(c, k.sector * 512, k.sectors * 512);
        EXPECT_EQ(r.ok, k.ok) << k.sector << "+" << k.sectors;
        if (k.ok) {
            EXPECT_EQ(r.bytes, testing::offsetPattern((2048 + k.sector) * 512, k.sectors * 512)) << k.sector;
        } else {
            // Nothing is delivered even where the read began on good sectors, such as 940 to 951;
            // there is no partial result up to the fault.
            EXPECT_EQ(r.bytesRead, 0u) << k.sector;
        }
    }

    // A failed read leaves the position where it was.
    ASSERT_FALSE(readAt(c, 940 * 512, 16 * 512).ok);
    // Sector 940 is itself readable, so this succeeds and shows where the position is; after an
    // advance it would have read sector 956.
    EXPECT_EQ(readNext(c, 512).bytes, testing::offsetPattern((2048 + 940) * 512, 512));

    // The physical drive sees the same fault at its own offsets.
    const Handle drive = openChecked(drivePath(0));
    // 3002 is the last bad sector and 3003 the first good one after it.
    EXPECT_FALSE(readAt(drive, 3002 * 512, 512).ok);
    EXPECT_TRUE(readAt(drive, 3003 * 512, 512).ok);
}

// Marking a fault does not reach handles that are already open, so a test has to mark it before
// opening the handle that should see it.
TEST_F(KernelServicesTest, HandleKeepsTheFaultsItWasOpenedWith) {
    attach(patternedImage("later.img", 1 << 20));
    const Handle before = openChecked(letterPath('C'));
    table.markUnreadable(0, 0, 512);
    const Handle after = openChecked(letterPath('C'));
    EXPECT_TRUE(readAt(before, 0, 512).ok);
    EXPECT_FALSE(readAt(after, 0, 512).ok);
}

TEST_F(KernelServicesTest, TruncatedImageFailsReadsInsideTheVolume) {
    const auto image = patternedImage("shrinking.img", 2 << 20);
    attach(image);
    // The volume keeps the 2 MiB length it was attached with while the file now ends at 1 MiB,
    // which leaves a stretch that belongs to the volume but has no data.
    std::filesystem::resize_file(image, 1 << 20);
    const Handle h = openChecked(letterPath('C'));

    const ReadResult kept = readAt(h, (1 << 20) - 512, 512);
    EXPECT_TRUE(kept.ok);
    EXPECT_EQ(kept.bytes, testing::offsetPattern((1 << 20) - 512, 512));

    // Starts at the cut, then at 1.5 MiB, then 512 bytes before the cut. In the last case half of
    // the 1024 bytes exist, yet the read fails as a whole with a count of 0.
    for (std::uint64_t at : {std::uint64_t{1} << 20, std::uint64_t{3} << 19, (std::uint64_t{1} << 20) - 512}) {
        const ReadResult lost = readAt(h, at, 1024);
        EXPECT_FALSE(lost.ok) << at;
        EXPECT_EQ(lost.bytesRead, 0u) << at;
    }
    // Past the volume's end it is still the device that ended, not a failure.
    const ReadResult past = readAt(h, 2 << 20, 512);
    EXPECT_TRUE(past.ok);
    EXPECT_EQ(past.bytesRead, 0u);
}

TEST_F(KernelServicesTest, WholeChunkIsDeliveredInOneRead) {
    constexpr std::uint32_t kChunkBytes = 51'200'000;
    const auto image = dir.file("chunk.img");
    const std::uint64_t length = 60'000'000;
    testing::createImage(image, length);
    // The last 4096 bytes of the first chunk, which runs from byte 2560 to 51202560. A read that
    // stopped early would leave the 0xEE filler there instead of the pattern.
    const std::uint64_t markAt = 5 * 512 + 51'200'000 - 4096;
    testing::writeBytesAt(image, markAt, testing::offsetPattern(markAt, 4096));
    attach(image);
    const Handle h = openChecked(letterPath('C'));

    std::vector<std::uint8_t> buffer(kChunkBytes, 0xEE);
    std::uint32_t got = 0;
    ASSERT_TRUE(seek(h, 5 * 512));
    ASSERT_TRUE(ReadFile(h, buffer.data(), kChunkBytes, &got, nullptr));
    EXPECT_EQ(got, kChunkBytes);
    // The start of the chunk was never written in the image, so a zero here means the filler was
    // replaced.
    EXPECT_EQ(buffer[0], 0);
    // The temporary pattern lives until the end of the full expression, so its iterator stays
    // valid during the comparison.
    EXPECT_TRUE(std::equal(buffer.end() - 4096, buffer.end(), testing::offsetPattern(markAt, 4096).begin()));

    // The next chunk runs into the end: a short count.
    ASSERT_TRUE(ReadFile(h, buffer.data(), kChunkBytes, &got, nullptr));
    // 60000000 - 2560 - 51200000 leaves 8797440 bytes.
    EXPECT_EQ(got, length - 5 * 512 - kChunkBytes);
}

TEST_F(KernelServicesTest, DeviceNumberNamesTheDrive) {
    attach(patternedImage("first.img", 1 << 20));
    attach(partitionedImage("second.img"));

    struct Case {
        std::string path;
        std::uint32_t drive;
        std::uint32_t partition;
    };
    // Letters run on across images in the order of attaching: the first has no partition table and
    // becomes C as a whole, with partition number 0, and the two partitions of the second become D
    // and E. A physical drive also reports partition 0.
    for (const Case& k : {Case{letterPath('C'), 0, 0}, Case{letterPath('D'), 1, 1}, Case{letterPath('e'), 1, 2},
                          Case{drivePath(0), 0, 0}, Case{drivePath(1), 1, 0}}) {
        const Handle h = openChecked(k.path);
        STORAGE_DEVICE_NUMBER number;
        std::uint32_t returned = 0;
        ASSERT_TRUE(DeviceIoControl(h, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number, sizeof number, &returned,
                                    nullptr))
            << k.path;
        EXPECT_EQ(returned, sizeof number);
        EXPECT_EQ(number.DeviceType, FILE_DEVICE_DISK);
        EXPECT_EQ(number.DeviceNumber, k.drive) << k.path;
        EXPECT_EQ(number.PartitionNumber, k.partition) << k.path;
    }

    const Handle d = openChecked(letterPath('D'));
    STORAGE_DEVICE_NUMBER number;
    std::uint32_t returned = 0;
    // Three refusals follow: an unknown control code, an output buffer one byte too small and an
    // invalid handle.
    EXPECT_FALSE(DeviceIoControl(d, 0x70000 /* another control code */, nullptr, 0, &number, sizeof number, &returned, nullptr));
    EXPECT_FALSE(DeviceIoControl(d, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number, sizeof number - 1, &returned, nullptr));
    EXPECT_FALSE(DeviceIoControl(INVALID_HANDLE_VALUE, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number,
                                 sizeof number, &returned, nullptr));
    EXPECT_EQ(returned, 0u);
}

TEST_F(KernelServicesTest, DiskFreeSpaceReportsVolumeLengthsUntilForgotten) {
    attach(partitionedImage("sized.img"));
    struct Case {
        const char* root;
        std::uint64_t bytes;
    };
    // The root may be in either case and may end in a backslash. The totals are the partition
    // lengths, 1048576 bytes for C and 2048000 for D.
    for (const Case& k : {Case{"C:", 2048 * 512}, Case{"d:", 4000 * 512}, Case{"D:\\", 4000 * 512}}) {
        std::uint64_t available = 0;
        std::uint64_t total = 0;
        std::uint64_t free = 0;
        ASSERT_TRUE(GetDiskFreeSpaceExA(k.root, &available, &total, &free)) << k.root;
        EXPECT_EQ(total, k.bytes) << k.root;
    }

    table.forgetVolumeSize('D');
    // D has lost its size, E has no volume and the rest are not a single letter with a colon. The
    // 7s show that a failing call leaves its outputs untouched.
    for (const char* root : {"D:", "E:", "", "D", "DD:"}) {
        std::uint64_t available = 7;
        std::uint64_t total = 7;
        std::uint64_t free = 7;
        EXPECT_FALSE(GetDiskFreeSpaceExA(root, &available, &total, &free)) << root;
        EXPECT_EQ(total, 7u) << root;
        EXPECT_EQ(available, 7u) << root;
        EXPECT_EQ(free, 7u) << root;
    }
    std::uint64_t total = 0;
    // Null is accepted for outputs the caller does not want, and forgetting D's size has not
    // affected C.
    EXPECT_TRUE(GetDiskFreeSpaceExA("C:", nullptr, &total, nullptr));
    EXPECT_EQ(total, 2048 * 512u);
}

TEST_F(KernelServicesTest, ClosedHandlesAreDeadAndNumbersAreNotReused) {
    attach(patternedImage("handles.img", 1 << 20));
    // Uses open instead of openChecked because the test closes this handle itself and TearDown
    // should not close it again.
    const Handle first = open(letterPath('C'));
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(CloseHandle(first));
    EXPECT_FALSE(CloseHandle(first));
    EXPECT_FALSE(readNext(first, 512).ok);
    std::int32_t high = 0;
    EXPECT_EQ(SetFilePointer(first, 0, &high, FILE_BEGIN), 0xFFFFFFFFu);

    const Handle second = openChecked(letterPath('C'));
    // Since the numbers differ, a stale copy of the first handle cannot read through the second.
    EXPECT_NE(second, first);
    EXPECT_FALSE(CloseHandle(INVALID_HANDLE_VALUE));
}

TEST_F(KernelServicesTest, OpenHandlesOutliveTheTable) {
    attach(patternedImage("kept.img", 1 << 20));
    const Handle h = openChecked(letterPath('C'));
    // Clearing removes the letter for new lookups, but the open handle does not go back to the
    // table for its reads.
    table.clear();
    EXPECT_EQ(table.volumeFor('C'), nullptr);
    EXPECT_EQ(readAt(h, 4096, 512).bytes, testing::offsetPattern(4096, 512));
}

}  // namespace
}  // namespace vantrel::kernel
