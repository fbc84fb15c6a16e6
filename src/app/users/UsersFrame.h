// TfraUsers (control ID 4): the employees who can be named on a counting. Add, edit (name and
// status) and delete through the three buttons of the title bar (also Insert, F2 or Enter, and
// Delete); every change goes to the database at once and then to the list.
#pragma once

#include "app/services/ScreenContext.h"
#include "visual/NoxForm.h"

#include <QtCore/QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace Ui {
class TfraUsers;
}
class QAction;
class TDataSetList;
class TdmDatabase;
class TfrmSetUser;
class TMemRecord;
class TNoxImageList;
class TNoxPanel;

class TfraUsers : public TNoxFrame {
    Q_OBJECT

public:
    // Asks the settings password first (through the context's settings); every question, message
    // and dialog goes through the context's prompts.
    TfraUsers(QWidget *parent, const TScreenContext &context);
    ~TfraUsers() override;

    // Refuses to show the screen after a failed settings password.
    void setVisible(bool visible) override;
    bool PasswordFailed() const { return m_passwordFailed; }

    TNoxPanel *MainPanel() const;
    TDataSetList *Grid() const { return m_grid; }
    TNoxImageList *Images() const { return m_images; }
    QAction *AddAction() const;
    QAction *DeleteAction() const;
    QAction *EditAction() const;

    void acAddExecute();
    void acEditExecute();
    void acDeleteExecute();

private:
    void FocusChanged(TMemRecord *record);
    // A name another employee (not ownId) already has is stored only when the user says so.
    bool NameMayBeStored(const std::string &name, std::optional<std::int32_t> ownId);

    // Refuses a name USERS.NAME cannot hold with the program's own message, before the database
    // answers with its truncation error.
    bool NameFits(const std::string &name);

    std::unique_ptr<Ui::TfraUsers> ui;
    TScreenContext m_context;
    TdmDatabase *m_database;
    TDataSetList *m_grid = nullptr;
    TNoxImageList *m_images = nullptr;
    int m_idField = -1, m_nameField = -1, m_statusField = -1;
    bool m_passwordFailed = false;
};
