// The settings screen on the offscreen platform with the simulated Kestrel scale: programming the
// scale, the denomination dialog and its effect on the grid, the scale model and device choice,
// the password that is only kept by a settings save, the dialogs' OK rules, deleting an extra
// line, saving, and a screenshot of the screen.
#include "AppTestFixture.h"
#include "ScreenPicture.h"
#include "SimulatedKestrel.h"
#include "app/services/ScreenContext.h"
#include "history/Periods.h"
#include "TablesFixture.h"
#include "TempFolder.h"

#include "ui_TfraSettings.h"
#include "ui_TfrmGetweight.h"
#include "ui_TfrmSetOther.h"
#include "ui_TfrmSetPassword.h"

#include "visual/DataSetList.h"
#include "app/settings/SettingsDialogs.h"
#include "app/settings/SettingsFrame.h"
#include "data/ReferenceDataSets.h"
#include "platform/Beep.h"
#include "platform/SettingsStore.h"
#include "settings/ScaleProgramming.h"
#include "shell/Settings.h"
#include "shell/locales/Locales.h"

#include <QtTest/QTest>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QRadioButton>

#include <filesystem>
#include <fstream>

using namespace settingstest;

namespace {

// The translation table the fixture loads. The enUS texts put each code into its message through
// %s, so programming results read as "OK EUR" or "WARN CHF". The two empty sections after it add
// the other languages: the save test expects three language buttons, picks the third and finds
// deDE stored.
const char *const Texts = "[enUS]\n"
                          "Device.Kestrel=Kestrel (USB)\nDevice.Osprey=Osprey\n"
                          "DuplicateCurrency=Duplicate\nSuccesfulProgramming=OK %s\nErrorProgramming=ERROR %s\n"
                          "WarningForCurrency=WARN %s\nUnofficialWeight=OWN: %s\nEmptyWeight=EMPTY: %s\n"
                          "NoSupportWeight=UNSUPPORTED: %s\nNoDenominations=NONE %s\ncoin=coin\nbanknote=note\n"
                          "EverythingSaved=Saved\nLanguageChangeReboot=Reboot\nOtherDeleteAYS=Delete?\n"
                          "TfrmGetweight.DenominationTitle=Denomination %.2f %s\n"
                          "[nlNL]\n[deDE]\n";

// Each test starts with a fresh settings store, fresh reference tables and a fresh simulated scale
// in its own temporary folder. A test that needs the scale calls Plug before MakeFrame, because
// the slot boxes show what the scale reports when the frame is built.
class SettingsScreenTest : public AppTest {
protected:
    // Reads the member rather than Texts, so a test can change langText and then run TearDown and
    // SetUp again to start over with another table.
    std::string LangText() const override { return langText; }

    void SetUp() override
    {
        AppTest::SetUp();
        CreateLocales("en_US");
        // The settings live in the test's folder, and later a second TSettings on the same store
        // reads what was actually saved.
        store = std::make_shared<platform::SettingsStore>(folder.File("config"));
        CreateSettings(store).Load();
        // Device 1 shows the scale groups and its button comes first; Device 2 hides them, as
        // SerialModelHidesBothScaleGroups checks.
        Settings()->Device = 1;
        WriteTables();
        dataSets = std::make_shared<TBrenmarkDataSets>(folder.File("data"));
        // Registered before any frame exists, so the screen finds the tables this fixture wrote.
        NoxSystemRef().RegisterService(IDataSets::IID, dataSets);
        sim = std::make_unique<testsupport::SimulatedKestrel>();
    }
    // Works in the reverse order of SetUp. The frame goes first because it was built with pointers
    // to the settings and to the simulator's scale devices; the service is unregistered before its
    // dataset object is released.
    void TearDown() override
    {
        frame.reset();
        sim.reset();
        NoxSystemRef().UnregisterService(IDataSets::IID);
        dataSets.reset();
        DestroySettings();
        DestroyLocales();
        AppTest::TearDown();
    }

