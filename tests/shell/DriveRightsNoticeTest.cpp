// The status bar's account of the drives this user cannot read.

#include <filesystem>

#include <QComboBox>
#include <QLabel>
#include <QStatusBar>
#include <gtest/gtest.h>

#include "FakeDialogs.h"
#include "ShellFixture.h"
#include "window/DriveRightsNotice.h"
#include "window/WindowTexts.h"
#include "shell/WindowCore.h"

namespace vantrel::shell::testing {
namespace {

using platform::DriveAccess;

struct NoticeCase {
    const char* what;
    std::vector<LetterAccess> letters;
    std::string notice;
};

void PrintTo(const NoticeCase& c, std::ostream* out) { *out << c.what; }

class DriveRightsNoticeText : public ::testing::TestWithParam<NoticeCase> {};

TEST_P(DriveRightsNoticeText, NamesTheLettersByWhatKeepsThemUnread) {
    EXPECT_EQ(driveRightsNotice(GetParam().letters, "FIXED"), GetParam().notice);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DriveRightsNoticeText,
    ::testing::Values(
        NoticeCase{"no drives", {}, "FIXED"},
        NoticeCase{"all readable", {{'C', DriveAccess::readable}, {'D', DriveAccess::readable}}, "FIXED"},
        NoticeCase{"rights needed",
                   {{'C', DriveAccess::needsRights}, {'D', DriveAccess::needsRights}, {'E', DriveAccess::readable}},
                   "驱动器 C: D: 需要管理员权限才能读取"},
        NoticeCase{"unreadable", {{'C', DriveAccess::readable}, {'D', DriveAccess::unreadable}}, "驱动器 D: 无法读取"},
        NoticeCase{"both",
                   {{'C', DriveAccess::needsRights}, {'D', DriveAccess::unreadable}, {'E', DriveAccess::needsRights}},
                   "驱动器 C: E: 需要管理员权限才能读取；驱动器 D: 无法读取"}),
    [](const auto& info) {
        std::string name = info.param.what;
        for (char& c : name)
            if (c == ' ') c = '_';
        return name;
    });

QString noticeText(const MainWindow& window) {
    const auto* statusBar = control<QStatusBar>(window, "状态条1");
    const auto* notice = statusBar ? statusBar->findChild<QLabel*>(QStringLiteral("statusPanel2")) : nullptr;
    return notice ? notice->text() : QStringLiteral("<no notice panel>");
}

// Every drive is still offered; the one whose image went away after it was attached is named.
TEST_F(WindowTest, StatusBarNamesTheDriveThatCannotBeRead) {
    attach(writeImage(dir.file("card.img"), kThreeAviImageBytes, {}));
    const auto lost = writeImage(dir.file("lost.img"), kThreeAviImageBytes, {});
    attach(lost);
    std::filesystem::remove(lost);
    FakeDialogs dialogs;
    MainWindow window(session, dialogs);
    EXPECT_EQ(noticeText(window), QStringLiteral("驱动器 D: 无法读取"));
    EXPECT_EQ(control<QComboBox>(window, "驱动器框1")->count(), 2);
}

TEST_F(WindowTest, StatusBarKeepsItsNoticeWhenEveryDriveCanBeRead) {
    attach(writeImage(dir.file("card.img"), kThreeAviImageBytes, {}));
    FakeDialogs dialogs;
    MainWindow window(session, dialogs);
    EXPECT_EQ(noticeText(window), QString::fromUtf8(texts::kStatusNotice));
}

}  // namespace
}  // namespace vantrel::shell::testing
