// TdmMainFormFiller: the action module of the main window. It owns the user actions (count,
// settings, information, users, history, exit, help, about, feedback), puts them on the main
// window's button bar and menus, and is the IMainFormFiller service while it exists, through which
// screens switch screens and write status-bar texts.
#pragma once

#include "app/services/MainInterfaces.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <memory>

class QAction;
class QWidget;

class TdmMainFormFiller : public QObject, public IMainFormFiller {
    Q_OBJECT

public:
    // Creates the actions with their designed texts translated and registers the service (when a
    // link system exists).
    explicit TdmMainFormFiller(QObject *parent = nullptr);
    // Unregisters the service.
    ~TdmMainFormFiller() override;

    // IMainFormFiller
    void SetMainForm(IMainForm *mainForm) override;
    void FillMenus() override;
    INoxLink *ShowFrame(int id) override;
    void SetStatusPanelCount(int count) override;
    void SetStatusText(int index, const QString &text) override;

    IMainForm *MainForm() const { return m_mainForm; }

    QAction *acCount = nullptr;
    QAction *acSettings = nullptr;
    QAction *acInformation = nullptr;
    QAction *acUsers = nullptr;
    QAction *acHistory = nullptr;
    QAction *acExit = nullptr;
    QAction *acHelp = nullptr;
    QAction *acAbout = nullptr;
    QAction *acFeedback = nullptr;

private:
    QAction *MakeAction(const char *name, const char *caption, const char *hint, int imageIndex);
    QWidget *MainWindow() const;
    // A user's choice of a screen: the shown one stays, a protected one asks for the password first.
    void ShowScreen(int id);
    QAction *ScreenAction(int id) const;
    // The button bar marks the shown screen's button (also after a refused switch).
    void SelectShownButton();
    void ShowAbout();

    IMainForm *m_mainForm = nullptr;
    std::shared_ptr<IMainFormFiller> m_service; // the registered, non-owning reference
};
