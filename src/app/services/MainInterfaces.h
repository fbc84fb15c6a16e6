// Interfaces of the main window and its action module, and the leave check of work screens.
//  * IMainForm: implemented by TfrmMain, reached through its link (the filler keeps it).
//  * IMainFormFiller: implemented by TdmMainFormFiller, a service of the default namespace while
//    the module exists; screens use it to switch screens and to write status-bar texts.
//  * ILeaveCheck: implemented by a work screen that may refuse to be left (an open counting).
#pragma once

#include "noxsystem/NoxSystem.h"

#include <QtCore/QRect>
#include <QtCore/QString>
#include <QtCore/Qt>

class QAction;

inline constexpr TGUID IID_IMainForm = TGUID::Parse("{A8519A1E-7103-43FC-B64D-B4EDBC1FDF6F}");

class IMainForm : public virtual INoxUnknown {
public:
    static constexpr TGUID IID = IID_IMainForm;
    // Replaces the work screen by a new one of control ID id and returns its link; nullptr when the
    // current screen refused to be left (then a beep sounds and the screen stays).
    // "Unknown control ID: %d" (ENoxSystem) for an unregistered id.
    virtual INoxLink *ShowMainFrame(int id) = 0;
    // Replaces the frame of the left panel; returns its link.
    virtual INoxLink *ShowSideFrame(int id) = 0;
    // Adds a button bound to action under the category captioned category (created at the end).
    virtual void AddButton(const QString &category, QAction *action) = 0;
    // Appends action under the top-level menu captioned menu (created at the end).
    virtual void AddMenuItem(const QString &menu, QAction *action) = 0;
    virtual void SetCaption(const QString &caption) = 0;
    // The image strip the button icons come from ("IMAGES80").
    virtual void SetImageListName(const QString &name) = 0;
    // Replaces the status bar's panels by count panels 150 pixels wide.
    virtual void SetStatusPanelCount(int count) = 0;
    // Sets the text of panel index; an index outside 0 .. count-1 is ignored.
    virtual void SetStatusPanelText(int index, const QString &text) = 0;
    // Sets the window state; for the normal state also the bounds.
    virtual void SetWindowState(Qt::WindowState state, const QRect &bounds) = 0;
    // The control ID of the work screen shown, 0 when none.
    virtual int MainFrameID() const = 0;
    // Marks the button of action as the selected one (nullptr: none).
    virtual void SelectButton(QAction *action) = 0;
};
TW_NOX_INTERFACE(IMainForm)

class IMainFormFiller : public virtual INoxUnknown {
public:
    static constexpr TGUID IID = IID_IMainFormFiller;
    // Keeps mainForm (nullptr clears it). With a main form: shows the status frame (control ID 1)
    // in its side panel and sets its caption to the translation of "MainformTitle".
    virtual void SetMainForm(IMainForm *mainForm) = 0;
    // Puts the actions on the button bar and into the menus.
    virtual void FillMenus() = 0;
    // ShowMainFrame of the main form; nullptr without a main form.
    virtual INoxLink *ShowFrame(int id) = 0;
    virtual void SetStatusPanelCount(int count) = 0;
    virtual void SetStatusText(int index, const QString &text) = 0;
};
TW_NOX_INTERFACE(IMainFormFiller)

class ILeaveCheck : public virtual INoxUnknown {
public:
    static constexpr TGUID IID = IID_ILeaveCheck;
    // Called before the screen is replaced, with canLeave preset to true; set it to false to stay.
    virtual void CheckLeave(bool &canLeave) = 0;
};
TW_NOX_INTERFACE(ILeaveCheck)
