// Renders the history and users screens at 1280 x 800 over a temporary database with a few
// employees and countings (docs/screenshots/history.png and users.png):
//     screens_screenshot <translations.lang> <history.png> <users.png>
#include "visual/DataSetList.h"
#include "app/history/HistoryFrame.h"
#include "app/services/ImageLists.h"
#include "app/services/ScreenContext.h"
#include "app/services/PanelAdjust.h"
#include "app/services/AppPaths.h"
#include "app/users/UsersFrame.h"
#include "data/Database.h"
#include "history/Periods.h"
#include "noxsystem/NoxSystem.h"
#include "shell/Translations.h"

#include "ScreenPicture.h"
#include "TempFolder.h"
#include "ScriptedPrompts.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// Encodes a values set of three records: a coin line, a note line and a total of both. Counts come
// from integer division, so 1840000 / 20000 gives 92 coins and 12000000 / 200000 gives 60 notes;
// the amounts are stored unchanged.
std::string Values(std::int64_t coins, std::int64_t notes)
{
    IMemDataSetPtr v = TdmDatabase::NewValuesDataSet();
    auto line = [&](int kind, const char *name, int count, std::int64_t total) {
        TMemRecord *r = v->Append();
        r->SetInteger(0, kind);
        r->SetAnsiString(1, name);
        r->SetInteger(2, count);
        r->SetCurrency(3, total);
    };
    line(0, "2 Euro", static_cast<int>(coins / 20000), coins);
    line(1, "20 Euro", static_cast<int>(notes / 200000), notes);
    line(5, "Total", 0, coins + notes);
    return TdmDatabase::EncodeValues(v);
}

// The screen at 1280 x 800 with the keyboard in its grid, as after a click on the chosen row.
bool Save(QWidget &screen, QWidget *grid, const char *file)
{
    // Sizes, shows and focuses the grid before saving; returns false when the picture could not be
    // written.
    screen.resize(1280, 800);
    screen.show();
    grid->setFocus();
    return testsupport::SaveScreenPicture(screen, QString::fromLocal8Bit(file));
}

} // namespace

int main(int argc, char **argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The offscreen platform is set just above with overwrite off, so a caller's own
    // QT_QPA_PLATFORM wins. It must be set before QApplication exists.
    QApplication app(argc, argv);
    // Checked after QApplication, which takes its own options out of argc and argv.
    if (argc != 4) {
        std::fprintf(stderr, "usage: screens_screenshot <translations.lang> <history.png> <users.png>\n");
        return 2;
    }
    // The database file and FIREBIRD_LOCK both point into this folder, which outlives the database
    // block below.
    const testsupport::TempFolder folder("tw-screenshot");
    ::setenv("FIREBIRD_LOCK", folder.Path().c_str(), 1);
    TTranslations::TOptions options;
    options.fileName = argv[1];
    options.systemLanguage = "enUS";
    options.harvest = false;
    CreateTranslations(options);
    CreateNoxSystem();
    const QString images = QStringLiteral(TW_SOURCE_DIR "/data/images");
    AppPaths::SetResourceDirOverride(images);
    NoxSystemRef().RegisterService(IImageLists::IID, std::make_shared<TImageLists>(images));
    NoxSystemRef().RegisterService(IPanelAdjust::IID, std::make_shared<TNoxPanelAdjust>());
    testsupport::ScriptedPrompts prompts; // nobody answers: every message is only recorded

    int result = 0;
    {
        // The block ends both screens and the database before deferred deletions run and before
        // the folder goes.
        TdmDatabase db(TDatabaseOptions{folder.File("msdata.fdb")});
        db.EnsureConnected();
        const std::int32_t anna = db.AddUser("Anna de Vries");
        const std::int32_t bram = db.AddUser("Bram Janssen");
        const std::int32_t carla = db.AddUser("Carla Müller");
        const std::int32_t dirk = db.AddUser("Dirk Smit");
        db.UpdateUser("Bram Janssen", 0, bram);
        const double today = history::EncodeDate(2024, 3, 14);
        // Times are fractions of 14 March, the latest 0.79, and the same amount is passed both
        // inside the values and as the counting total.
        const struct {
            std::int32_t user;
            double time;
            const char *till;
            std::int64_t coins, notes;
        } countings[] = {
            {anna, 0.31, "Till 1", 1840000, 12000000}, {bram, 0.33, "Till 2", 960000, 4000000},
            {-1, 0.42, "Till 1", 220000, 800000},      {carla, 0.52, "Till 3", 3120000, 126000000},
            {dirk, 0.58, "Till 2", 40000, 0},          {anna, 0.71, "Till 1", 2460000, 18000000},
            {carla, 0.74, "Till 3", 1380000, 9200000}, {bram, 0.79, "Till 2", 700000, 1000000},
        };
        for (const auto &c : countings)
            db.AddCounting(c.user, Values(c.coins, c.notes), today + c.time, "EUR", c.till, "Bakkerij Jansen",
                           c.coins + c.notes);

        // The clock stands at 0.8 of the same day, after every counting, so the opening today
        // filter lists all eight.
        TfraHistory history(nullptr, TScreenContext{&db, nullptr, nullptr, &prompts, [today] { return today + 0.8; }});
        history.Grid()->SetChangeDelay(0);
        // Focuses the fourth grid row so that the picture shows its report.
        history.Grid()->setCurrentIndex(history.Grid()->model()->index(3, 0));
        if (!Save(history, history.Grid(), argv[2]))
            result = 1;
        // A horizontal scroll range above zero means the columns do not fit the width, which also
        // fails the run.
        if (history.Grid()->horizontalScrollBar()->maximum() > 0) {
            std::fprintf(stderr, "screens_screenshot: the countings grid needs sideways scrolling at 1280 x 800\n");
            result = 1;
        }
        // The users screen runs on the real clock.
        TfraUsers users(nullptr, TScreenContext{&db, nullptr, nullptr, &prompts, history::LocalNow});
        users.Grid()->setCurrentIndex(users.Grid()->model()->index(0, 0));
        if (!Save(users, users.Grid(), argv[3]))
            result = 1;
    }
    // Deletions posted while the screens closed run here, before the application and the folder
    // go.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return result;
}
