// A shop's round trip through the real screens: on the settings screen a denomination gets its own
// piece weight and a roll size, the tables are saved, the program stops and starts again from its
// stored settings and dataset files, the scale is programmed from the settings screen, and the next
// counting of the scale, holding that denomination in rolls, shows the roll line on the cash sheet.
// The program runs its own start-up steps on the offscreen platform, with a simulated Kestrel on a
// simulated HID bus and an embedded Firebird database, all in a temporary folder.
#include "AppTestFixture.h"
#include "SimulatedKestrel.h"
#include "TablesFixture.h"
#include "TempFolder.h"
#include "../data/DatabaseTestSupport.h"

#include "ui_TfraSettings.h"
#include "ui_TfrmGetweight.h"

#include "app/counting/CountFrame.h"
#include "visual/DataSetList.h"
#include "app/main/MainForm.h"
#include "app/settings/SettingsDialogs.h"
#include "app/settings/SettingsFrame.h"
#include "app/startup/AppStartup.h"
#include "platform/SettingsStore.h"
#include "shell/Settings.h"
#include "visual/NoxEdit.h"

#include <QtTest/QTest>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>

#include <array>
#include <filesystem>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

using namespace settingstest;

namespace {

dbtest::PrivateFirebirdLock g_lock;

const char *const Texts = "[enUS]\n"
                          "SuccesfulProgramming=OK %s\nErrorProgramming=ERROR %s\nWarningForCurrency=WARN %s\n"
                          "UnofficialWeight=OWN: %s\nEmptyWeight=EMPTY: %s\nNoSupportWeight=UNSUPPORTED: %s\n"
                          "DuplicateCurrency=Duplicate\ncoin=coin\nbanknote=note\nEverythingSaved=Saved\n"
                          "GroupRoll=Roll\n";

// What the shop types for its 2 euro coins: its own piece weight and rolls of 20 with their weight.
constexpr std::int32_t kValue = 200;                                  // hundredths
constexpr std::int32_t kOfficialWeight = 85000;                       // 1/10000 g
constexpr std::int32_t kEditedWeight = 85123;                         // "8.5123" g
constexpr std::int32_t kRollSize = 20;                                // pieces per roll
constexpr std::int32_t kRollWeight = 1705000;                         // "170.5" g
constexpr std::int32_t kRolledPieces = kRollSize * 2 + kRollSize / 2; // two and a half rolls
constexpr std::int32_t kLoosePieces = 7;

// One environment variable pointed elsewhere for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char *name, const std::string &value) : m_name(name)
    {
        if (qEnvironmentVariableIsSet(name))
            m_old = qgetenv(name);
        qputenv(name, QByteArray::fromStdString(value));
    }
    ~ScopedEnv()
    {
        if (m_old)
            qputenv(m_name, *m_old);
        else
            qunsetenv(m_name);
    }
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    const char *m_name;
    std::optional<QByteArray> m_old;
};

// The desktop program's own start-up and shutdown steps, less those the test stands in for: the
// translation table, the link system and the image and panel services come from AppTest, the scale
// devices from the simulated bus; every question goes to the test's prompts.
class Program {
public:
    Program(IPrompts &prompts, IScaleDevices &devices)
    {
        m_context.prompts = &prompts;
        m_context.screens->Prompts = &prompts;
        m_context.screens->Devices = &devices;
        static const std::set<std::string> replaced = {"translations", "link system", "services", "scale devices"};
        for (TStartupStep &step : StartupSteps())
            if (!replaced.contains(step.name))
                m_steps.push_back(std::move(step));
        try {
            for (const TStartupStep &step : m_steps) {
                if (step.start)
                    step.start(m_context);
                ++m_started;
            }
        } catch (...) {
            StopAll(); // the steps that started go again, as after a failed start-up
            throw;
        }
    }
    ~Program() { StopAll(); }
    Program(const Program &) = delete;
    Program &operator=(const Program &) = delete;

    TfrmMain &Main() { return *m_context.mainForm; }

