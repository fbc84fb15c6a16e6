/*
 * Lists the database's users in a grid and adds, edits and deletes them through three actions
 * shown on the panel's title bar. The constructor builds one image list for both the actions and
 * the grid, binds the grid to the database's users data set, then loads the saved grid layout and
 * runs the settings password gate. A failed gate keeps the frame hidden and stops the destructor
 * from saving the layout. Each action validates the name, writes the database first and only then
 * changes the in-memory record and refreshes the grid.
 */
#include "app/users/UsersFrame.h"

#include "ui_TfraUsers.h"

#include "visual/DataSetList.h"
#include "app/services/ScreenIcons.h"
#include "app/services/Prompts.h"
#include "app/services/PanelAdjust.h"
#include "app/users/SetUserForm.h"
#include "base/Assert.h"
#include "data/Database.h"
#include "history/CountingRules.h"
#include "history/UserRules.h"
#include "platform/Beep.h"
#include "shell/Settings.h"
#include "shell/Translations.h"
#include "visual/NoxImageList.h"
#include "visual/NoxPanel.h"

namespace {

constexpr int kGridLayout = 41; // number of the grid layout in the settings
// The images of the screen's list: 7 edit, 8 add, 9 delete, 11 inactive, 12 active.
constexpr int kImageEdit = 7, kImageAdd = 8, kImageDelete = 9, kImageStatus = 11;
// The tone standing for the system's default beep.
constexpr int kDefaultBeepHz = 800, kDefaultBeepMs = 150;

// Looks the key up through Translate and turns the std::string result into the QString that the
// prompts take.
QString Tr(const char *key) { return QString::fromStdString(Translate(key)); }

} // namespace

