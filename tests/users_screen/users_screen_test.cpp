// The users screen over a real embedded database: add, edit, delete with their refusals, the
// buttons following the focus, the status images, the stored layout, the password, the dialog's
// OK rule and the two prompts.
#include "../history_screen/ScreenDatabase.h"

#include "app/history/HistoryFrame.h"
#include "app/startup/ScreenClasses.h"
#include "app/users/SetUserForm.h"
#include "app/services/Prompts.h"
#include "app/services/UserPrompts.h"
#include "app/users/UsersFrame.h"
#include "history/CountingRules.h"
#include "history/UserRules.h"
#include "platform/Beep.h"
#include "visual/NoxEdit.h"
#include "visual/NoxPanel.h"

#include <QtCore/QTimer>
#include <fstream>
#include <sstream>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

namespace {

// A global object, so it lives from before the first test until the program ends.
dbtest::PrivateFirebirdLock g_lock;

// Opens the users screen with scripted prompts: the input box returns m_answer, and each question
// is recorded in m_questions and answered with m_yes.
class UsersScreenTest : public ScreenDatabaseTest {
protected:
    std::unique_ptr<TfraUsers> Open()
    {
        // The lambda reads m_answer only when the prompt is asked, so a test can change the answer
        // between triggers without opening the screen again.
        Prompts().input = [this](const QString &, const QString &, int) { return m_answer; };
        Prompts().answer = [this](const QString &question) {
            m_questions << question;
            return m_yes;
        };
        auto screen = std::make_unique<TfraUsers>(nullptr, Context());
        screen->resize(500, 400);
        return screen;
    }
    // How the employee dialog is answered: true for OK.
    void OnEditDialog(std::function<bool(TfrmSetUser &dialog)> answer)
    {
        // The screen shows its employee dialog through Prompts().Exec; the cast expects a
        // TfrmSetUser, and true maps to Accepted (as OK) and false to Rejected.
        Prompts().exec = [answer = std::move(answer)](QDialog &dialog) {
            return answer(static_cast<TfrmSetUser &>(dialog)) ? int(QDialog::Accepted) : int(QDialog::Rejected);
        };
    }
    static void Focus(TfraUsers &screen, int id)
    {
        // RowOfID gives -1 for an ID that is not listed; the fatal assertion then leaves only this
        // helper, but the test is marked as failed.
        const int row = RowOfID(*screen.Grid(), id);
        ASSERT_GE(row, 0) << "user " << id << " is not listed";
        // The screen's delete and edit actions follow the grid's current index.
        screen.Grid()->setCurrentIndex(screen.Grid()->model()->index(row, 0));
    }
    // The users in the database, read on a connection of their own.
    std::map<int, std::pair<std::string, int>> StoredUsers()
    {
        TdmDatabase other(TDatabaseOptions{DatabaseFile()});
        // Keyed by ID, so comparisons do not depend on the order of the rows.
        std::map<int, std::pair<std::string, int>> users;
        IMemDataSetPtr table = other.GetUsers();
        for (TMemRecord *r = table->First(); r; r = r->Next())
            users[r->GetInteger("ID")] = {r->GetAnsiString("NAME"), r->GetInteger("STATUS")};
        return users;
    }

