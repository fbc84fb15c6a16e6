// Prompts that nobody has to answer at the keyboard: every question, message and dialog of the
// screens is recorded, and a test says in one place how each kind is answered. Unanswered, a
// question is No, an input or a file dialog is cancelled, a dialog is rejected.
#pragma once

#include "app/services/Prompts.h"

#include <QtCore/QStringList>
#include <QtWidgets/QDialog>

#include <functional>
#include <optional>
#include <string>

namespace testsupport {

class ScriptedPrompts final : public IPrompts {
public:
    // The answers; each may be left empty.
    std::function<bool(const QString &question)> answer;
    std::function<std::optional<QString>(const QString &caption, const QString &prompt, int maxLength)> input;
    std::function<QString(const QString &title)> savePath;
    std::function<QString(const QString &title, const QString &current)> openPath;
    std::function<std::optional<std::string>()> password;
    std::function<int(QDialog &dialog)> exec;
    // Told of each notice as it is shown.
    std::function<void(const QString &text)> noticed;

    // What was shown, in order.
    QStringList errors;
    QStringList notices;
    QStringList questions;
    QString LastError() const { return errors.isEmpty() ? QString() : errors.back(); }

    void Error(QWidget *, const QString &text) override { errors << text; }
    void Inform(QWidget *, const QString &text) override
    {
        notices << text;
        if (noticed)
            noticed(text);
    }
    bool Confirm(QWidget *, const QString &question) override
    {
        questions << question;
        return answer ? answer(question) : false;
    }
    std::optional<QString> Input(QWidget *, const QString &caption, const QString &prompt, const QString &,
                                 int maxLength) override
    {
        return input ? input(caption, prompt, maxLength) : std::nullopt;
    }
    QString CsvSavePath(QWidget *, const QString &title) override { return savePath ? savePath(title) : QString(); }
    QString OpenFile(QWidget *, const QString &title, const QString &current, const QStringList &) override
    {
        return openPath ? openPath(title, current) : QString();
    }
    std::optional<std::string> Password(QWidget *) override { return password ? password() : std::nullopt; }
    int Exec(QDialog &dialog) override { return exec ? exec(dialog) : int(QDialog::Rejected); }
};

} // namespace testsupport
