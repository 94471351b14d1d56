/*
 * Checks that evidence files are told apart by their leading bytes and that one which merely looks
 * like evidence is refused instead of being attached as a disk. withSignature makes the input,
 * used in memory by the first test and written to temporary files by the second. The second test
 * works on the shared DeviceTable instance, so it clears the table before and after.
 */
#include "platform/EvidenceFile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "TempDir.h"
#include "platform/DeviceTable.h"

namespace vantrel::platform {
namespace {

using ::testing::HasSubstr;

std::vector<std::uint8_t> withSignature(std::initializer_list<std::uint8_t> signature) {
    std::vector<std::uint8_t> bytes(32 * 1024, 0x41);
    std::copy(signature.begin(), signature.end(), bytes.begin());
    return bytes;
}

TEST(EvidenceKind, TellsMediaFromLogicalEvidenceAndFromAnythingElse) {
    EXPECT_EQ(evidenceKindOf(withSignature({'E', 'V', 'F', 0x09, 0x0D, 0x0A, 0xFF, 0x00})), EvidenceKind::media);
    EXPECT_EQ(evidenceKindOf(withSignature({'E', 'V', 'F', '2', 0x0D, 0x0A, 0x81, 0x00})), EvidenceKind::media);
    EXPECT_EQ(evidenceKindOf(withSignature({'L', 'V', 'F', 0x09, 0x0D, 0x0A, 0xFF, 0x00})), EvidenceKind::logical);
    // One changed last byte, 0x01 for 0x00, is enough for none: the match does not stop at the
    // letters.
    EXPECT_EQ(evidenceKindOf(withSignature({'E', 'V', 'F', 0x09, 0x0D, 0x0A, 0xFF, 0x01})), EvidenceKind::none);
    EXPECT_EQ(evidenceKindOf(withSignature({'R', 'I', 'F', 'F'})), EvidenceKind::none);
    // These four bytes agree with the start of the media signature, but a cut-off signature counts
    // as none.
    const std::uint8_t tooShort[] = {'E', 'V', 'F', 0x09};
    EXPECT_EQ(evidenceKindOf(tooShort), EvidenceKind::none);
}

// A file that begins as an evidence file is never read as a disk: without libewf (the Windows
// build) it is refused as such, with libewf a file that holds no segment set is refused.
TEST(EvidenceFileAttach, AFileThatLooksLikeEvidenceIsNeverAttachedAsARawDisk) {
    DeviceTable& table = DeviceTable::instance();
    table.clear();
    testing::TempDir dir;
    const auto fake = dir.file("case.E01");
    // Filler follows the signature instead of evidence sections, so the attach fails with libewf
    // too.
    testing::writeWholeFile(fake, withSignature({'E', 'V', 'F', 0x09, 0x0D, 0x0A, 0xFF, 0x00}));
    const auto error = table.attachWholeImage(fake.string());
    ASSERT_TRUE(error.has_value());
    EXPECT_THAT(*error, HasSubstr("cannot attach \"" + fake.string() + "\""));
#ifndef VANTREL_HAVE_LIBEWF
    EXPECT_THAT(*error, HasSubstr("E01 evidence file, and this build of Vantrel was made without libewf"));
#endif
    EXPECT_TRUE(table.drives().empty());

    const auto logical = dir.file("files.L01");
    testing::writeWholeFile(logical, withSignature({'L', 'V', 'F', 0x09, 0x0D, 0x0A, 0xFF, 0x00}));
    const auto refused = table.attachImage(logical.string());
    ASSERT_TRUE(refused.has_value());
    EXPECT_THAT(*refused, HasSubstr("logical evidence file"));
    EXPECT_TRUE(table.drives().empty());
    table.clear();
}

}  // namespace
}  // namespace vantrel::platform