    // Every currency except CHF gets official weights, from seven rows that fill both the official
    // and the denomination table. Weights are in 1/10000 g and values in hundredths, so 50 is
    // shown as "0.50" and 85300 as "8.5300". Each denomination row gets group type r.type + 1 and
    // group count 10, and its name field holds a tab followed by 1000000, which the group test
    // reads back as the package weight. The EUR row of type 2 is the one extra line the EUR list
    // starts with.
    void WriteTables()
    {
        std::filesystem::create_directories(folder.File("data"));
        IMemDataSetPtr c = NewCurrencies();
        AddCurrency(c, "EUR", "Euro", "Europe");
        AddCurrency(c, "USD", "US Dollar", "United States");
        AddCurrency(c, "GBP", "Pound Sterling", "United Kingdom");
        AddCurrency(c, "CHF", "Swiss Franc", "Switzerland");
        IMemDataSetPtr o = NewOfficial();
        IMemDataSetPtr d = NewDenominations();
        const struct {
            const char *code;
            std::int32_t type, value, weight;
        } rows[] = {{"EUR", 0, 50, 78000},  {"EUR", 0, 200, 85000}, {"EUR", 1, 1000, 7000}, {"USD", 0, 25, 56700},
                    {"USD", 1, 100, 10000}, {"GBP", 0, 100, 87500}, {"GBP", 1, 500, 7800}};
        for (const auto &r : rows) {
            AddOfficial(o, r.code, r.type, r.value, r.weight);
            AddDenomination(d, {r.code, r.type, r.value, 0, 0, "x\t1000000", r.type + 1, 10});
        }
        AddDenomination(d, {"EUR", 2, 5000, 0, 0, "Float"});
        AddDenomination(d, {"CHF", 0, 100, 0, 0, "1 Fr"}); // no official weight anywhere
        SaveDataSetTable(dsDenominations, d, folder.File("data/Denominations.dat"));
        SaveDataSetTable(dsCurrencies, c, folder.File("data/Currencies.dat"));
        SaveDataSetTable(dsOfficial, o, folder.File("data/Official.dat"));
    }

    // The last config number is what FirmwareThreeSendsNoPackageEntries lowers to 3. ASSERT only
    // ends this helper, so callers that must stop wrap it in ASSERT_NO_FATAL_FAILURE or rely on
    // the later checks.
    void Plug(KestrelSimulator::Config config = {2, 2, 4})
    {
        scale = &sim->Plug(config);
        ASSERT_TRUE(sim->Driver().Connected());
    }
    // Every notice and question text is collected in messages, and each question is answered with
    // confirmAnswer, so a test can answer No before a delete.
    void MakeFrame()
    {
        Prompts().noticed = [this](const QString &text) { messages << text; };
        Prompts().answer = [this](const QString &text) {
            messages << text;
            return confirmAnswer;
        };
        frame = std::make_unique<TfraSettings>(
            nullptr, TScreenContext{nullptr, Settings(), &sim->ScaleDevices(), &Prompts(), history::LocalNow});
    }
    Ui::TfraSettings &F() { return frame->Form(); }
    // Finds the row by the code in column 0. Pending events are processed so the denomination and
    // extra-line grids follow the new selection before the check.
    void SelectCurrency(const std::string &code)
    {
        TDataSetList *list = frame->CurrencyList();
        for (int r = 0; r < list->RowCount(); ++r)
            if (list->RecordOfRow(r)->GetAnsiString(0) == code) {
                list->setCurrentIndex(list->model()->index(r, 0));
                break;
            }
        QCoreApplication::processEvents();
        ASSERT_EQ(frame->SelectedCurrency(), code);
    }
    void SelectRow(TDataSetList *list, int row)
    {
        list->setCurrentIndex(list->model()->index(row, 0));
        QCoreApplication::processEvents();
    }
    QString Cell(TDataSetList *list, int row, int column)
    {
        return list->model()->index(row, column).data().toString();
    }
    // indexOf gives -1 for a code a box does not offer, and that -1 is passed on unchanged.
    void ChooseSlots(const QString &a, const QString &b, const QString &c)
    {
        F().cbCurrency1->SetItemIndex(static_cast<int>(F().cbCurrency1->Items().indexOf(a)));
        F().cbCurrency2->SetItemIndex(static_cast<int>(F().cbCurrency2->Items().indexOf(b)));
        F().cbCurrency3->SetItemIndex(static_cast<int>(F().cbCurrency3->Items().indexOf(c)));
    }
    // Blank lines separate the slots, so three clean slots give five lines.
    QStringList Explain() { return F().edExplain->toPlainText().split(QLatin1Char('\n')); }
    // The live dataset the frame edits, not the file on disk; the save test compares the two.
    IMemDataSetPtr Denominations() { return dataSets->GetDataSet(dsDenominations); }