TfraUsers::TfraUsers(QWidget *parent, const TScreenContext &context)
    : TNoxFrame(parent), ui(std::make_unique<Ui::TfraUsers>()), m_context(context), m_database(context.Database)
{
    ui->setupUi(this);
    ApplyDesignedTexts();
    // Every later step dereferences the database and the prompts, so the context must supply both.
    TW_ASSERT(m_database != nullptr && m_context.Prompts != nullptr, "UnitUsersFrame");

    AdjustPanel(ui->pnlMain);
    ui->pnlMain->SetTitleHeight(28); // this screen's own title height over the standard look

    // The screen's own images, shared by the title buttons and the list.
    m_images = new TNoxImageList(this);
    const std::pair<int, ScreenIcon> tiles[] = {{kImageEdit, ScreenIcon::EditUser},
                                                {kImageAdd, ScreenIcon::AddUser},
                                                {kImageDelete, ScreenIcon::DeleteUser},
                                                {kImageStatus, ScreenIcon::UserInactive},
                                                {kImageStatus + 1, ScreenIcon::UserActive}};
    // Every index from 0 to kImageStatus + 1 gets a tile, so a list position equals its image
    // number: index 10 stays a transparent 16x16 tile, while index 12 gets the active-user icon.
    for (int i = 0; i <= kImageStatus + 1; ++i) {
        QPixmap tile(16, 16);
        tile.fill(Qt::transparent);
        for (const auto &[index, icon] : tiles)
            if (index == i)
                tile = ScreenIconPixmap(icon);
        m_images->Add(tile);
    }
    ui->acAdd->setIcon(QIcon(m_images->Tile(kImageAdd)));
    ui->acDelete->setIcon(QIcon(m_images->Tile(kImageDelete)));
    ui->acEdit->setIcon(QIcon(m_images->Tile(kImageEdit)));
    // Each action becomes a title button and is also added to the frame itself, where Qt looks for
    // the actions' shortcuts.
    for (QAction *action : {ui->acAdd, ui->acDelete, ui->acEdit}) {
        ui->pnlMain->Buttons()->Add(action);
        addAction(action);
    }
    // The lambdas below hold a reference to the prompts object itself, not to the context's
    // pointer.
    IPrompts &prompts = *m_context.Prompts;
    connect(ui->acAdd, &QAction::triggered, this,
            [this, &prompts] { Guarded(prompts, this, [this] { acAddExecute(); }); });
    connect(ui->acDelete, &QAction::triggered, this,
            [this, &prompts] { Guarded(prompts, this, [this] { acDeleteExecute(); }); });
    connect(ui->acEdit, &QAction::triggered, this,
            [this, &prompts] { Guarded(prompts, this, [this] { acEditExecute(); }); });

    // The list of users.
    m_grid = new TDataSetList(ui->pnlLeft);
    m_grid->setObjectName(QStringLiteral("grdUsers"));
    m_grid->setAccessibleName(QString::fromStdString(TranslateIn("TfraUsers", "UserList")));
    ui->layLeft->addWidget(m_grid);
    IMemDataSetPtr users = m_database->GetUsers();
    // The field indices are read once and are used for every later read and write of the user
    // records.
    m_idField = users->FieldByName("ID");
    m_nameField = users->FieldByName("NAME");
    m_statusField = users->FieldByName("STATUS");
    auto view = dataview::NewMemDataView(users);
    dataview::TMemViewColumn &id = view->AddColumn();
    id.Caption = "ID";
    id.Fields = {m_idField};
    id.Width = 50;
    dataview::TMemViewColumn &name = view->AddColumn();
    name.Caption = Translate("Name");
    name.Fields = {m_nameField};
    name.Width = 200;
    dataview::TMemViewColumn &status = view->AddColumn();
    status.Caption = Translate("Status");
    status.Fields = {m_statusField};
    status.Width = 60;
    // With the offset of kImageStatus, a status of 0 falls on image 11 (inactive) and a status of
    // 1 on image 12 (active).
    status.ImageField = m_statusField;
    status.ImageOffset = kImageStatus;
    // The text is a single space, so the column shows only the image and no number.
    status.OnText = [](const TMemRecord &) { return std::u16string(u" "); };
    m_grid->SetView(view);
    // The buttons follow the focus at once; Enter and a double click open the focused user.
    m_grid->SetChangeDelay(0);
    m_grid->OnChange = [this](TDataSetList &, TMemRecord *record) { FocusChanged(record); };
    connect(m_grid, &QAbstractItemView::activated, this,
            [this, &prompts] { Guarded(prompts, this, [this] { acEditExecute(); }); });
    // The grid asks for icons by index, so the status offset above indexes this same list.
    m_grid->SetImages([this](int index) { return QIcon(m_images->Tile(index)); });

    // Without settings, no layout is loaded and no password is asked, and the screen stays usable.
    if (TSettings *settings = m_context.Settings) {
        m_grid->LoadLayout(settings->ReadList(kGridLayout));
        if (!PassSettingsGate(*settings)) {
            // The flag is set before hide so that setVisible keeps refusing any later attempt to
            // show the frame.
            m_passwordFailed = true;
            hide();
        }
    }
}

TfraUsers::~TfraUsers()
{
    // The layout is written back only when the gate passed, so a refused screen leaves the saved
    // layout untouched.
    if (TSettings *settings = m_context.Settings; settings && !m_passwordFailed)
        settings->WriteList(kGridLayout, m_grid->SaveLayout());
}

void TfraUsers::setVisible(bool visible) { TNoxFrame::setVisible(visible && !m_passwordFailed); }

TNoxPanel *TfraUsers::MainPanel() const { return ui->pnlMain; }
QAction *TfraUsers::AddAction() const { return ui->acAdd; }
QAction *TfraUsers::DeleteAction() const { return ui->acDelete; }
QAction *TfraUsers::EditAction() const { return ui->acEdit; }

void TfraUsers::FocusChanged(TMemRecord *record)
{
    // A null record, meaning nothing is focused, disables both Edit and Delete.
    ui->acDelete->setEnabled(record != nullptr);
    ui->acEdit->setEnabled(record != nullptr);
}

