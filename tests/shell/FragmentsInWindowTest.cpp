// A file found in fragments, in the window: the tree shows the name of its true length, its
// tooltip and the status panel say from how many fragments it was rebuilt ("重组自 N 段"),
// and the preview copy is its fragments in order.

#include <QLabel>
#include <QTreeView>
#include <gtest/gtest.h>

#include "OutputFixture.h"
#include "TempDir.h"

namespace vantrel::shell::testing {
namespace {

class FragmentsInWindowTest : public OutputWindowTest {};

TEST_F(FragmentsInWindowTest, TheTreeThePanelAndThePreviewFollowTheFragments) {
    openWindow({{64, 40}, {1000, 64}});
    EntryVerdict complete;
    complete.state = EntryState::complete;
    window->foundFiles().setEntryVerdict(1, complete);
    const std::vector<SectorRange> extents = {{1000, 64}, {3000, 2048}, {200, 16}};
    ASSERT_TRUE(window->foundFiles().setEntryExtents(1, extents));

    const QStringList texts = treeTexts(*window);
    ASSERT_EQ(texts.size(), 2);
    EXPECT_EQ(texts[1].toStdString(), "10000001-(1MB).AVI");
    EXPECT_EQ(texts[0].toStdString(), "10000000-(20KB).AVI");
    EXPECT_EQ(rowToolTip(tree, 1), QStringLiteral("完整 · 重组自 3 段"));
    // The hidden position store's count line follows.
    const QStringList lines = positionStoreLines(*window);
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[3].toStdString(), "2128");

    selectEntry(1);
    EXPECT_EQ(window->verdictPanel()->text(), QStringLiteral("完整 重组自 3 段"));
    std::vector<std::uint8_t> expected;
    for (const SectorRange& extent : extents) {
        const auto part = entryBytes({extent.firstSector, extent.sectorCount});
        expected.insert(expected.end(), part.begin(), part.end());
    }
    EXPECT_EQ(vantrel::testing::readWholeFile(previewFile()), expected);
}

}  // namespace
}  // namespace vantrel::shell::testing
