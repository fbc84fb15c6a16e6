/*
 * Holds the program-wide prompts and the last error shown. Prompts() returns the ones set by
 * SetPrompts, or else a dialog set created on first use, and ShowError and Guarded route every
 * error through them.
 */
#include "app/services/Messages.h"

#include "app/services/Prompts.h"

namespace Messages {
namespace {
IPrompts *g_prompts = nullptr;
QString g_last;
} // namespace

IPrompts &Prompts()
{
    static TDialogPrompts dialogs;
    return g_prompts ? *g_prompts : dialogs;
}

void SetPrompts(IPrompts *prompts) { g_prompts = prompts; }

void ShowError(QWidget *parent, const QString &text)
{
    g_last = text;
    Prompts().Error(parent, text);
}

bool Guarded(QWidget *parent, const std::function<void()> &action)
{
    try {
        action();
        return true;
    } catch (const std::exception &e) {
        ShowError(parent, QString::fromUtf8(e.what()));
    } catch (...) {
        ShowError(parent, QStringLiteral("Unexpected error"));
    }
    return false;
}

QString LastError() { return g_last; }

} // namespace Messages
