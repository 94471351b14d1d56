#pragma once
// What the partition-table tests share: decoding an image file's table as the device table
// does, and comparing the partitions found with the ones expected.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "DiskImage.h"
#include "TempDir.h"
#include "platform/PartitionTable.h"

namespace vantrel::platform {

// number, first sector, sector count, MBR type
struct Expected {
    int number;
    std::uint64_t firstSector;
    std::uint64_t sectorCount;
    std::uint8_t type;
};

inline PartitionTable decodeImage(const std::filesystem::path& image) {
    const std::uint64_t length = std::filesystem::file_size(image);
    const SectorSource source = [&](std::uint64_t sectorNumber, std::span<std::uint8_t, 512> out) {
        const auto bytes = testing::readBytesAt(image, sectorNumber * kSectorBytes, kSectorBytes);
        if (bytes.size() != kSectorBytes) return false;
        std::copy(bytes.begin(), bytes.end(), out.begin());
        return true;
    };
    return decodePartitionTable(source, length);
}

inline void expectPartitions(const PartitionTable& table, const std::vector<Expected>& expected) {
    ASSERT_EQ(table.partitions.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const Partition& p = table.partitions[i];
        EXPECT_EQ(p.number, expected[i].number) << "partition " << i;
        EXPECT_EQ(p.firstByte, expected[i].firstSector * 512) << "partition " << i;
        EXPECT_EQ(p.lengthBytes, expected[i].sectorCount * 512) << "partition " << i;
        EXPECT_EQ(p.mbrType, expected[i].type) << "partition " << i;
    }
}

class PartitionTableTest : public ::testing::Test {
protected:
    testing::TempDir dir;
    std::filesystem::path image = dir.file("disk.img");
};

}  // namespace vantrel::platform
