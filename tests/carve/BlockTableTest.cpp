// The table of waiting records grows a block at a time: what it holds stays where it was put
// and keeps its value however far it grows, and records made after a clear start afresh.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "carve/engine/BlockTable.h"

namespace vantrel {
namespace {

struct Record {
    std::int32_t index = -1;
    std::uint32_t next = 7;
    std::int64_t byte = 0;
};

TEST(BlockTable, RecordsStayWhereTheyWerePutAcrossBlocks) {
    BlockTable<Record> table;
    constexpr std::size_t kRecords = 300'000;  // past three blocks of 2 MiB
    std::vector<const Record*> addresses;
    for (std::size_t i = 0; i < kRecords; ++i) {
        Record& record = table.emplace_back();
        ASSERT_EQ(record.index, -1);
        ASSERT_EQ(record.next, 7u);
        record.index = static_cast<std::int32_t>(i);
        record.byte = static_cast<std::int64_t>(i) * 512;
        addresses.push_back(&record);
    }
    ASSERT_EQ(table.size(), kRecords);
    for (std::size_t i = 0; i < kRecords; ++i) {
        ASSERT_EQ(&table[i], addresses[i]) << i;
        ASSERT_EQ(table[i].index, static_cast<std::int32_t>(i));
        ASSERT_EQ(table[i].byte, static_cast<std::int64_t>(i) * 512);
    }

    table.clear();
    EXPECT_EQ(table.size(), 0u);
    const Record& again = table.emplace_back();
    EXPECT_EQ(again.index, -1);
    EXPECT_EQ(again.byte, 0);
    EXPECT_EQ(&again, addresses[0]);  // the blocks are kept for the next records
}

}  // namespace
}  // namespace vantrel
