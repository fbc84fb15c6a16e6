// Shared set-up of the history and users screen tests: the GUI test environment, a real embedded
// Firebird database in a temporary folder, settings of their own, and helpers to fill the database
// and read the grid.
#pragma once

#include "../app/AppTestFixture.h"
#include "../data/DatabaseTestSupport.h"
#include "visual/DataSetList.h"
#include "data/Database.h"
#include "platform/SettingsStore.h"
#include "shell/Settings.h"
#include "app/services/ScreenContext.h"
#include "history/Periods.h"

#include <QtTest/QTest>

#include <memory>
#include <string>
#include <vector>

class ScreenDatabaseTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        m_db = std::make_unique<TdmDatabase>(TDatabaseOptions{m_dir.File("msdata.fdb")});
        m_db->EnsureConnected();
        TSettings &settings = CreateSettings(std::make_shared<platform::SettingsStore>(m_dir.File("config")));
        ASSERT_TRUE(settings.Save()); // the store exists, so grid layouts are kept
    }

    void TearDown() override
    {
        DestroySettings();
        m_db.reset();
        AppTest::TearDown();
    }

    TdmDatabase &Db() { return *m_db; }
    // What a screen of the test gets: this database, the settings, the scripted prompts, no scale.
    TScreenContext Context(std::function<double()> clock = history::LocalNow)
    {
        return {m_db.get(), Settings(), nullptr, &Prompts(), std::move(clock)};
    }
    std::string DatabaseFile() const { return m_dir.File("msdata.fdb"); }

    // A counting with a two-line cash sheet; total in 1/10000 units.
    std::int32_t AddCounting(std::int32_t user, double when, std::int64_t total = 123400,
                             const std::string &till = "K1")
    {
        IMemDataSetPtr values = TdmDatabase::NewValuesDataSet();
        TMemRecord *coin = values->Append();
        coin->SetInteger(0, 0);
        coin->SetAnsiString(1, "1 Euro");
        coin->SetInteger(2, 12);
        coin->SetCurrency(3, 120000);
        TMemRecord *sum = values->Append();
        sum->SetInteger(0, 5);
        sum->SetAnsiString(1, "Total");
        sum->SetInteger(2, 0);
        sum->SetCurrency(3, total);
        return m_db->AddCounting(user, TdmDatabase::EncodeValues(values), when, "EUR", till, "Bakker", total);
    }

    // Runs one statement on a connection of its own (what another program could do to the file).
    void ExecuteSql(const std::string &sql)
    {
        m_db->Disconnect();
        fb::Connection db;
        db.setDatabaseName(DatabaseFile());
        db.setUser("sysdba");
        db.setPassword("quillfern");
        db.setConnected(true);
        fb::Transaction tr(db);
        fb::Statement q(db, tr);
        q.setSql(sql);
        q.prepare();
        q.execute();
        tr.commit();
    }

    static QString Cell(const TDataSetList &grid, int row, int column)
    {
        return grid.model()->data(grid.model()->index(row, column)).toString();
    }
    // The first column of every row, as numbers.
    static std::vector<int> ShownIDs(const TDataSetList &grid)
    {
        std::vector<int> ids;
        for (int row = 0; row < grid.RowCount(); ++row)
            ids.push_back(Cell(grid, row, 0).toInt());
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    static int RowOfID(const TDataSetList &grid, int id)
    {
        for (int row = 0; row < grid.RowCount(); ++row)
            if (Cell(grid, row, 0).toInt() == id)
                return row;
        return -1;
    }

private:
    testsupport::TempFolder m_dir{"tw-screens"};
    std::unique_ptr<TdmDatabase> m_db;
};
