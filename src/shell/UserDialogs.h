#pragma once
// The modal questions and messages the window puts to the user, behind an interface so that
// tests can answer them without a modal loop. QtUserDialogs is the real one.

#include <optional>

#include <QString>

class QWidget;

namespace vantrel::shell {

class UserDialogs {
public:
    virtual ~UserDialogs() = default;

    // Information icon and an OK button; returns when it is closed.
    virtual void inform(QWidget* parent, const QString& title, const QString& text) = 0;
    // Warning icon and an OK button.
    virtual void warn(QWidget* parent, const QString& title, const QString& text) = 0;
    // Error icon and an OK button.
    virtual void reportError(QWidget* parent, const QString& title, const QString& text) = 0;
    // Question icon, Yes and No; true for Yes.
    virtual bool askYesNo(QWidget* parent, const QString& title, const QString& text) = 0;
    // A folder-browse dialog showing prompt; nothing when cancelled. The real dialogs open in
    // the folder used last, or the user's home folder the first time.
    virtual std::optional<QString> chooseFolder(QWidget* parent, const QString& prompt) = 0;
    // A save-file dialog starting at suggestedName; nameFilter in Qt's form ("AVI (*.AVI)"),
    // defaultSuffix added to a name typed without one. Nothing when cancelled.
    virtual std::optional<QString> chooseSaveFile(QWidget* parent, const QString& suggestedName,
                                                  const QString& nameFilter, const QString& defaultSuffix) = 0;
};

class QtUserDialogs final : public UserDialogs {
public:
    QtUserDialogs();

    void inform(QWidget* parent, const QString& title, const QString& text) override;
    void warn(QWidget* parent, const QString& title, const QString& text) override;
    void reportError(QWidget* parent, const QString& title, const QString& text) override;
    bool askYesNo(QWidget* parent, const QString& title, const QString& text) override;
    std::optional<QString> chooseFolder(QWidget* parent, const QString& prompt) override;
    std::optional<QString> chooseSaveFile(QWidget* parent, const QString& suggestedName, const QString& nameFilter,
                                          const QString& defaultSuffix) override;

    // Where the next file or folder dialog opens.
    const QString& startFolder() const { return startFolder_; }

private:
    QString startFolder_;
};

}  // namespace vantrel::shell
