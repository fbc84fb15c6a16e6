// Errors reach the user in a message box. Qt must not see an exception leave a slot or an event
// handler, so user actions run through Guarded(), which shows any error instead.
//
// The screens show theirs through the prompts of their context; these functions serve the parts
// around them (main window, start-up, viewer) with the program's prompts, which start-up sets to
// the ones it was given (a test's scripted prompts, or the real dialogs).
#pragma once

#include <QtCore/QString>

#include <exception>
#include <functional>

class IPrompts;
class QWidget;

namespace Messages {

// The program's prompts: the real dialogs unless SetPrompts handed over others.
IPrompts &Prompts();
// nullptr: the real dialogs again. The prompts must outlive their use.
void SetPrompts(IPrompts *prompts);

// Shows text as an error through Prompts() over parent (the active window when null).
void ShowError(QWidget *parent, const QString &text);

// Runs action; an exception is shown with ShowError and false is returned.
bool Guarded(QWidget *parent, const std::function<void()> &action);

// The last error shown through ShowError.
QString LastError();

} // namespace Messages
