#pragma once
// Answers the window's modal questions at once, recording each, so that no test waits on a
// modal loop. onCall runs inside the call, where a real box would run its own event loop.

#include <functional>
#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

#include "shell/UserDialogs.h"

namespace vantrel::shell::testing {

struct DialogCall {
    enum class Kind { inform, warning, error, question, folder, saveFile };
    Kind kind = Kind::inform;
    QString title;
    QString text;  // the message, the prompt, or the proposed file name
    QString nameFilter;     // saveFile only
    QString defaultSuffix;  // saveFile only
};

class FakeDialogs final : public UserDialogs {
public:
    std::vector<DialogCall> calls;
    std::function<void(const DialogCall&)> onCall;
    bool yesAnswer = false;
    std::optional<QString> folderAnswer;
    std::optional<QString> saveFileAnswer;

    void inform(QWidget*, const QString& title, const QString& text) override {
        record({DialogCall::Kind::inform, title, text, {}, {}});
    }
    void warn(QWidget*, const QString& title, const QString& text) override {
        record({DialogCall::Kind::warning, title, text, {}, {}});
    }
    void reportError(QWidget*, const QString& title, const QString& text) override {
        record({DialogCall::Kind::error, title, text, {}, {}});
    }
    bool askYesNo(QWidget*, const QString& title, const QString& text) override {
        record({DialogCall::Kind::question, title, text, {}, {}});
        return yesAnswer;
    }
    std::optional<QString> chooseFolder(QWidget*, const QString& prompt) override {
        record({DialogCall::Kind::folder, QString(), prompt, {}, {}});
        return folderAnswer;
    }
    std::optional<QString> chooseSaveFile(QWidget*, const QString& suggestedName, const QString& nameFilter,
                                          const QString& defaultSuffix) override {
        record({DialogCall::Kind::saveFile, QString(), suggestedName, nameFilter, defaultSuffix});
        return saveFileAnswer;
    }

    QStringList texts(DialogCall::Kind kind) const {
        QStringList found;
        for (const DialogCall& call : calls)
            if (call.kind == kind) found << call.text;
        return found;
    }

    int count(DialogCall::Kind kind) const {
        int n = 0;
        for (const DialogCall& call : calls) n += call.kind == kind ? 1 : 0;
        return n;
    }

private:
    void record(const DialogCall& call) {
        calls.push_back(call);
        if (onCall) onCall(call);
    }
};

}  // namespace vantrel::shell::testing