    // The work screen of the control ID, shown in the main window as its button would.
    template <class Screen> Screen &Show(int id)
    {
        INoxLink *link = Main().ShowMainFrame(id);
        if (!link)
            throw std::runtime_error("screen " + std::to_string(id) + " was not shown");
        auto *screen = dynamic_cast<Screen *>(NoxGetControl(link));
        if (!screen)
            throw std::runtime_error("screen " + std::to_string(id) + " is of another class");
        return *screen;
    }

private:
    // As at the end of the event loop: the main window first, then the steps in reverse.
    void StopAll()
    {
        m_context.mainForm.reset();
        while (m_started > 0) {
            const TStartupStep &step = m_steps[--m_started];
            if (step.stop)
                step.stop(m_context);
        }
    }

    TAppContext m_context;
    std::vector<TStartupStep> m_steps;
    std::size_t m_started = 0;
};

class ShopRoundTripTest : public AppTest {
protected:
    std::string LangText() const override { return Texts; }

    void SetUp() override
    {
        AppTest::SetUp();
        // A till that counts with a Kestrel, set up before the program first starts.
        TSettings installed(std::make_shared<platform::SettingsStore>(folder.File("config")));
        installed.Load();
        installed.Device = 1;
        installed.Company = "Bakery Jansen";
        ASSERT_TRUE(installed.Save());
        WriteTables(folder.File("data/Tallywise"));
        Prompts().noticed = [this](const QString &text) { messages << text; };
        Prompts().answer = [this](const QString &text) {
            messages << text;
            return true;
        };
        messages.clear();
    }
    void TearDown() override
    {
        program.reset();
        sim.reset();
        AppTest::TearDown();
    }

    // The shop's reference tables: three currencies with official weights for every coin and note.
    static void WriteTables(const std::string &dir)
    {
        std::filesystem::create_directories(dir);
        IMemDataSetPtr c = NewCurrencies();
        AddCurrency(c, "EUR", "Euro", "Europe");
        AddCurrency(c, "USD", "US Dollar", "United States");
        AddCurrency(c, "GBP", "Pound Sterling", "United Kingdom");
        IMemDataSetPtr o = NewOfficial();
        IMemDataSetPtr d = NewDenominations();
        const struct {
            const char *code;
            std::int32_t type, value, weight;
            const char *name;
        } rows[] = {{"EUR", 0, 50, 78000, "50 cent"},   {"EUR", 0, kValue, kOfficialWeight, "2 euro"},
                    {"EUR", 1, 1000, 7000, "10 euro"},  {"USD", 0, 25, 56700, "Quarter"},
                    {"USD", 1, 100, 10000, "1 dollar"}, {"GBP", 0, 100, 87500, "1 pound"},
                    {"GBP", 1, 500, 7800, "5 pounds"}};
        for (const auto &r : rows) {
            AddOfficial(o, r.code, r.type, r.value, r.weight);
            AddDenomination(d, {r.code, r.type, r.value, 0, 0, r.name});
        }
        SaveDataSetTable(dsDenominations, d, dir + "/Denominations.dat");
        SaveDataSetTable(dsCurrencies, c, dir + "/Currencies.dat");
        SaveDataSetTable(dsOfficial, o, dir + "/Official.dat");
    }

    // Starts the program with the scale on the bus, as a cashier switches the till on.
    void Start()
    {
        sim = std::make_unique<testsupport::SimulatedKestrel>();
        sim->Plug(scale);
        ASSERT_TRUE(sim->Driver().Connected());
        ASSERT_NO_THROW(program.emplace(Prompts(), sim->ScaleDevices()));
    }
    // Everything goes: the screens, the services, the driver; the scale keeps what it holds.
    void Stop()
    {
        program.reset();
        sim.reset();
    }

