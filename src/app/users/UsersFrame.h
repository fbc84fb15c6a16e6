// TfraUsers (control ID 4): the employees who can be named on a counting. Add, edit (name and
// status) and delete through the three buttons of the title bar (also Insert, F2 or Enter, and
// Delete); every change goes to the database at once and then to the list.
#pragma once

#include "visual/NoxForm.h"

#include <QtCore/QString>

#include <cstdint>
#include <functional>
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
    // database: default the program's database module.
    explicit TfraUsers(QWidget *parent = nullptr, TdmDatabase *database = nullptr);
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

    // The prompts, replaceable so tests need nobody at the keyboard. AskName: the entered name or
    // nullopt when cancelled; Confirm: true for Yes; RunEditDialog: true when it ends with OK.
    std::function<std::optional<QString>(const QString &caption, const QString &prompt)> AskName;
    std::function<bool(const QString &question)> Confirm;
    std::function<bool(TfrmSetUser &dialog)> RunEditDialog;

private:
    void FocusChanged(TMemRecord *record);
    // A name another employee (not ownId) already has is stored only when the user says so.
    bool NameMayBeStored(const std::string &name, std::optional<std::int32_t> ownId);

    std::unique_ptr<Ui::TfraUsers> ui;
    TdmDatabase *m_database;
    TDataSetList *m_grid = nullptr;
    TNoxImageList *m_images = nullptr;
    int m_idField = -1, m_nameField = -1, m_statusField = -1;
    bool m_passwordFailed = false;
};
