// Two tills on one Firebird server started by this test on loopback: the history screen lives in
// this process, tallywise-cli run as a child is the other till. What the other till stores shows
// here after F5, with the focused counting and the scroll position kept.
#include "ScreenDatabase.h"

#include "app/history/HistoryFrame.h"
#include "history/Periods.h"
#include "visual/NoxEdit.h"

#include "../support/ChildProcess.h"
#include "../support/FirebirdServer.h"

#include <QtWidgets/QScrollBar>

#include <algorithm>
#include <cstdlib>

namespace {

// The server's root (FIREBIRD, FIREBIRD_LOCK) before the client library's first use; the child
// reads settings and data folders of its own, never the user's.
struct Environment {
    testsupport::FirebirdServerRoot server;
    testsupport::TempFolder home{"tw-history-server"};
    Environment()
    {
        ::setenv("XDG_CONFIG_HOME", home.File("config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", home.File("data").c_str(), 1);
    }
};
Environment g_env;

double D(int y, unsigned m, unsigned d) { return history::EncodeDate(y, m, d); }

// tallywise-cli with the arguments and --db; its output without the line end, or the failure.
std::string OtherTill(std::vector<std::string> args, const std::string &database)
{
    args.insert(args.begin(), TW_CLI_PATH);
    args.push_back("--db");
    args.push_back(database);
    const testsupport::ProcessResult r = testsupport::RunProcess(args);
    if (r.ExitCode != 0)
        throw std::runtime_error("tallywise-cli " + args[1] + " " + args[2] + " failed (" + std::to_string(r.ExitCode) +
                                 "): " + r.Err);
    std::string out = r.Out;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

class HistoryServerTest : public ScreenDatabaseTest {
protected:
    static void SetUpTestSuite()
    {
        if (testsupport::FirebirdServerInstalled())
            server = std::make_unique<testsupport::FirebirdServer>(g_env.server);
    }
    static void TearDownTestSuite() { server.reset(); }
    void SetUp() override
    {
        ScreenDatabaseTest::SetUp();
        if (!server)
            GTEST_SKIP() << "the Firebird server binary " << testsupport::kFirebirdServerBinary
                         << " is not installed (Debian package firebird3.0-server)";
    }
    static std::unique_ptr<testsupport::FirebirdServer> server;
};
std::unique_ptr<testsupport::FirebirdServer> HistoryServerTest::server;

TEST_F(HistoryServerTest, CountingsOfAnotherTillShowAfterF5AtTheSameScrollPosition)
{
    const std::string name = server->databaseName("shop.fdb");
    TdmDatabase(TDatabaseOptions{name}).CreateDatabase(); // a server path is never created implicitly
    TdmDatabase thisTill(TDatabaseOptions{name});
    const double when = D(2024, 3, 11) + 0.5;
    std::vector<int> ids;
    for (int i = 0; i < 60; ++i)
        ids.push_back(thisTill.AddCounting(-1, TdmDatabase::EncodeValues(TdmDatabase::NewValuesDataSet()),
                                           when + i / 10000.0, "EUR", "K1", "Bakker", 10000 * i));

    TScreenContext context = Context([when] { return when; });
    context.Database = &thisTill;
    TfraHistory screen(nullptr, context);
    screen.Grid()->SetChangeDelay(0);
    screen.resize(1000, 600);
    screen.show();
    screen.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&screen)); // F5 is a shortcut of the active window
    ASSERT_EQ(screen.Grid()->RowCount(), 60);
    screen.Grid()->SortByColumn(0, Qt::AscendingOrder);
    screen.Grid()->setCurrentIndex(screen.Grid()->model()->index(RowOfID(*screen.Grid(), ids[40]), 0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen.ReportFileName().isEmpty(); }, 5000));
    screen.Grid()->scrollTo(screen.Grid()->currentIndex(), QAbstractItemView::PositionAtCenter);
    const int scroll = screen.Grid()->verticalScrollBar()->value();
    ASSERT_GT(scroll, 0) << "the grid must be scrolled for the check to mean anything";
    const QString fileName = screen.ReportFileName();

    // The other till: a new employee and two countings of today, one of them hers.
    const std::string userId = OtherTill({"db", "add-user", "Mara Veldkamp"}, name);
    const int mara = std::stoi(userId);
    const int first =
        std::stoi(OtherTill({"db", "add-counting", "--user", userId, "--till", "K2", "--company", "Bakker",
                             "--currency", "EUR", "--total", "12.5", "--when", "2024-03-11 15:00:00"},
                            name));
    const int second = std::stoi(OtherTill({"db", "add-counting", "--user", "-1", "--till", "K2", "--company", "Bakker",
                                            "--currency", "EUR", "--total", "3", "--when", "2024-03-11 16:00:00"},
                                           name));

    EXPECT_EQ(screen.Grid()->RowCount(), 60) << "read once until asked";
    QTest::keyClick(&screen, Qt::Key_F5);
    ASSERT_EQ(screen.Grid()->RowCount(), 62);
    const int firstRow = RowOfID(*screen.Grid(), first);
    ASSERT_GE(firstRow, 0);
    EXPECT_GE(RowOfID(*screen.Grid(), second), 0);
    EXPECT_EQ(Cell(*screen.Grid(), firstRow, 1).toStdString(),
              QString::asprintf("%4.4d Mara Veldkamp", mara).toStdString());
    EXPECT_EQ(Cell(*screen.Grid(), firstRow, 6).toStdString(), "12.50");
    EXPECT_EQ(Cell(*screen.Grid(), screen.Grid()->currentIndex().row(), 0).toInt(), ids[40]);
    EXPECT_EQ(screen.Grid()->verticalScrollBar()->value(), scroll);
    EXPECT_EQ(screen.ReportFileName(), fileName);
    // The new employee is offered by the filter as well.
    EXPECT_NE(std::find(screen.EmployeeIDs().begin(), screen.EmployeeIDs().end(), mara), screen.EmployeeIDs().end());
}

} // namespace

TW_GUI_TEST_MAIN()