    TfraSettings &ShowSettings() { return program->Show<TfraSettings>(NoxControlID::Settings); }
    static void SelectRow(TDataSetList *list, int row)
    {
        list->setFocus();
        list->setCurrentIndex(list->model()->index(row, 0));
        QCoreApplication::processEvents();
    }
    static int RowOf(TDataSetList *list, int column, const QString &text)
    {
        for (int r = 0; r < list->RowCount(); ++r)
            if (Cell(list, r, column) == text)
                return r;
        ADD_FAILURE() << "no row showing " << text.toStdString();
        return 0;
    }
    static QString Cell(TDataSetList *list, int row, int column)
    {
        return list->model()->index(row, column).data().toString();
    }
    static void Type(QLineEdit *edit, const QString &text)
    {
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
    }
    // The item of a table read back from the scale with that value and flags, or 0.
    static int ItemOf(const TBrenmarkResult &table, std::int32_t value, std::uint8_t flags)
    {
        for (int i = 1; i <= table.ItemCount(); ++i)
            if (table.Value[static_cast<std::size_t>(i)] == value && table.Flags[static_cast<std::size_t>(i)] == flags)
                return i;
        return 0;
    }

    testsupport::TempFolder folder{"tallywise-shop"};
    ScopedEnv config{"XDG_CONFIG_HOME", folder.File("config")};
    ScopedEnv data{"XDG_DATA_HOME", folder.File("data")};
    ScopedEnv state{"XDG_STATE_HOME", folder.File("state")};
    // The scale on the counter: it outlives every start of the program.
    std::shared_ptr<KestrelSimulator> scale = KestrelSimulator::WithDemoContent({2, 2, 4});
    std::unique_ptr<testsupport::SimulatedKestrel> sim;
    std::optional<Program> program;
    QStringList messages;
};

} // namespace

