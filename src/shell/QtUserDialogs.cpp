#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

#include "shell/UserDialogs.h"

namespace vantrel::shell {

QtUserDialogs::QtUserDialogs() : startFolder_(QDir::homePath()) {}

void QtUserDialogs::inform(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::information(parent, title, text, QMessageBox::Ok);
}

void QtUserDialogs::warn(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::warning(parent, title, text, QMessageBox::Ok);
}

void QtUserDialogs::reportError(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::critical(parent, title, text, QMessageBox::Ok);
}

bool QtUserDialogs::askYesNo(QWidget* parent, const QString& title, const QString& text) {
    return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

std::optional<QString> QtUserDialogs::chooseFolder(QWidget* parent, const QString& prompt) {
    const QString folder = QFileDialog::getExistingDirectory(parent, prompt, startFolder_);
    if (folder.isEmpty()) return std::nullopt;
    startFolder_ = folder;
    return folder;
}

std::optional<QString> QtUserDialogs::chooseSaveFile(QWidget* parent, const QString& suggestedName,
                                                     const QString& nameFilter, const QString& defaultSuffix) {
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(nameFilter);
    dialog.setDefaultSuffix(defaultSuffix);
    dialog.setDirectory(startFolder_);
    dialog.selectFile(suggestedName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    const QString file = dialog.selectedFiles().constFirst();
    startFolder_ = QFileInfo(file).absolutePath();
    return file;
}

}  // namespace vantrel::shell