void TfraUsers::acAddExecute()
{
    const std::optional<QString> name =
        m_context.Prompts->Input(this, Tr("GiveUsername"), Tr("Username"), {}, users::MaxUserNameLength);
    // No value means the input was cancelled, and nothing changes.
    if (!name)
        return;
    const std::string text = name->toStdString();
    if (users::NameBlank(text)) {
        platform::Beep(kDefaultBeepHz, kDefaultBeepMs);
        m_context.Prompts->Error(this, Tr("UserNameEmpty"));
        return;
    }
    // NameFits shows its own error; NameMayBeStored asks about a duplicate and gets no own ID,
    // because the new user has no row yet.
    if (!NameFits(text) || !NameMayBeStored(text, std::nullopt))
        return;
    // The database first: when it refuses, no row appears.
    const std::int32_t id = m_database->AddUser(text);
    IMemDataSetPtr users = m_grid->View()->DataSet();
    TMemRecord *record = users->Append();
    record->SetInteger(m_idField, id);
    record->SetAnsiString(m_nameField, text);
    // The appended record mirrors the new database row, and a new user starts with status 1, the
    // active image.
    record->SetInteger(m_statusField, 1);
    m_grid->Refresh(record);
    m_grid->setFocus();
}

void TfraUsers::acEditExecute()
{
    TMemRecord *record = m_grid->SelectedRecord();
    if (!record)
        return;
    // The ID is read before the modal dialog, because the row is looked up again by it afterwards.
    const std::int32_t id = record->GetInteger(m_idField);
    TfrmSetUser dialog(this);
    dialog.SetUser(record->GetAnsiString(m_nameField), record->GetInteger(m_statusField), id);
    if (m_context.Prompts->Exec(dialog) != QDialog::Accepted)
        return;
    // The dialog keeps the ID locked, so the row is still the same user. The database is told
    // first so the list never shows a change that was not stored.
    const std::string name = dialog.UserName();
    const int status = dialog.Status();
    // Passing the user's own ID keeps the unchanged name of this same row from counting as a
    // duplicate.
    if (!NameFits(name) || !NameMayBeStored(name, id))
        return;
    m_database->UpdateUser(name, status, dialog.UserID());
    // The row is found again by ID rather than through record; when no row has that ID, only the
    // database changes.
    if (TMemRecord *row = history::FindByID(m_grid->View()->DataSet(), m_idField, id)) {
        row->SetAnsiString(m_nameField, name);
        row->SetInteger(m_statusField, status);
    }
    m_grid->Refresh();
}

void TfraUsers::acDeleteExecute()
{
    TMemRecord *record = m_grid->SelectedRecord();
    if (!record)
        return;
    // The question names the employee, so the wrong row is not deleted by accident.
    if (!m_context.Prompts->Confirm(
            this, Tr("UserDeleteAYS")
                      .replace(QStringLiteral("%s"), QString::fromStdString(record->GetAnsiString(m_nameField)))))
        return;
    const std::int32_t id = record->GetInteger(m_idField);
    // When the database refuses the delete, an error is shown and the list keeps the row.
    try {
        m_database->DeleteUser(id);
    } catch (...) {
        m_context.Prompts->Error(this, Tr("CannotDeleteUser"));
        return;
    }
    // The rows hold records: leave the row before its record goes.
    m_grid->setCurrentIndex(QModelIndex());
    if (TMemRecord *row = history::FindByID(m_grid->View()->DataSet(), m_idField, id))
        delete row;
    m_grid->Refresh();
}

// Scans every record except the one with ownId; the first name that SameName matches decides the
// result through a confirmation, and no match returns true.
bool TfraUsers::NameMayBeStored(const std::string &name, std::optional<std::int32_t> ownId)
{
    IMemDataSetPtr users = m_grid->View()->DataSet();
    for (TMemRecord *r = users->First(); r; r = r->Next()) {
        if (ownId && r->GetInteger(m_idField) == *ownId)
            continue;
        if (users::SameName(r->GetAnsiString(m_nameField), name))
            return m_context.Prompts->Confirm(
                this, Tr("UserNameExists").replace(QStringLiteral("%s"), QString::fromStdString(name)));
    }
    return true;
}

bool TfraUsers::NameFits(const std::string &name)
{
    if (users::UserNameFits(name))
        return true;
    // The message gets the translated field label for %s and the maximum length for %d.
    m_context.Prompts->Error(
        this, Tr("UserNameTooLong")
                  .replace(QStringLiteral("%s"), QString::fromStdString(TranslateIn("TfrmSetUser", "UserName")))
                  .replace(QStringLiteral("%d"), QString::number(users::MaxUserNameLength)));
    return false;
}