    // nullopt answers the input box with Cancel; an empty QString answers OK with nothing typed.
    std::optional<QString> m_answer;
    bool m_yes = true;
    QStringList m_questions;
};

TEST_F(UsersScreenTest, ListsUsersWithStatusImagesAndNoAnonymousRow)
{
    const std::int32_t anna = Db().AddUser("Anna");
    const std::int32_t bram = Db().AddUser("Bram");
    // Status 0 makes Bram inactive, so his status image (11) differs from active Anna's (12)
    // below.
    Db().UpdateUser("Bram", 0, bram);
    auto screen = Open();
    TDataSetList &grid = *screen->Grid();
    // Only the two added users are listed; no anonymous row appears in the grid.
    ASSERT_EQ(grid.RowCount(), 2);
    EXPECT_EQ(grid.model()->columnCount(), 3);
    EXPECT_EQ(grid.model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("ID"));
    const dataview::IMemDataViewPtr &view = grid.View();
    EXPECT_EQ(view->GetImageIndex(*history::FindByID(view->DataSet(), 0, anna), 2), 12);
    EXPECT_EQ(view->GetImageIndex(*history::FindByID(view->DataSet(), 0, bram), 2), 11);
    EXPECT_EQ(Cell(grid, RowOfID(grid, bram), 1), QStringLiteral("Bram"));
    // The status column shows its image only, with no text.
    EXPECT_EQ(Cell(grid, RowOfID(grid, bram), 2).trimmed(), QString());
    // Three title buttons in the order add, delete, edit.
    ASSERT_EQ(screen->MainPanel()->Buttons()->Count(), 3);
    EXPECT_EQ(screen->MainPanel()->Buttons()->Item(0)->Action(), screen->AddAction());
    EXPECT_EQ(screen->MainPanel()->Buttons()->Item(1)->Action(), screen->DeleteAction());
    EXPECT_EQ(screen->MainPanel()->Buttons()->Item(2)->Action(), screen->EditAction());
    EXPECT_FALSE(screen->Images()->Tile(7).isNull());
    EXPECT_FALSE(screen->Images()->Tile(12).isNull());
}

// Delete and edit are enabled only while a row is focused; add is always enabled.
TEST_F(UsersScreenTest, DeleteAndEditFollowTheFocusedRow)
{
    const std::int32_t anna = Db().AddUser("Anna");
    auto screen = Open();
    EXPECT_FALSE(screen->DeleteAction()->isEnabled());
    EXPECT_FALSE(screen->EditAction()->isEnabled());
    EXPECT_TRUE(screen->AddAction()->isEnabled());
    Focus(*screen, anna);
    EXPECT_TRUE(screen->DeleteAction()->isEnabled());
    EXPECT_TRUE(screen->EditAction()->isEnabled());
    screen->Grid()->setCurrentIndex(QModelIndex());
    EXPECT_FALSE(screen->DeleteAction()->isEnabled());
    EXPECT_FALSE(screen->EditAction()->isEnabled());
    // Run without a focused row, the operations do nothing.
    bool dialogShown = false;
    // The assignment evaluates to true, so the dialog is also answered with OK if it appears.
    OnEditDialog([&](TfrmSetUser &) { return dialogShown = true; });
    // Calling the handlers directly bypasses the disabled actions, which proves that the handlers
    // themselves check for a focused row.
    screen->acEditExecute();
    screen->acDeleteExecute();
    EXPECT_FALSE(dialogShown);
    EXPECT_TRUE(m_questions.isEmpty());
    EXPECT_EQ(StoredUsers().count(anna), 1u);
}

TEST_F(UsersScreenTest, AddingAnEmptyNameBeepsAndAddsNothing)
{
    auto screen = Open();
    platform::BeepRecorder beeps;
    // OK with nothing typed is refused with a beep; Cancel, below, is refused silently.
    m_answer = QString();
    screen->AddAction()->trigger();
    EXPECT_EQ(beeps.Requests().size(), 1u);
    EXPECT_EQ(screen->Grid()->RowCount(), 0);
    // The database may hold one row besides the listed users, so an empty table or a single row
    // both pass.
    EXPECT_TRUE(StoredUsers().empty() || StoredUsers().size() == 1u) << "only the anonymous row";
    EXPECT_EQ(StoredUsers().count(1), 0u);

    beeps.Clear();
    m_answer = std::nullopt; // cancelled
    // With Cancel there is no beep and no row.
    screen->AddAction()->trigger();
    EXPECT_TRUE(beeps.Requests().empty());
    EXPECT_EQ(screen->Grid()->RowCount(), 0);
}

TEST_F(UsersScreenTest, ANewUserIsActiveFocusedAndStored)
{
    Db().AddUser("Anna");
    auto screen = Open();
    screen->show();
    // A name with characters outside ASCII, given as UTF-8; it must come back byte for byte from
    // the focused record and from the database.
    m_answer = QString::fromUtf8("Carla \xC3\xA9");
    screen->AddAction()->trigger();
    TDataSetList &grid = *screen->Grid();
    ASSERT_EQ(grid.RowCount(), 2);
    TMemRecord *focused = grid.SelectedRecord();
    ASSERT_NE(focused, nullptr);
    EXPECT_EQ(focused->GetAnsiString("NAME"), "Carla \xC3\xA9");
    // A new user starts active (status 1), which gives the active image 12.
    EXPECT_EQ(focused->GetInteger("STATUS"), 1);
    EXPECT_EQ(grid.View()->GetImageIndex(*focused, 2), 12);
    EXPECT_TRUE(screen->DeleteAction()->isEnabled());
    const auto stored = StoredUsers();
    ASSERT_EQ(stored.count(focused->GetInteger("ID")), 1u);
    EXPECT_EQ(stored.at(focused->GetInteger("ID")), (std::pair<std::string, int>{"Carla \xC3\xA9", 1}));
}

TEST_F(UsersScreenTest, DeactivatingKeepsTheUserListedAndOfferedByTheHistory)
{
    const std::int32_t anna = Db().AddUser("Anna");
    auto screen = Open();
    Focus(*screen, anna);
    // The dialog opens filled with the focused user: name, active status (index 1) and a locked ID
    // field that shows UserID.
    OnEditDialog([](TfrmSetUser &dialog) {
        EXPECT_EQ(dialog.NameEdit()->text(), QStringLiteral("Anna"));
        EXPECT_EQ(dialog.StatusCombo()->ItemIndex(), 1);
        EXPECT_EQ(dialog.IdEdit()->text().toInt(), dialog.UserID());
        EXPECT_TRUE(dialog.IdEdit()->Locked());
        dialog.NameEdit()->setText(QStringLiteral("Anna B"));
        // Index 0 is the inactive status.
        dialog.StatusCombo()->SetItemIndex(0);
        EXPECT_TRUE(dialog.OkButton()->isEnabled());
        return true;
    });
    screen->EditAction()->trigger();
    TDataSetList &grid = *screen->Grid();
    ASSERT_EQ(grid.RowCount(), 1);
    EXPECT_EQ(Cell(grid, 0, 1), QStringLiteral("Anna B"));
    EXPECT_EQ(grid.View()->GetImageIndex(*history::FindByID(grid.View()->DataSet(), 0, anna), 2), 11);
    EXPECT_EQ(StoredUsers().at(anna), (std::pair<std::string, int>{"Anna B", 0}));

    // An inactive employee is still offered by the history screen's employee list.
    TfraHistory history(nullptr, Context([] { return 45000.0; }));
    EXPECT_EQ(history.EmployeeIDs(), (std::vector<std::int32_t>{-2, anna}));
}

TEST_F(UsersScreenTest, DeletingAUserWithCountingsIsRefusedAndTheRowStays)
{
    const std::int32_t anna = Db().AddUser("Anna");
    const std::int32_t bram = Db().AddUser("Bram");
    // Anna's counting is what makes the database refuse to delete her.
    AddCounting(anna, 45000.5);
    auto screen = Open();

    Focus(*screen, anna);
    screen->DeleteAction()->trigger();
    // The question comes first; with Yes, the deletion is then refused because of the counting,
    // and the screen reports it as an error.
    ASSERT_EQ(m_questions.size(), 1);
    EXPECT_EQ(m_questions.front(), QStringLiteral("UserDeleteAYS"));
    EXPECT_EQ(Prompts().LastError(), QStringLiteral("CannotDeleteUser"));
    EXPECT_EQ(screen->Grid()->RowCount(), 2);
    EXPECT_EQ(StoredUsers().count(anna), 1u);

    // No: nothing happens.
    m_yes = false;
    // With No, Bram stays in the list and in the database.
    Focus(*screen, bram);
    screen->DeleteAction()->trigger();
    EXPECT_EQ(screen->Grid()->RowCount(), 2);
    EXPECT_EQ(StoredUsers().count(bram), 1u);

    // Yes for a user without countings: gone from list and database.
    m_yes = true;
    // Bram is still focused from before, so this Yes deletes him.
    screen->DeleteAction()->trigger();
    EXPECT_EQ(screen->Grid()->RowCount(), 1);
    EXPECT_EQ(RowOfID(*screen->Grid(), bram), -1);
    EXPECT_EQ(StoredUsers().count(bram), 0u);
}

TEST_F(UsersScreenTest, EditDialogOkFollowsTheFields)
{
    TfrmSetUser dialog;
    // SetUser takes the name, the status index and the ID, in that order.
    EXPECT_EQ(dialog.size(), QSize(322, 127));
    ASSERT_EQ(dialog.StatusCombo()->Items().size(), 2);
    EXPECT_EQ(dialog.StatusCombo()->Items().at(0), QStringLiteral("StatusInactive"));
    dialog.SetUser("Anna", 1, 7);
    EXPECT_TRUE(dialog.OkButton()->isEnabled());
    const struct {
        const char *name;
        QString user;
        int status;
        bool ok;
    } cases[] = {
        {"name cleared", QString(), 1, false},
        {"name typed again", QStringLiteral("A"), 1, true},
        {"no status", QStringLiteral("A"), -1, false},
        {"inactive", QStringLiteral("A"), 0, true},
    };
    // The OK button is enabled only when the name is non-empty and a status is chosen; -1 selects
    // no status.
    for (const auto &c : cases) {
        dialog.NameEdit()->setText(c.user);
        dialog.StatusCombo()->SetItemIndex(c.status);
        EXPECT_EQ(dialog.OkButton()->isEnabled(), c.ok) << c.name;
    }
    EXPECT_EQ(dialog.NameEdit()->maxLength(), 64) << "the characters USERS.NAME can hold at most";
    // The column counts characters: one outside ASCII counts once, like any other.
    QString twoByte;
    // 64 characters that take two bytes each in UTF-8: 128 bytes, but still within the
    // 64-character limit.
    for (int i = 0; i < 64; ++i)
        twoByte += QChar(0xE9);
    dialog.NameEdit()->setText(twoByte);
    EXPECT_TRUE(dialog.OkButton()->isEnabled()) << "64 two-byte characters fill the column";
    EXPECT_EQ(dialog.NameEdit()->text(), twoByte);
    EXPECT_EQ(dialog.UserID(), 7);
    EXPECT_EQ(dialog.NameEdit()->Label()->text(), QStringLiteral("TfrmSetUser.UserName"));
}

// The same screen with the program's own texts of the users screen.
class UsersScreenTextsTest : public UsersScreenTest {
protected:
    // Reads the program's own users.lang from the source tree, so the message below is the text
    // the program ships with.
    std::string LangText() const override
    {
        std::ifstream in(TW_SOURCE_DIR "/data/lang/users.lang", std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

TEST_F(UsersScreenTextsTest, NamesLongerThanTheColumnAreRefusedBeforeTheDatabaseSeesThem)
{
    const std::int32_t anna = Db().AddUser("Anna");
    auto screen = Open();
    const auto stored = StoredUsers();
    const QString message = QStringLiteral("Name: at most 64 characters.");
    QString twoByte; // 65 characters, 130 bytes
    for (int i = 0; i < 65; ++i)
        twoByte += QChar(0xE9);
    // 65 ASCII characters and 65 two-byte characters are both refused: the limit counts
    // characters, not bytes.
    for (const QString &name : {QString(65, QLatin1Char('x')), twoByte}) {
        SCOPED_TRACE(name.toStdString());
        // Emptying the list first means LastError reports only this trigger's message.
        Prompts().errors.clear(); // forget the previous message
        m_answer = name;
        screen->AddAction()->trigger();
        EXPECT_EQ(Prompts().LastError(), message);
        EXPECT_EQ(screen->Grid()->RowCount(), 1);
        // The check comes before the database, so nothing is stored.
        EXPECT_EQ(StoredUsers(), stored);
    }

    // What fits exactly is stored as it is.
    const std::string longest(64, 'y');
    // Down to 64 two-byte characters, exactly the limit.
    twoByte.chop(1);
    for (const std::string &name : {longest, twoByte.toStdString()}) {
        Prompts().errors.clear();
        m_answer = QString::fromStdString(name);
        screen->AddAction()->trigger();
        EXPECT_TRUE(Prompts().LastError().isEmpty()) << Prompts().LastError().toStdString();
        EXPECT_EQ(screen->Grid()->SelectedRecord()->GetAnsiString("NAME"), name);
    }
    // Anna plus the two names that fit.
    EXPECT_EQ(screen->Grid()->RowCount(), 3);
    EXPECT_EQ(StoredUsers().size(), stored.size() + 2);

    // The edit dialog's answer is checked the same way before the database is told.
    Focus(*screen, anna);
    OnEditDialog([](TfrmSetUser &dialog) {
        QString name;
        for (int i = 0; i < 65; ++i)
            name += QChar(0xFC);
        // Raising the edit's own limit lets 65 characters reach the screen, which then has to
        // refuse them itself.
        dialog.NameEdit()->setMaxLength(100); // more than the edit lets a user type: the check still holds
        dialog.NameEdit()->setText(name);     // 65 characters
        return true;
    });
    Prompts().errors.clear();
    screen->EditAction()->trigger();
    EXPECT_EQ(Prompts().LastError(), message);
    EXPECT_EQ(StoredUsers().at(anna).first, "Anna");
    EXPECT_EQ(Cell(*screen->Grid(), RowOfID(*screen->Grid(), anna), 1), QStringLiteral("Anna"));
}

// Each singleShot(0) fires inside the modal dialog's own event loop, so the box is the active
// modal widget when the lambda runs; a failed ASSERT leaves only the lambda.
TEST_F(UsersScreenTest, PromptsAnswerAsChosen)
{
    // The input box: typed text with OK, nullopt with Cancel.
    QTimer::singleShot(0, [] {
        auto *box = qobject_cast<TfrmInputBox *>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->windowTitle(), QStringLiteral("GiveUsername"));
        EXPECT_EQ(box->PromptLabel()->text(), QStringLiteral("Username"));
        QTest::keyClicks(box->Edit(), QStringLiteral("Dirk"));
        box->OkButton()->click();
    });
    EXPECT_EQ(TDialogPrompts().Input(nullptr, QStringLiteral("GiveUsername"), QStringLiteral("Username"), {}, 0),
              QStringLiteral("Dirk"));
    QTimer::singleShot(0, [] {
        auto *box = qobject_cast<TfrmInputBox *>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        QTest::keyClick(box, Qt::Key_Escape);
    });
    EXPECT_EQ(TDialogPrompts().Input(nullptr, QStringLiteral("c"), QStringLiteral("p"), {}, 0), std::nullopt);

    // The question: Yes only when Yes is pressed; Enter alone answers No.
    for (const auto &[button, expected] : {std::pair{QMessageBox::Yes, true}, std::pair{QMessageBox::No, false}}) {
        QTimer::singleShot(0, [button = button] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            box->button(button)->click();
        });
        EXPECT_EQ(TDialogPrompts().Confirm(nullptr, QStringLiteral("UserDeleteAYS")), expected);
    }
    QTimer::singleShot(0, [] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        // Return with no button clicked gives false: No is the default.
        QTest::keyClick(box, Qt::Key_Return);
    });
    EXPECT_FALSE(TDialogPrompts().Confirm(nullptr, QStringLiteral("UserDeleteAYS")));
}

TEST_F(UsersScreenTest, LayoutUnder41PasswordAndRegistration)
{
    {
        // The inner scope destroys the screen, which stores its column widths in setting list 41.
        auto screen = Open();
        screen->Grid()->setColumnWidth(1, 222);
    }
    const std::string layout = Settings()->ReadList(41);
    // The expected layout has one leading character and nine per column for three columns (1 + 27
    // = 28); column 1's entry starts at 1 + 9 = 10, where its width of 222 reads as the five
    // digits 00222.
    ASSERT_EQ(layout.size(), 1u + 9u * 3u) << layout;
    EXPECT_EQ(layout.substr(10, 5), "00222");

    // With a password set, the settings locked and a prompt that is cancelled, showing the screen
    // fails, and there is a single beep of 1000, 100.
    Settings()->Password = TSettings::PasswordDigest("secret");
    Settings()->Unlocked = false;
    Settings()->SetPasswordPrompt([] { return std::nullopt; });
    platform::BeepRecorder beeps;
    auto locked = Open();
    locked->show();
    EXPECT_FALSE(locked->isVisible());
    EXPECT_EQ(beeps.Requests(), (std::vector<platform::BeepRequest>{{1000, 100}}));

    // The registry entry for the Users control id must produce this screen class.
    EXPECT_EQ(ScreenClass(NoxControlID::Users, std::make_shared<TScreenContext>(Context())).Name, "TfraUsers");
}

// With texts that name the employee, as the translation file has them.
class UsersScreenNamingTest : public UsersScreenTest {
protected:
    std::string LangText() const override
    {
        // A minimal enUS section whose %s is replaced by the employee's name.
        return "[enUS]\nUserDeleteAYS=Delete \"%s\"?\nUserNameExists=\"%s\" exists\nUserNameEmpty=Enter a name\n";
    }
};

TEST_F(UsersScreenNamingTest, BlankNamesAreRefusedWithAMessage)
{
    auto screen = Open();
    // Blank names and names of spaces only are all refused with the message and one beep.
    for (const char *blank : {"", " ", "   "}) {
        platform::BeepRecorder beeps;
        Prompts().errors.clear();
        m_answer = QString::fromLatin1(blank);
        screen->AddAction()->trigger();
        EXPECT_EQ(Prompts().LastError(), QStringLiteral("Enter a name")) << "'" << blank << "'";
        EXPECT_EQ(beeps.Requests().size(), 1u) << "'" << blank << "'";
        EXPECT_EQ(screen->Grid()->RowCount(), 0) << "'" << blank << "'";
    }
    EXPECT_EQ(StoredUsers().count(1), 0u);
}

TEST_F(UsersScreenNamingTest, ADuplicateNameIsStoredOnlyWhenConfirmed)
{
    const std::int32_t anna = Db().AddUser("Anna");
    const std::int32_t bram = Db().AddUser("Bram");
    auto screen = Open();
    struct Case {
        const char *typed;
        bool yes;
        bool asked;
        int rowsAfter;
    };
    // Rows add up across the cases: "anna" matches Anna despite the case and, with No, is not
    // added (2 rows); " ANNA " matches too and, with Yes, is added (3); "Carla" matches no one and
    // is added without a question (4).
    for (const Case &c :
         {Case{"anna", false, true, 2}, Case{" ANNA ", true, true, 3}, Case{"Carla", false, false, 4}}) {
        m_questions.clear();
        m_yes = c.yes;
        m_answer = QString::fromLatin1(c.typed);
        const std::size_t storedBefore = StoredUsers().size();
        const int rowsBefore = screen->Grid()->RowCount();
        screen->AddAction()->trigger();
        if (c.asked) {
            // The question quotes the name exactly as typed, spaces included.
            EXPECT_EQ(m_questions, QStringList{QStringLiteral("\"%1\" exists").arg(QString::fromLatin1(c.typed))})
                << c.typed;
        } else {
            EXPECT_TRUE(m_questions.isEmpty()) << c.typed;
        }
        EXPECT_EQ(screen->Grid()->RowCount(), c.rowsAfter) << c.typed;
        // The number of stored users grows by exactly as many as the grid's rows.
        EXPECT_EQ(StoredUsers().size() - storedBefore, static_cast<std::size_t>(c.rowsAfter - rowsBefore))
            << c.typed << ": stored exactly when listed";
    }

    // Renaming Bram to Anna's name asks too; keeping his own name does not.
    for (const auto &[name, asked] : {std::pair{"Anna", true}, std::pair{"Bram", false}}) {
        m_questions.clear();
        // With No, the rename to Anna is dropped; keeping Bram's own name asks nothing and changes
        // nothing.
        m_yes = false;
        Focus(*screen, bram);
        OnEditDialog([name = name](TfrmSetUser &dialog) {
            dialog.NameEdit()->setText(QString::fromLatin1(name));
            return true;
        });
        screen->EditAction()->trigger();
        EXPECT_EQ(m_questions.size(), asked ? 1 : 0) << name;
        EXPECT_EQ(StoredUsers().at(bram).first, "Bram") << name;
    }
    EXPECT_EQ(StoredUsers().at(anna).first, "Anna");
}

TEST_F(UsersScreenNamingTest, TheDeleteQuestionNamesTheEmployee)
{
    const std::int32_t anna = Db().AddUser("Anna");
    Db().AddUser("Bram");
    auto screen = Open();
    m_yes = false;
    Focus(*screen, anna);
    screen->DeleteAction()->trigger();
    // %s replaced by the focused user's name.
    EXPECT_EQ(m_questions, QStringList{QStringLiteral("Delete \"Anna\"?")});
    EXPECT_EQ(StoredUsers().count(anna), 1u);
}

TEST_F(UsersScreenTest, TheNewNameStopsAtItsLimitWhileTyping)
{
    const QString typed = QString(70, QLatin1Char('x'));
    // Capturing `typed` by reference is sound because Input below blocks until the box is closed,
    // so `typed` still exists when the lambda runs.
    QTimer::singleShot(0, [&typed] {
        auto *box = qobject_cast<TfrmInputBox *>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        QTest::keyClicks(box->Edit(), typed);
        // Of the 70 keys typed, only the first MaxUserNameLength characters are kept.
        EXPECT_EQ(box->Edit()->text().size(), users::MaxUserNameLength) << "what is typed stays, up to the limit";
        box->OkButton()->click();
    });
    EXPECT_EQ(TDialogPrompts().Input(nullptr, QStringLiteral("c"), QStringLiteral("p"), {}, users::MaxUserNameLength),
              QString(users::MaxUserNameLength, QLatin1Char('x')));
}

} // namespace

TW_GUI_TEST_MAIN()
