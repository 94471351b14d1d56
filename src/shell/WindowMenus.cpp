// The menu bar's items: the Recover menu (also the file tree's context menu), the Tools
// menu's links and the About item. The addresses are build settings (LinkSettings.h).

#include <functional>
#include <iterator>

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMouseEvent>
#include <QTreeView>

#include "window/LinkSettings.h"
#include "shell/MainWindow.h"
#include "shell/WindowMenus.h"
#include "window/WindowTexts.h"
#include "shell/WindowCore.h"

namespace vantrel::shell {
namespace {

// Takes the right button's press, release and double click away from the file tree, which
// would make the item under the mouse current (and start its preview): the press pops up
// the menu and nothing else happens.
class RightButtonMenu final : public QObject {
public:
    RightButtonMenu(QObject* parent, std::function<void(const QPoint&)> popUp)
        : QObject(parent), popUp_(std::move(popUp)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease &&
            type != QEvent::MouseButtonDblClick)
            return QObject::eventFilter(watched, event);
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::RightButton) return QObject::eventFilter(watched, event);
        // The second press of a double click is a press too.
        if (type != QEvent::MouseButtonRelease) popUp_(mouse->position().toPoint());
        return true;
    }

private:
    std::function<void(const QPoint&)> popUp_;
};

}  // namespace

void fillWindowMenus(MainWindow& window, const WindowControls& controls) {
    QTreeView* tree = controls.fileTree;
    QMenu* recoverMenu = controls.recoverMenu;
    tree->viewport()->installEventFilter(new RightButtonMenu(&window, [tree, recoverMenu](const QPoint& treePosition) {
        recoverMenu->popup(tree->viewport()->mapToGlobal(treePosition));
    }));

    QAction* checkAll = recoverMenu->addAction(QString::fromUtf8(texts::kCheckAllItem));
    checkAll->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    QObject::connect(checkAll, &QAction::triggered, &window, [&window] { window.handlers().setAllChecked(true); });
    // Not an inversion: every item ends unchecked.
    QAction* uncheckAll = recoverMenu->addAction(QString::fromUtf8(texts::kUncheckAllItem));
    uncheckAll->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    QObject::connect(uncheckAll, &QAction::triggered, &window, [&window] { window.handlers().setAllChecked(false); });
    recoverMenu->addSeparator();
    QObject::connect(recoverMenu->addAction(QString::fromUtf8(texts::kSaveFilesItem)), &QAction::triggered, &window,
                     [&window] { window.handlers().saveChecked(); });
    QObject::connect(recoverMenu->addAction(QString::fromUtf8(texts::kSavePlayableItem)), &QAction::triggered,
                     &window, [&window] { window.handlers().savePlayableCopies(); });
    QObject::connect(recoverMenu->addAction(QString::fromUtf8(texts::kExportSampleItem)), &QAction::triggered,
                     &window, [&window] { window.handlers().exportSample(); });
    QAction* exit = recoverMenu->addAction(QString::fromUtf8(texts::kExitItem));
    exit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F4));
    QObject::connect(exit, &QAction::triggered, &window, [&window] { window.handlers().exitProgram(); });

    int linkIndex = 0;
    bool firstGroup = true;
    for (const int groupSize : links::kToolGroupSizes) {
        if (!firstGroup) controls.toolsMenu->addSeparator();
        firstGroup = false;
        for (int i = 0; i < groupSize; ++i, ++linkIndex) {
            const links::ToolLink& link = links::kToolLinks[linkIndex];
            QObject::connect(controls.toolsMenu->addAction(QString::fromUtf8(link.caption)), &QAction::triggered,
                             &window, [&window, linkIndex] { window.handlers().openToolLink(linkIndex); });
        }
    }
    static_assert(std::size(links::kToolLinks) == 11, "the Tools menu has eleven links");
    static_assert(links::kToolGroupSizes[0] + links::kToolGroupSizes[1] + links::kToolGroupSizes[2] == 11);

    QObject::connect(controls.aboutMenu->addAction(QString::fromUtf8(texts::kAboutUsItem)), &QAction::triggered,
                     &window, [&window] { window.handlers().openAbout(); });
}

}  // namespace vantrel::shell