TEST_F(ShopRoundTripTest, EditedRollSizeAndWeightReachTheScaleAndTheCashSheet)
{
    // 1. Settings: the 2 euro coin gets its own weight and rolls of 20, and the tables are saved.
    ASSERT_NO_FATAL_FAILURE(Start());
    {
        TfraSettings &settings = ShowSettings();
        TDataSetList *currencies = settings.CurrencyList();
        SelectRow(currencies, RowOf(currencies, 0, "EUR"));
        ASSERT_EQ(settings.SelectedCurrency(), "EUR");
        TDataSetList *grid = settings.DenominationList();
        const int row = RowOf(grid, 2, "2.00");
        SelectRow(grid, row);
        EXPECT_EQ(Cell(grid, row, 4), "OK") << "the official weight applies so far";
        EXPECT_EQ(Cell(grid, row, 7), "");
        ASSERT_TRUE(settings.acDenomEdit->isEnabled());
        bool shown = false;
        Prompts().exec = [&](QDialog &dialog) {
            shown = true;
            auto &form = static_cast<TfrmGetweight &>(dialog).Form();
            dialog.show();
            Type(form.edWeight, "8.5123");
            form.cbGroupType->SetItemIndex(1); // roll
            Type(form.edGroupCount, QString::number(kRollSize));
            Type(form.edPackageWeight, "170.5");
            EXPECT_TRUE(form.btnOK->isEnabled());
            QTest::mouseClick(form.btnOK, Qt::LeftButton);
            return dialog.result();
        };
        settings.acDenomEdit->trigger();
        ASSERT_TRUE(shown);
        EXPECT_EQ(Cell(grid, row, 4), "8.5123");
        EXPECT_EQ(Cell(grid, row, 6), "Roll");
        EXPECT_EQ(Cell(grid, row, 7), QString::number(kRollSize));
        QTest::mouseClick(settings.Form().btnSaveDenom, Qt::LeftButton);
        EXPECT_EQ(messages, QStringList{"Saved"});
    }

    // 2. The program stops and starts again: what it shows now comes from the stored files.
    Stop();
    ASSERT_NO_FATAL_FAILURE(Start());
    TfraSettings &settings = ShowSettings();
    TDataSetList *currencies = settings.CurrencyList();
    SelectRow(currencies, RowOf(currencies, 0, "EUR"));
    TDataSetList *grid = settings.DenominationList();
    const int row = RowOf(grid, 2, "2.00");
    EXPECT_EQ(Cell(grid, row, 4), "8.5123");
    EXPECT_EQ(Cell(grid, row, 6), "Roll");
    EXPECT_EQ(Cell(grid, row, 7), QString::number(kRollSize));

    // 3. The scale is programmed from the settings screen.
    Ui::TfraSettings &form = settings.Form();
    for (auto [box, code] : {std::pair{form.cbCurrency1, "EUR"}, {form.cbCurrency2, "USD"}, {form.cbCurrency3, "GBP"}})
        box->SetItemIndex(static_cast<int>(box->Items().indexOf(QString::fromLatin1(code))));
    ASSERT_TRUE(form.btnChangeCurrency->isEnabled());
    const int releases = scale->Releases();
    QTest::mouseClick(form.btnChangeCurrency, Qt::LeftButton);
    EXPECT_EQ(form.edExplain->toPlainText().split(QLatin1Char('\n')),
              (QStringList{"WARN EUR", "OWN: coin 2.00", "OK EUR", "", "OK USD", "", "OK GBP"}));
    EXPECT_EQ(scale->Releases(), releases + 1) << "programming ends with a release";

    // What the scale holds now, read back through the driver.
    TBrenmarkResult eur;
    ASSERT_TRUE(sim->Driver().ReadCurrencyTable(1, eur));
    EXPECT_EQ(eur.Currency, "EUR");
    const int piece = ItemOf(eur, kValue, 0);
    const int roll = ItemOf(eur, kValue, 2);
    ASSERT_GT(piece, 0) << "the 2 euro coin";
    ASSERT_GT(roll, 0) << "the roll of 2 euro";
    EXPECT_EQ(eur.Weight[static_cast<std::size_t>(piece)], kEditedWeight);
    EXPECT_EQ(eur.Weight[static_cast<std::size_t>(roll)], kRollWeight);
    EXPECT_EQ(eur.GroupSize[static_cast<std::size_t>(roll)], kRollSize);
    EXPECT_EQ(eur.Weight[static_cast<std::size_t>(ItemOf(eur, 50, 0))], 78000) << "untouched: the official weight";

    // 4. The cashier puts loose coins and two and a half rolls on the scale, which offers the counting.
    std::array<std::int32_t, 64> counts{};
    counts[static_cast<std::size_t>(piece)] = kLoosePieces;
    counts[static_cast<std::size_t>(roll)] = kRolledPieces;
    scale->SetCounting("EUR", counts);
    TfraCount &count = program->Show<TfraCount>(NoxControlID::Count);
    ASSERT_TRUE(count.CountingOpen());
    EXPECT_EQ(count.edCurrency()->text(), "EUR");
    EXPECT_EQ(count.edCompany()->text(), "Bakery Jansen");
    const std::string rollCaption = "Roll " + std::to_string(kRollSize) + " x 2 euro";
    const TCountInfos &lines = count.Open().Lines;
    int rollLines = 0, pieceLines = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i].Caption);
        if (lines[i].Caption == rollCaption) {
            ++rollLines;
            EXPECT_EQ(lines[i].Section, counting::SectionPackaged);
            EXPECT_EQ(lines[i].Quantity, kRolledPieces / kRollSize) << "whole rolls only";
            EXPECT_EQ(lines[i].Quantity, 2);
            EXPECT_EQ(lines[i].UnitValue, std::int64_t{kRollSize} * kValue * 100);
            EXPECT_EQ(lines[i].LineTotal, 2 * std::int64_t{kRollSize} * kValue * 100);
            ASSERT_NE(count.Controls()[i].Quantity, nullptr);
            EXPECT_EQ(count.Controls()[i].Quantity->text(), "2");
            ASSERT_NE(count.Controls()[i].Amount, nullptr);
            EXPECT_EQ(count.Controls()[i].Amount->text(),
                      TfraCount::AmountText(2 * std::int64_t{kRollSize} * kValue * 100));
        } else if (lines[i].Caption == "2 euro") {
            ++pieceLines;
            EXPECT_EQ(lines[i].Quantity, kLoosePieces);
        }
    }
    EXPECT_EQ(rollLines, 1);
    EXPECT_EQ(pieceLines, 1) << "the loose coins keep a line of their own";

    // The cashier takes the scale away and cancels, so nothing is left open for the next start.
    sim->Unplug();
    count.btnCancelClick();
    EXPECT_FALSE(count.CountingOpen());
}

TW_GUI_TEST_MAIN()