    std::string langText = Texts;
    testsupport::TempFolder folder{"tallywise-settings-screen"};
    std::shared_ptr<platform::SettingsStore> store;
    std::shared_ptr<TBrenmarkDataSets> dataSets;
    std::unique_ptr<testsupport::SimulatedKestrel> sim;
    KestrelSimulator *scale = nullptr;
    std::unique_ptr<TfraSettings> frame;
    QStringList messages;
    // Every question counts as answered Yes unless a test clears this.
    bool confirmAnswer = true;
};

// Each slot is read back through the driver and compared with the table BuildSlotTable makes for
// the same code, so the screen sends exactly that table, pieces and package entries included.
TEST_F(SettingsScreenTest, ThreeOfficialCurrenciesGiveOneSuccessLinePerSlot)
{
    Plug();
    MakeFrame();
    EXPECT_EQ(F().cbCurrency1->text(), "EUR") << "the slots as the scale reports them";
    EXPECT_EQ(F().cbCurrency2->text(), "USD");
    EXPECT_EQ(F().cbCurrency3->text(), "GBP");
    // Only-official is checked at start, and CHF has no official weight.
    EXPECT_FALSE(F().cbCurrency1->Items().contains("CHF")) << "no weights: not offered while only official";
    ChooseSlots("GBP", "EUR", "USD");
    ASSERT_TRUE(F().btnChangeCurrency->isEnabled());
    // Drops the requests made while the frame read the slots.
    scale->ClearRequests();
    F().btnChangeCurrency->click();
    EXPECT_EQ(Explain(), (QStringList{"OK GBP", "", "OK EUR", "", "OK USD"}));
    const char *codes[] = {"GBP", "EUR", "USD"};
    for (int slot = 1; slot <= 3; ++slot) {
        TBrenmarkResult read;
        ASSERT_TRUE(sim->Driver().ReadCurrencyTable(slot, read));
        EXPECT_EQ(
            read,
            settings::BuildSlotTable(Denominations(), dataSets->GetDataSet(dsOfficial), codes[slot - 1], {2, 4}).table)
            << slot;
        EXPECT_GT(read.ItemCount(), 2) << "pieces and packages";
    }
    EXPECT_EQ(scale->Releases(), 1);
}

// With the filter on, a currency without official weights stays listed only while a scale slot
// holds it.
TEST_F(SettingsScreenTest, OnlyOfficialKeepsConfiguredCurrenciesAndWhatTheScaleHolds)
{
    auto listed = [this] {
        std::vector<std::string> codes;
        for (int r = 0; r < frame->CurrencyList()->RowCount(); ++r)
            codes.push_back(frame->CurrencyList()->RecordOfRow(r)->GetAnsiString(0));
        return codes;
    };
    MakeFrame();
    ASSERT_TRUE(F().cbOnlyOfficial->isChecked());
    EXPECT_EQ(listed(), (std::vector<std::string>{"EUR", "USD", "GBP"})) << "CHF has no weight at all";
    // The first frame is dropped before plugging, so the next one reads the scale from the start.
    frame.reset();

    // A scale holding CHF in slot 2: CHF is configured there, so the filter keeps it.
    Plug();
    // A copy of slot 2 with only the code changed, written back so the scale reports CHF there.
    TBrenmarkResult chf = scale->Table(2);
    chf.Currency = "CHF";
    scale->SetTable(2, chf);
    MakeFrame();
    EXPECT_EQ(F().cbCurrency2->text(), "CHF") << "the slot as the scale reports it";
    EXPECT_TRUE(F().cbCurrency1->Items().contains("CHF"));
    EXPECT_EQ(listed(), (std::vector<std::string>{"EUR", "USD", "GBP", "CHF"}));
    F().cbOnlyOfficial->setChecked(false);
    EXPECT_EQ(listed(), (std::vector<std::string>{"EUR", "USD", "GBP", "CHF"}));
    F().cbOnlyOfficial->setChecked(true);
    EXPECT_EQ(F().cbCurrency2->text(), "CHF") << "the choice survives the filter";
}

// CHF has no official weight and none was typed. The explanation therefore warns with an EMPTY
// line for its coin, and the scale gets 10000, that is 1 g in 1/10000 g, for item 1.
TEST_F(SettingsScreenTest, DenominationWithoutWeightIsSentAsOneGram)
{
    Plug();
    MakeFrame();
    F().cbOnlyOfficial->setChecked(false);
    ChooseSlots("EUR", "CHF", "USD");
    frame->ProgramScale();
    EXPECT_EQ(Explain(), (QStringList{"OK EUR", "", "WARN CHF", "EMPTY: coin 1.00", "OK CHF", "", "OK USD"}));
    EXPECT_EQ(scale->Table(2).Weight[1], 10000);
}

// The duplicate check comes before any request: only the notice appears, the scale sees nothing,
// and the explanation stays empty.
TEST_F(SettingsScreenTest, DuplicateCurrencySendsNothing)
{
    Plug();
    MakeFrame();
    ChooseSlots("EUR", "USD", "EUR");
    scale->ClearRequests();
    frame->ProgramScale();
    EXPECT_EQ(messages, QStringList{"Duplicate"});
    EXPECT_TRUE(scale->Requests().empty());
    EXPECT_TRUE(F().edExplain->toPlainText().isEmpty());
}

// Slot 3 is emptied first, so finding GBP there proves this run wrote it after slot 2 failed.
TEST_F(SettingsScreenTest, FailedSlotTwoStillProgramsSlotThree)
{
    Plug();
    MakeFrame();
    ChooseSlots("EUR", "USD", "GBP");
    scale->SetTable(3, TBrenmarkResult{});
    scale->InjectFault(KestrelSimulator::Fault::BadCrc, 3, 0xFF); // the first letter of slot 2
    frame->ProgramScale();
    EXPECT_EQ(Explain(), (QStringList{"OK EUR", "", "ERROR USD", "", "OK GBP"}));
    EXPECT_EQ(scale->Table(3).Currency, "GBP");
}

// With the last config number at 3, every item's flags stay below 2; in the round-trip test, flag
// 2 marks a roll.
TEST_F(SettingsScreenTest, FirmwareThreeSendsNoPackageEntries)
{
    Plug({2, 2, 3});
    MakeFrame();
    ChooseSlots("EUR", "USD", "GBP");
    frame->ProgramScale();
    EXPECT_EQ(Explain(), (QStringList{"OK EUR", "", "OK USD", "", "OK GBP"}));
    for (int slot = 1; slot <= 3; ++slot) {
        const TBrenmarkResult t = scale->Table(slot);
        for (int i = 1; i <= t.ItemCount(); ++i)
            EXPECT_LT(t.Flags[static_cast<std::size_t>(i)], 2) << slot << "/" << i;
    }
}

// The dialog always opens on the stored 12345 shown as "1.2345". Zero and empty both store 0,
// which the grid shows as "OK" where an official weight exists (EUR) and as "?" where none does
// (CHF). Typed weights round half to even: 7.80005 is 78000.5, which becomes 78000 ("7.8000"),
// while 7.80015 is 78001.5, which becomes 78002 ("7.8002").
TEST_F(SettingsScreenTest, WeightEnteredAsZeroOrEmptyIsStoredAsZero)
{
    MakeFrame();
    F().cbOnlyOfficial->setChecked(false);
    struct Case {
        const char *currency;
        const char *typed;
        const char *shown;
    };
    for (const Case &c : {Case{"EUR", "0", "OK"}, Case{"EUR", "", "OK"}, Case{"CHF", "0", "?"}, Case{"CHF", "", "?"},
                          Case{"EUR", "7.80005", "7.8000"}, Case{"EUR", "7.80015", "7.8002"}}) {
        SCOPED_TRACE(std::string(c.currency) + " '" + c.typed + "'");
        SelectCurrency(c.currency);
        SelectRow(frame->DenominationList(), 0);
        TMemRecord *row = frame->DenominationList()->SelectedRecord();
        ASSERT_NE(row, nullptr);
        // Puts a non-zero weight in the record so each case starts from a known value in the
        // dialog.
        row->SetInteger(dfWeight, 12345);
        ASSERT_TRUE(frame->acDenomEdit->isEnabled());
        // Stands in for showing the dialog: it edits the form directly and reports Accepted.
        Prompts().exec = [&](QDialog &dialog) {
            auto &form = static_cast<TfrmGetweight &>(dialog).Form();
            EXPECT_EQ(form.edWeight->text(), "1.2345");
            form.edWeight->setText(QString::fromLatin1(c.typed));
            EXPECT_TRUE(form.btnOK->isEnabled());
            return int(QDialog::Accepted);
        };
        frame->acDenomEdit->trigger();
        EXPECT_EQ(Cell(frame->DenominationList(), 0, 4), c.shown);
        // Only the cases that show "OK" or "?" must have stored 0.
        if (c.shown[0] == 'O' || c.shown[0] == '?') {
            EXPECT_EQ(row->GetInteger(dfWeight), 0);
        }
    }
}

// Group type 0 locks the count field, and on accept it stores count 0. A new display name replaces
// the name, but the package weight kept after it survives.
TEST_F(SettingsScreenTest, GroupTypeNoneClearsTheGroupCount)
{
    MakeFrame();
    SelectCurrency("EUR");
    SelectRow(frame->DenominationList(), 0);
    TMemRecord *row = frame->DenominationList()->SelectedRecord();
    Prompts().exec = [&](QDialog &dialog) {
        auto &d = static_cast<TfrmGetweight &>(dialog);
        EXPECT_EQ(d.Form().lblTitle->text(), "Denomination 0.50 EUR");
        EXPECT_EQ(d.Form().edGroupCount->text(), "10");
        d.Form().cbGroupType->SetItemIndex(0);
        EXPECT_TRUE(d.Form().edGroupCount->Locked());
        d.Form().edDisplayName->setText("50 cent");
        return int(QDialog::Accepted);
    };
    frame->EditDenomination();
    EXPECT_EQ(row->GetInteger(dfGroupType), 0);
    EXPECT_EQ(row->GetInteger(dfGroupCount), 0);
    EXPECT_EQ(DenominationName(row), "50 cent");
    EXPECT_EQ(PackageWeight(row), 1000000) << "package weight kept with the name";
    EXPECT_EQ(Cell(frame->DenominationList(), 0, 7), "") << "no group count shown";
}

// The device choice applies on the click, before any save, and shows both groups again.
TEST_F(SettingsScreenTest, SerialModelHidesBothScaleGroups)
{
    Settings()->Device = 2;
    MakeFrame();
    EXPECT_TRUE(F().gbCurrency->isHidden());
    EXPECT_TRUE(F().gbDenominations->isHidden());
    ASSERT_EQ(frame->DeviceButtons().size(), 2u);
    EXPECT_TRUE(frame->DeviceButtons()[1]->isChecked());
    frame->DeviceButtons()[0]->click();
    EXPECT_EQ(Settings()->Device, 1) << "applies at once";
    EXPECT_FALSE(F().gbCurrency->isHidden());
    EXPECT_FALSE(F().gbDenominations->isHidden());
}

TEST_F(SettingsScreenTest, UntranslatedKestrelHidesTheDeviceChoice)
{
    // Without the Kestrel text the device choice is hidden; the fixture is rebuilt below so the
    // new table takes effect.
    langText = "[enUS]\nDevice.Osprey=Osprey\n";
    TearDown();
    SetUp();
    MakeFrame();
    EXPECT_TRUE(F().rgDevice->isHidden());
}

// A new password takes effect in memory at once, as a salted digest, but the stored settings keep
// the old digest until a save; a second TSettings on the same store proves this.
TEST_F(SettingsScreenTest, NewPasswordWithoutSaveIsLostOnRestart)
{
    const std::string old = TSettings::PasswordDigest("old");
    Settings()->Password = old;
    Settings()->Save();
    Settings()->Unlocked = true;
    MakeFrame();
    Prompts().exec = [](QDialog &dialog) {
        auto &form = static_cast<TfrmSetPassword &>(dialog).Form();
        form.edPassword->setText("new");
        // OK stays disabled until the second field repeats the new password.
        EXPECT_FALSE(form.btnOK->isEnabled());
        form.edNewPassword2->setText("new");
        EXPECT_TRUE(form.btnOK->isEnabled());
        return int(QDialog::Accepted);
    };
    F().btnChangepassword->click();
    EXPECT_TRUE(TSettings::PasswordMatches("new", Settings()->Password)) << "held in memory";
    EXPECT_TRUE(Settings()->Password.starts_with("PBKDF2-SHA1:")) << "stored salted, as the CLI stores it";
    frame.reset();
    TSettings restarted(store);
    restarted.Load();
    EXPECT_EQ(restarted.Password, old);
}

// The first language button is the current enUS and the second shows its native name. Choosing the
// third and saving stores deDE and gives the single Reboot notice. The initial cash "150" is
// stored as 150.
TEST_F(SettingsScreenTest, SaveSettingsWritesTheControlsAndWarnsOfTheLanguage)
{
    MakeFrame();
    ASSERT_EQ(frame->LanguageButtons().size(), 3u);
    EXPECT_TRUE(frame->LanguageButtons()[0]->isChecked());
    EXPECT_EQ(frame->LanguageButtons()[1]->text(), "Nederlands") << "native names";
    F().edCompanyName->setText("Bakkerij");
    F().edInitialCash->setText("150");
    F().cbUserMust->setChecked(true);
    frame->LanguageButtons()[2]->click();
    F().btnSaveSettings->click();
    EXPECT_EQ(messages, QStringList{"Reboot"});
    TSettings restarted(store);
    restarted.Load();
    EXPECT_EQ(restarted.Company, "Bakkerij");
    EXPECT_EQ(restarted.InitialDrawer, 150);
    EXPECT_TRUE(restarted.MustEmployee);
    EXPECT_EQ(restarted.Language, "deDE");
    EXPECT_EQ(restarted.Device, 1);
}

TEST_F(SettingsScreenTest, SettingsThatCannotBeWrittenSayWhy)
{
    MakeFrame();
    // The settings folder replaced by a plain file: nothing can be written there.
    std::filesystem::remove_all(folder.File("config"));
    {
        std::ofstream(folder.File("config")) << "not a folder";
    }
    F().edCompanyName->setText("Bakkerij");
    F().btnSaveSettings->click();
    ASSERT_FALSE(Settings()->SaveError().empty());
    EXPECT_EQ(Prompts().LastError(), QString::fromStdString("SettingsNotSaved\n" + Settings()->SaveError()));
    // The language notice follows only a successful save.
    EXPECT_TRUE(messages.isEmpty()) << "no language notice after a failed save";
}

TEST_F(SettingsScreenTest, SectionWithoutLocaleStopsTheScreen)
{
    // A section whose name is not a known locale makes building the frame throw, so the screen
    // never appears.
    langText = "[enUS]\n[xxXX]\n";
    TearDown();
    SetUp();
    try {
        MakeFrame();
        FAIL() << "no error";
    } catch (const ELocaleError &e) {
        EXPECT_STREQ(e.what(), "Unknown locale: xxXX");
    }
}

// A wrong answer to the password prompt marks the frame as failed. show then leaves it hidden, and
// exactly one beep is requested.
TEST_F(SettingsScreenTest, WrongPasswordHidesTheScreenWithABeep)
{
    Settings()->Password = TSettings::PasswordDigest("secret");
    Settings()->SetPasswordPrompt([] { return std::optional<std::string>("guess"); });
    platform::BeepRecorder beeps;
    MakeFrame();
    EXPECT_TRUE(frame->PasswordFailed());
    frame->show();
    EXPECT_FALSE(frame->isVisible());
    EXPECT_EQ(beeps.Requests(), (std::vector<platform::BeepRequest>{{1000, 100}}));
}

// After programming, only the 2 euro weight on the scale is changed. The download stores just that
// weight (8.5300 on row 1), so exactly one denomination record ends up non-zero, and row 0 still
// shows "OK" from its official weight.
TEST_F(SettingsScreenTest, DownloadTakesTheChangedWeights)
{
    Plug();
    MakeFrame();
    ChooseSlots("EUR", "USD", "GBP");
    frame->ProgramScale();
    TBrenmarkResult eur = scale->Table(1);
    eur.Weight[2] = 85300; // 2 euro
    scale->SetTable(1, eur);
    ASSERT_TRUE(F().btnDownloadWeights->isEnabled());
    F().btnDownloadWeights->click();
    SelectCurrency("EUR");
    EXPECT_EQ(Cell(frame->DenominationList(), 1, 4), "8.5300");
    EXPECT_EQ(Cell(frame->DenominationList(), 0, 4), "OK");
    int changed = 0;
    for (TMemRecord *r = Denominations()->First(); r; r = r->Next())
        changed += r->GetInteger(dfWeight) != 0;
    EXPECT_EQ(changed, 1);
}

// EUR starts with one extra line, its Float row. OK needs a kind and, for a fixed value, a value.
// 12.345 is 1234.5 hundredths, which rounds to the even 1234.
TEST_F(SettingsScreenTest, ExtraLinesAddEditDeleteAndSave)
{
    MakeFrame();
    SelectCurrency("EUR");
    EXPECT_EQ(frame->OtherList()->RowCount(), 1);
    Prompts().exec = [](QDialog &dialog) {
        auto &form = static_cast<TfrmSetOther &>(dialog).Form();
        EXPECT_FALSE(form.btnOK->isEnabled()) << "no kind chosen";
        form.rbFixedValue->setChecked(true);
        form.edDisplayName->setText("Coffee fund");
        EXPECT_FALSE(form.btnOK->isEnabled()) << "a fixed value needs a value";
        form.edValue->setText("12.345");
        form.cbEditbale->setChecked(true);
        EXPECT_TRUE(form.btnOK->isEnabled());
        return int(QDialog::Accepted);
    };
    frame->AddOther();
    ASSERT_EQ(frame->OtherList()->RowCount(), 2);
    TMemRecord *added = Denominations()->Last();
    EXPECT_EQ(added->GetInteger(dfType), 2 + 8);
    EXPECT_EQ(added->GetInteger(dfValue), 1234) << "half to even";
    EXPECT_EQ(added->GetAnsiString(dfCurrency), "EUR");

    // Both delete attempts ask first; only the Yes answer removes the row.
    SelectRow(frame->OtherList(), 1);
    confirmAnswer = false;
    frame->DeleteOther();
    EXPECT_EQ(frame->OtherList()->RowCount(), 2) << "answered No";
    confirmAnswer = true;
    frame->DeleteOther();
    EXPECT_EQ(frame->OtherList()->RowCount(), 1);
    EXPECT_EQ(messages, (QStringList{"Delete?", "Delete?"}));

    messages.clear();
    // Saving writes the tables, and a fresh dataset read from the same folder must hold as many
    // denomination records as the live one.
    F().btnSaveDenom->click();
    EXPECT_EQ(messages, QStringList{"Saved"});
    TBrenmarkDataSets reloaded(folder.File("data"));
    EXPECT_EQ(reloaded.GetDataSet(dsDenominations)->RecordCount(), Denominations()->RecordCount());
}

// With TALLYWISE_SCREENSHOT set, the program's real translation file replaces Texts and the
// fixture is rebuilt before the picture is saved to that path. Without it, the test still checks
// the grid widths at 1280 by 800.
TEST_F(SettingsScreenTest, Screenshot)
{
    const QString out = qEnvironmentVariable("TALLYWISE_SCREENSHOT");
    if (!out.isEmpty()) {
        // The picture shows the program's own English texts.
        QFile lang(QStringLiteral(TW_BIN_DIR "/tallywise.lang"));
        ASSERT_TRUE(lang.open(QIODevice::ReadOnly)) << "build tw_translations first";
        langText = lang.readAll().toStdString();
        TearDown();
        SetUp();
    }
    Plug();
    MakeFrame();
    frame->resize(1280, 800);
    frame->show();
    SelectCurrency("EUR");
    SelectRow(frame->DenominationList(), 0);
    ChooseSlots("EUR", "USD", "GBP");
    frame->ProgramScale();
    QCoreApplication::processEvents();
    if (!out.isEmpty()) {
        EXPECT_TRUE(testsupport::SaveScreenPicture(*frame, out));
    }
    // Nothing of the three grids is cut off at this size.
    for (TDataSetList *list : {frame->CurrencyList(), frame->DenominationList(), frame->OtherList()})
        EXPECT_GE(list->width(), 200);
}

} // namespace

// The usual offscreen platform, except for the screenshot run, which uses the display it is given
// (xvfb-run) so the picture shows the desktop's own fonts and style.
int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("TALLYWISE_SCREENSHOT"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The QApplication has to exist before any test builds widgets.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
