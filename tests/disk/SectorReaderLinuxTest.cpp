// Chunk after chunk from a real block device: Linux drops a block device's page cache when its
// last descriptor closes, so a reader that closed the device between two chunks would have the
// kernel read again what it had read ahead past the first. The loop device needs root; the
// descriptors are counted in /proc/self/fd.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "LoopMount.h"
#include "RiffLayout.h"
#include "TempDir.h"
#include "disk/Geometry.h"
#include "disk/SectorReader.h"
#include "platform/DeviceTable.h"

namespace vantrel {
namespace {

// Sectors the block device has read from its backing file so far.
std::int64_t sectorsReadBy(const std::string& deviceName) {
    std::ifstream stat("/sys/block/" + deviceName + "/stat");
    std::int64_t readsDone = 0, readsMerged = 0, sectors = -1;
    stat >> readsDone >> readsMerged >> sectors;
    return sectors;
}

TEST(SectorReaderLinux, ChunksReadInTurnReadEverySectorOfTheDeviceOnce) {
    testing::TempDir dir;
    const auto image = dir.file("card.img");
    // Two whole chunks and a part, so that the reading crosses two chunk boundaries; marks at
    // the start of every chunk and just before each boundary show the pieces come from the
    // right places.
    const std::int64_t imageSectors = 2 * kSectorsPerChunk + 4096;
    testing::writeWholeFile(image, std::vector<std::uint8_t>{});
    std::filesystem::resize_file(image, static_cast<std::uintmax_t>(imageSectors * kSectorBytes));
    const std::vector<std::int64_t> markedSectors = {0, kSectorsPerChunk - 1, kSectorsPerChunk,
                                                     2 * kSectorsPerChunk - 1, 2 * kSectorsPerChunk};
    for (const std::int64_t sector : markedSectors)
        testing::writeAt(image, static_cast<std::uint64_t>(sector * kSectorBytes),
                         std::vector<std::uint8_t>(kSectorBytes, static_cast<std::uint8_t>(1 + sector % 251)));

    testing::LoopDevice loop;
    if (auto refused = loop.attach(image, {}, true)) GTEST_SKIP() << *refused;
    // A read-ahead of some megabytes, as the kernel gives a loop device over a file, so that
    // what a closing reader would lose is far more than any reading of the device's edges.
    std::ofstream("/sys/block/" + loop.name() + "/queue/read_ahead_kb") << 2560;

    platform::DeviceTable& table = platform::DeviceTable::instance();
    table.clear();
    ASSERT_FALSE(table.attachWholeImage(loop.path()).has_value());
    // Reads every chunk in turn through a reader of its own, checking the marks; gives the
    // sectors the device read meanwhile. The reader and the last chunk close the device, so
    // its cache is gone again afterwards.
    const auto readAllChunks = [&] {
        SectorReader reader;
        const std::int64_t sectorsBefore = sectorsReadBy(loop.name());
        for (std::int64_t chunkFirstSector = 0; chunkFirstSector < imageSectors; chunkFirstSector += kSectorsPerChunk) {
            SectorReader::ChunkCursor cursor(reader, "C", chunkFirstSector, 256 * 1024);
            EXPECT_TRUE(cursor.opened());
            for (ByteBuffer piece = cursor.next(); !piece.empty(); piece = cursor.next()) {
                for (const std::int64_t sector : markedSectors) {
                    const std::int64_t inPiece = sector - cursor.pieceFirstSector();
                    if (inPiece < 0 || inPiece >= static_cast<std::int64_t>(piece.size()) / kSectorBytes) continue;
                    EXPECT_EQ(piece.data()[inPiece * kSectorBytes], 1 + sector % 251) << "sector " << sector;
                }
            }
        }
        return sectorsReadBy(loop.name()) - sectorsBefore;
    };
    // Every sector once. Up to 1 MiB more is allowed for a look at the new device's edges
    // (udev's probe, where it runs), far less than the 2.5 MiB read ahead past each of the two
    // boundaries. What happens beside the test can also make the kernel read again (memory
    // running short, caches dropped by another program), so the best of three tries counts:
    // a reader that closes the device between chunks reads more in every one.
    std::int64_t fewestSectorsRead = -1;
    for (int attempt = 0; attempt < 3 && (fewestSectorsRead < 0 || fewestSectorsRead > imageSectors + 2048); ++attempt) {
        const std::int64_t sectorsRead = readAllChunks();
        // A probe of the new device's edges (udev's) may have left them in the cache already.
        ASSERT_GE(sectorsRead, imageSectors - 2048);
        if (fewestSectorsRead < 0 || sectorsRead < fewestSectorsRead) fewestSectorsRead = sectorsRead;
    }
    EXPECT_LE(fewestSectorsRead, imageSectors + 2048);
    table.clear();
}

// Descriptors of this process open on the file.
int descriptorsOpenOn(const std::filesystem::path& file) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (std::filesystem::read_symlink(entry.path(), error) == file) ++count;
    }
    return count;
}

TEST(SectorReaderLinux, TheDeviceOfAWholeChunkStaysOpenOnlyUntilTheReadersNextOpen) {
    testing::TempDir dir;
    const auto image = std::filesystem::canonical(dir.path()) / "card.img";
    testing::writeWholeFile(image, std::vector<std::uint8_t>{});
    std::filesystem::resize_file(image, static_cast<std::uintmax_t>((kSectorsPerChunk + 100) * kSectorBytes));
    platform::DeviceTable& table = platform::DeviceTable::instance();
    table.clear();
    ASSERT_FALSE(table.attachWholeImage(image.string()).has_value());
    {
        SectorReader reader;
        {
            SectorReader::ChunkCursor cursor(reader, "C", 0, 1 << 20);
            while (!cursor.next().empty()) {}
        }
        EXPECT_EQ(descriptorsOpenOn(image), 1) << "a whole chunk hands its device on to the next";
        {
            SectorReader::ChunkCursor next(reader, "C", kSectorsPerChunk, 1 << 20);
            EXPECT_EQ(descriptorsOpenOn(image), 1) << "the next chunk's own open closes the one handed on";
            next.next();
        }
        EXPECT_EQ(descriptorsOpenOn(image), 0) << "a chunk given up early has nothing to hand on";

        {
            SectorReader::ChunkCursor cursor(reader, "C", 0, 1 << 20);
            while (!cursor.next().empty()) {}
        }
        ASSERT_EQ(descriptorsOpenOn(image), 1);
        EXPECT_FALSE(reader.readBlock("C", 0).empty());
        EXPECT_EQ(descriptorsOpenOn(image), 0) << "any other read closes it";

        {
            SectorReader::ChunkCursor cursor(reader, "C", 0, 1 << 20);
            while (!cursor.next().empty()) {}
        }
        ASSERT_EQ(descriptorsOpenOn(image), 1);
    }
    EXPECT_EQ(descriptorsOpenOn(image), 0) << "the reader closes it when it goes";
    table.clear();
}

}  // namespace
}  // namespace vantrel
