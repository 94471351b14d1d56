#include "shell/Application.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QPointer>
#include <QTranslator>
#include <QStringList>

namespace vantrel::shell {
namespace {

QApplication* ownApplication = nullptr;

// QApplication keeps a reference to argc and the argv array for its whole life.
int applicationArgc = 1;
char applicationName[] = "vantrel";
char* applicationArgv[] = {applicationName, nullptr};

}  // namespace

QApplication* ensureApplication() {
    if (QCoreApplication* existing = QCoreApplication::instance()) return qobject_cast<QApplication*>(existing);
    ownApplication = new QApplication(applicationArgc, applicationArgv);
    return ownApplication;
}

void releaseOwnApplication() {
    delete ownApplication;
    ownApplication = nullptr;
}

void substituteMissingFonts() {
    static const QStringList wantedFamilies = {QStringLiteral("宋体"), QStringLiteral("幼圆")};
    static const QStringList cjkFamilies = {QStringLiteral("WenQuanYi Zen Hei"), QStringLiteral("Noto Sans CJK SC"),
                                            QStringLiteral("Noto Serif CJK SC"), QStringLiteral("AR PL UMing CN"),
                                            QStringLiteral("Droid Sans Fallback")};
    QString substitute;
    for (const QString& family : cjkFamilies) {
        if (QFontDatabase::hasFamily(family)) {
            substitute = family;
            break;
        }
    }
    if (substitute.isEmpty()) return;
    for (const QString& family : wantedFamilies) {
        if (!QFontDatabase::hasFamily(family) && QFont::substitutes(family).isEmpty())
            QFont::insertSubstitution(family, substitute);
    }
}

bool installChineseTranslations() {
    // Owned by the application object: it goes with it, and a later application loads it anew.
    static QPointer<QTranslator> installed;
    if (installed) return true;
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    installed = translator;
    return true;
}

}  // namespace vantrel::shell
