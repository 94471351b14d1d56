// Qt's own dialogs as the window uses them: in Chinese like the window, and opening in the
// folder used last (the user's home folder the first time).

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include "ShellFixture.h"
#include "TempDir.h"
#include "shell/Application.h"
#include "shell/UserDialogs.h"

namespace vantrel::shell::testing {
namespace {

// Runs inspect on the first modal dialog of type Dialog that shows, then closes it with close.
template <typename Dialog>
void whenShown(const std::function<void(Dialog&)>& inspect, const std::function<void(Dialog&)>& close) {
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, inspect, close] {
        auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr || !dialog->isVisible()) return;
        timer->stop();
        timer->deleteLater();
        inspect(*dialog);
        close(*dialog);
    });
    timer->start(20);
}

QStringList buttonTexts(const QWidget& dialog) {
    QStringList texts;
    for (const QPushButton* button : dialog.findChildren<QPushButton*>())
        if (button->isVisible()) texts << button->text();
    return texts;
}

class QtDialogsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(installChineseTranslations()) << "qtbase_zh_CN.qm is not installed"; }
    vantrel::testing::TempDir dir;
    QtUserDialogs dialogs;
};

TEST_F(QtDialogsTest, AYesNoQuestionHasChineseButtons) {
    QStringList texts;
    whenShown<QMessageBox>([&](QMessageBox& box) { texts = buttonTexts(box); },
                           [](QMessageBox& box) { box.button(QMessageBox::No)->click(); });
    EXPECT_FALSE(dialogs.askYesNo(nullptr, QStringLiteral("确认退出"), QStringLiteral("确认退出程序？")));
    ASSERT_EQ(texts.size(), 2) << texts.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("是(&Y)")) || texts.contains(QStringLiteral("是")))
        << texts.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("否(&N)")) || texts.contains(QStringLiteral("否")))
        << texts.join(QLatin1Char('|')).toStdString();
}

TEST_F(QtDialogsTest, AnInformationBoxHasAChineseOkButton) {
    QStringList texts;
    whenShown<QMessageBox>([&](QMessageBox& box) { texts = buttonTexts(box); },
                           [](QMessageBox& box) { box.button(QMessageBox::Ok)->click(); });
    dialogs.inform(nullptr, QStringLiteral("完成"), QStringLiteral("扫描完成"));
    ASSERT_EQ(texts.size(), 1);
    EXPECT_TRUE(texts[0].startsWith(QStringLiteral("确定"))) << texts[0].toStdString();
}

TEST_F(QtDialogsTest, TheFolderChooserIsChineseAndOpensWhereTheUserWentLast) {
    const QString chosen = QString::fromStdString(dir.path().string());
    QString startedIn;
    QStringList texts;
    QStringList labels;
    whenShown<QFileDialog>(
        [&](QFileDialog& dialog) {
            startedIn = dialog.directory().absolutePath();
            texts = buttonTexts(dialog);
            for (const QLabel* label : dialog.findChildren<QLabel*>())
                if (label->isVisible()) labels << label->text();
        },
        [&](QFileDialog& dialog) {
            dialog.setDirectory(chosen);
            static_cast<QDialog&>(dialog).accept();
        });
    EXPECT_EQ(dialogs.chooseFolder(nullptr, QStringLiteral("请不要保存到当前扫描的盘符 以免覆盖")), chosen);
    EXPECT_EQ(startedIn, QDir::homePath());
    EXPECT_TRUE(texts.contains(QStringLiteral("选择(&C)")) || texts.contains(QStringLiteral("选择")))
        << texts.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("取消"))) << texts.join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(labels.contains(QStringLiteral("Look in:"))) << labels.join(QLatin1Char('|')).toStdString();

    // The next dialog, a file dialog this time, opens in the folder chosen.
    whenShown<QFileDialog>([&](QFileDialog& dialog) { startedIn = dialog.directory().absolutePath(); },
                           [](QFileDialog& dialog) { dialog.reject(); });
    EXPECT_EQ(dialogs.chooseSaveFile(nullptr, QStringLiteral("10000000"), QStringLiteral("AVI(镜像文件) (*.AVI *.avi)"),
                                     QStringLiteral("bin")),
              std::nullopt);
    EXPECT_EQ(startedIn, chosen);
}

}  // namespace
}  // namespace vantrel::shell::testing
