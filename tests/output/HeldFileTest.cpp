// What a held file keeps of what the pass wrote once its extents are final: the bytes as found
// and then those its follower took, as far as they are the extents' own, byte for byte of the
// volume; the first place they differ is where it is cut and written on from the extents.

#include <gtest/gtest.h>

#include "output/HeldFile.h"

namespace vantrel {
namespace {

struct KeptCase {
    const char* what;
    std::int64_t asFoundBytes;           // from sector 1000 on
    std::vector<SectorRange> followed;   // then these
    std::vector<SectorRange> extents;    // the file's, final
    std::int64_t keptBytes;
};

class HeldBytesKept : public ::testing::TestWithParam<KeptCase> {};

TEST_P(HeldBytesKept, AreThoseTheWrittenPiecesShareWithTheExtents) {
    const KeptCase& c = GetParam();
    HeldPassFile held;
    held.startSector = 1000;
    held.bytesWritten = c.asFoundBytes;
    held.followed = c.followed;
    for (const SectorRange& range : c.followed) held.bytesWritten += range.sectorCount * 512;
    EXPECT_EQ(heldBytesKept(held, c.extents), c.keptBytes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HeldBytesKept,
    ::testing::Values(
        KeptCase{"as_found_inside_the_first_extent", 70'000, {}, {{1000, 64}, {2000, 64}}, 32'768},
        KeptCase{"as_found_up_to_the_break", 32'768, {}, {{1000, 64}, {2000, 64}}, 32'768},
        KeptCase{"every_followed_piece_right", 32'768, {{2000, 64}, {3000, 8}}, {{1000, 64}, {2000, 64}, {3000, 8}},
                 32'768 + 36'864},
        KeptCase{"followed_runs_merged_or_split_alike", 32'768, {{2000, 32}, {2032, 32}}, {{1000, 64}, {2000, 64}},
                 65'536},
        KeptCase{"a_wrong_cluster_in_the_middle", 32'768, {{2000, 8}, {5000, 8}, {2016, 8}},
                 {{1000, 64}, {2000, 64}}, 32'768 + 4096},
        KeptCase{"the_first_followed_cluster_wrong", 32'768, {{5000, 64}}, {{1000, 64}, {2000, 64}}, 32'768},
        KeptCase{"followed_past_the_files_end", 32'768, {{2000, 64}, {3000, 64}}, {{1000, 64}, {2000, 40}},
                 32'768 + 20'480},
        KeptCase{"extents_that_start_elsewhere", 32'768, {{2000, 64}}, {{900, 64}, {2000, 64}}, 0},
        KeptCase{"no_extents", 32'768, {{2000, 64}}, {}, 0}),
    [](const ::testing::TestParamInfo<KeptCase>& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace vantrel
