// Every question, message and file dialog of the desktop program goes through one interface, so
// that the program shows real dialogs and a test answers them all one way (tests/support has a
// scripted one). Screens reach it through their context; start-up holds the program's.
#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <optional>
#include <string>

class QDialog;
class QWidget;

class IPrompts {
public:
    virtual ~IPrompts() = default;

    // A modal error box over parent (the active window when null).
    virtual void Error(QWidget *parent, const QString &text) = 0;
    // A modal information box.
    virtual void Inform(QWidget *parent, const QString &text) = 0;
    // A Yes/No question (No is the default, so Enter never confirms by accident); true for Yes.
    virtual bool Confirm(QWidget *parent, const QString &question) = 0;
    // A one-line input box; the text when it ends with OK, nullopt when cancelled. maxLength > 0: the
    // edit takes no more characters than that while typing.
    virtual std::optional<QString> Input(QWidget *parent, const QString &caption, const QString &prompt,
                                         const QString &text, int maxLength) = 0;
    // Where to save a report's CSV file (".csv" added when missing, overwriting confirmed); empty when
    // cancelled.
    virtual QString CsvSavePath(QWidget *parent, const QString &title) = 0;
    // An existing file to open, starting at current (its folder, the file selected), offering the
    // name filters; empty when cancelled.
    virtual QString OpenFile(QWidget *parent, const QString &title, const QString &current,
                             const QStringList &filters) = 0;
    // The settings password (UTF-8) when the prompt ends with OK, nullopt when cancelled.
    virtual std::optional<std::string> Password(QWidget *parent) = 0;
    // Runs one of the program's own dialogs modally and returns its result (QDialog::Accepted...).
    virtual int Exec(QDialog &dialog) = 0;
};

// The program's prompts: real modal dialogs.
class TDialogPrompts final : public IPrompts {
public:
    void Error(QWidget *parent, const QString &text) override;
    void Inform(QWidget *parent, const QString &text) override;
    bool Confirm(QWidget *parent, const QString &question) override;
    std::optional<QString> Input(QWidget *parent, const QString &caption, const QString &prompt, const QString &text,
                                 int maxLength) override;
    QString CsvSavePath(QWidget *parent, const QString &title) override;
    QString OpenFile(QWidget *parent, const QString &title, const QString &current,
                     const QStringList &filters) override;
    std::optional<std::string> Password(QWidget *parent) override;
    int Exec(QDialog &dialog) override;
};

// Runs action; an exception is shown through prompts as an error and false is returned. Qt must not
// see an exception leave a slot or an event handler, so user actions run through this.
bool Guarded(IPrompts &prompts, QWidget *parent, const std::function<void()> &action);
