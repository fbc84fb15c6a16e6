// Errors reach the user in a message box. Qt must not see an exception leave a slot or an event
// handler, so user actions run through Guarded(), which shows any error instead.
#pragma once

#include <QtCore/QString>

#include <exception>
#include <functional>

class QWidget;

namespace Messages {

// Shows text in a modal error box over parent (the active window when null). While
// SetQuiet(true) is in force (tests), the text is only recorded and traced.
void ShowError(QWidget *parent, const QString &text);

// Runs action; an exception is shown with ShowError and false is returned.
bool Guarded(QWidget *parent, const std::function<void()> &action);

void SetQuiet(bool quiet);
// The last error shown or recorded (tests).
QString LastError();

} // namespace Messages
