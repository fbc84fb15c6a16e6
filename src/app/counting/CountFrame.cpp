/*
 * Shows one cash counting on screen from its arrival to its storage. A counting arrives from the
 * Kestrel scale, from the Osprey capture or from a recovery file left by a crash. OpenResult or
 * OfferRecovery fills m_open, ShowOpenCounting puts its header fields on screen, and BuildSheet
 * lays out one row of controls per line. Every edit writes back into m_open, then recomputes
 * totals, difference and the fault line, decides whether Finalize is enabled, and saves the
 * recovery file. m_building silences the change handlers while code fills fields, and
 * m_countingOpen says whether a counting is open. Finalize stores the counting in the database,
 * shows its report with a CSV action, and returns the screen to idle.
 */
#include "app/counting/CountFrame.h"

#include "ui_TfraCount.h"

#include "app/services/ScreenIcons.h"
#include "app/services/Prompts.h"
#include "app/services/PanelAdjust.h"
#include "app/services/AppDevices.h"
#include "app/viewer/PDFViewerFrame.h"
#include "base/Assert.h"
#include "counting/CountingTexts.h"
#include "counting/Finalize.h"
#include "counting/OspreyResult.h"
#include "counting/SheetLayout.h"
#include "data/CountingReport.h"
#include "data/Database.h"
#include "data/ReferenceDataSets.h"
#include "devices/OspreyCapture.h"
#include "history/Periods.h"
#include "platform/Beep.h"
#include "platform/LocaleFormat.h"
#include "platform/PlatformTrace.h"
#include "shell/Settings.h"
#include "shell/Translations.h"
#include "visual/NoxEdit.h"
#include "visual/NoxPanel.h"
#include "visual/UpdateLock.h"

#include <QtGui/QValidator>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>

namespace {

// The background of an entry that is not valid (a light red).
const QColor kInvalidColor(0xFF, 0x7F, 0x80);
// The tone that greets a counting that has arrived.
constexpr int kArrivalBeepFrequency = 1200;
constexpr int kArrivalBeepMs = 100;
// The device-change code on which the capture looks for its serial adapter again.
constexpr int kDevicesChanged = 7;
// Room around the sheet's outermost controls inside the scroll area.
constexpr int kSheetMargin = 30;

// Looks the key up with Translate and hands the UTF-8 result to the widgets as a QString.
QString Tr(std::string_view key) { return QString::fromStdString(Translate(key)); }
// The counting core works on std::string; QString::toStdString yields UTF-8, so typed text keeps
// its characters.
std::string Utf8(const QString &text) { return text.toStdString(); }

// Wraps Translate as a counting::TranslateFunction, so sheet building and finalizing in the core
// can produce translated captions without Qt.
counting::TranslateFunction CoreTranslate()
{
    return [](std::string_view key) { return Translate(key); };
}

// Drops every ampersand, the mnemonic marker, so "&User" gives the accessible name "User".
QString StripAmpersand(QString text) { return text.remove(QLatin1Char('&')); }

// Refuses a keystroke or a paste that would take a sheet field beyond the sheet's limits. Any other
// text is taken as typed, so a slip shows as a fault (the field's colour and the fault line) instead
// of vanishing.
class SheetLimitValidator final : public QValidator {
public:
    // The predicate is kept by value and called on each keystroke or paste the edit receives.
    SheetLimitValidator(QObject *parent, std::function<bool(const std::string &)> beyondLimit)
        : QValidator(parent), m_beyondLimit(std::move(beyondLimit))
    {}
    // Returns only Invalid or Acceptable, never Intermediate: text the predicate flags is refused
    // outright, and anything else, even unreadable text, stays for OnValidate to colour. The
    // cursor position is not used.
    State validate(QString &input, int &) const override { return m_beyondLimit(Utf8(input)) ? Invalid : Acceptable; }

private:
    std::function<bool(const std::string &)> m_beyondLimit;
};

} // namespace

// The recovery path comes from the options, or the default when the options leave it empty.
// Construction runs in order: widgets, accessible names, fault line and idle hint, signals,
// employees and settings, idle state, capture, and last the recovery offer or the scale's
// counting.
TfraCount::TfraCount(QWidget *parent, const TScreenContext &context, countscreen::Options options)
    : TNoxFrame(parent), ui(std::make_unique<Ui::TfraCount>()), m_context(context), m_options(std::move(options)),
      m_database(context.Database),
      m_recovery(m_options.RecoveryPath.empty() ? counting::RecoveryFile::DefaultPath() : m_options.RecoveryPath)
{
    // setupUi creates every ui-> widget, so it has to run before anything below touches them.
    ui->setupUi(this);
    ApplyDesignedTexts();
    // The database, the prompts and the clock are used unchecked further down, so they must be
    // present.
    TW_ASSERT(m_database != nullptr && m_context.Prompts != nullptr && m_context.Clock, "UnitCountFrame");

    // The standard panel look; fields named by their labels for assistive technology.
    AdjustPanel(ui->pnlMain);
    // Each field takes its accessible name from the label that stands beside it.
    const std::pair<QLabel *, QWidget *> labelled[] = {
        {ui->lblDate, ui->edDate},        {ui->lblTime, ui->edTime},
        {ui->lblCompany, ui->edCompany},  {ui->lblCashDrawer, ui->edCashDrawer},
        {ui->lblUser, ui->edUser},        {ui->lblID, ui->edID},
        {ui->lblCurrency, ui->edCurrency}};
    for (const auto &[label, field] : labelled)
        field->setAccessibleName(StripAmpersand(label->text()));
    for (QPushButton *button : {ui->btnFinalize, ui->btnCancel})
        button->setAccessibleName(StripAmpersand(button->text()));
    // The till and employee fields show kInvalidColor when their validation fails, for example an
    // empty till when a till is required.
    for (TNoxEdit *edit : {static_cast<TNoxEdit *>(ui->edCashDrawer), static_cast<TNoxEdit *>(ui->edUser)})
        edit->SetUnlockColorInvalid(kInvalidColor);
    // Shown until the settings supply the company name; it stays when there are no settings.
    ui->edCompany->setText(QStringLiteral("?"));

    // Why Finalize is off: a line of its own under the fields, shown only while there is a reason.
    m_faultLabel = new QLabel(ui->pnlTop);
    // The fault line spans every column of the top grid's third row, so long texts wrap under all
    // the fields.
    m_faultLabel->setObjectName(QStringLiteral("lblSheetFault"));
    m_faultLabel->setWordWrap(true);
    QPalette faultPalette = m_faultLabel->palette();
    faultPalette.setColor(QPalette::WindowText, QColor(0xB0, 0x00, 0x20));
    m_faultLabel->setPalette(faultPalette);
    m_faultLabel->hide();
    ui->layTop->addWidget(m_faultLabel, 2, 0, 1, ui->layTop->columnCount());

    // The idle hint takes the place above the count panel in the main layout, in a font 1.4 times
    // the frame's.
    m_idleHint = new QLabel(ui->pnlMain);
    m_idleHint->setObjectName(QStringLiteral("lblIdleHint"));
    m_idleHint->setAlignment(Qt::AlignCenter);
    m_idleHint->setContentsMargins(15, 40, 15, 40);
    QFont hintFont = m_idleHint->font();
    hintFont.setPointSizeF(hintFont.pointSizeF() * 1.4);
    m_idleHint->setFont(hintFont);
    m_idleHint->hide();
    ui->layMain->insertWidget(ui->layMain->indexOf(ui->pnlCount), m_idleHint);

    // Changes to the till and the employee both go through edChange, which re-checks Finalize and
    // saves the recovery file.
    connect(ui->edCashDrawer, &QLineEdit::textChanged, this, [this] { edChange(); });
    connect(ui->edUser, &TNoxComboBox::ItemIndexChanged, this, [this] { edChange(); });
    connect(ui->btnFinalize, &QPushButton::clicked, this, [this] { btnFinalizeClick(); });
    connect(ui->btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });

    // The CSV action of the report display.
    ui->acSaveCSV->setIcon(QIcon(ScreenIconPixmap(ScreenIcon::SaveCsv)));
    connect(ui->acSaveCSV, &QAction::triggered, this, [this] { acSaveCSVExecute(); });

    // The employees, the company and the till and employee rules.
    Guarded(*m_context.Prompts, this, [this] {
        // m_employeeIds must be filled before any counting opens, because preselection and
        // ShowOpenCounting map combo indexes through it.
        FillEmployees();
        // The till takes as many characters as the database keeps, no fewer.
        ui->edCashDrawer->setMaxLength(static_cast<int>(m_database->TextLimits().CashDrawer.Length));
    });
    // With no settings, the company stays "?" and the till and employee keep the edits' own rules
    // for empty input.
    if (TSettings *settings = m_context.Settings) {
        ui->edCompany->setText(QString::fromStdString(settings->Company));
        ui->edCashDrawer->SetValidationAllowEmpty(!settings->MustDrawer);
        ui->edUser->SetValidationAllowEmpty(!settings->MustEmployee);
    }
    // Starts locked and with both buttons off. Only ShowOpenCounting unlocks the fields and sets
    // m_countingOpen.
    GoIdle();

    // The Osprey capture; it looks for its adapter again whenever serial ports come or go.
    if (platform::IUiDispatcher *dispatcher = m_context.Devices ? m_context.Devices->Dispatcher() : nullptr) {
        // The capture needs the UI dispatcher, so without devices or a dispatcher no Osprey
        // counting can ever arrive.
        m_capture = std::make_unique<TBrenmarkOspreyPrinterCapture>(*dispatcher, m_options.SerialSysfsRoot,
                                                                    m_options.SerialDevRoot);
        m_capture->OnResult = [this](TBrenmarkOspreyPrinterCapture &) { TakeOspreyCounting(); };
        m_capture->OnError = [this](TBrenmarkOspreyPrinterCapture &) { ShowMessage("ErrorRecievingResult"); };
        // The listener is kept so the destructor can remove it. The callback tests m_capture
        // because the capture may already be gone.
        m_ttyListener = m_context.Devices->AddTtyListener([this] {
            if (m_capture)
                m_capture->DeviceChange(kDevicesChanged);
        });
        // The demo's simulated Osprey prints on a line of its own, in place of the adapter's.
        if (const std::string port = m_context.Devices->DemoOspreyPort(); !port.empty()) {
            // A failing demo port is only traced; the screen still works with the scale and with
            // recovery.
            try {
                m_capture->UsePort(port);
            } catch (const std::exception &e) {
                platform::trace("demo Osprey line: " + std::string(e.what()));
            }
        }
    }

    // A counting left open by a crash comes first, else the scale's counting, if connected.
    OfferRecovery();
    // The scale is read only when no recovered counting was opened, so a recovery is never
    // overwritten.
    if (!CountingOpen())
        TakeKestrelCounting();
}

// The listener is removed first so no device change calls back into a frame being destroyed. The
// capture is then released before the remaining members go.
TfraCount::~TfraCount()
{
    // An open counting keeps its recovery file: the next start offers it again.
    if (m_ttyListener)
        m_context.Devices->RemoveTtyListener(m_ttyListener);
    m_capture.reset();
}

// These accessors hand the designer's widgets and the CSV action to code outside the frame.
TNoxEdit *TfraCount::edDate() const { return ui->edDate; }
TNoxEdit *TfraCount::edTime() const { return ui->edTime; }
TNoxEdit *TfraCount::edCompany() const { return ui->edCompany; }
TNoxEdit *TfraCount::edCashDrawer() const { return ui->edCashDrawer; }
TNoxComboBox *TfraCount::edUser() const { return ui->edUser; }
TNoxEdit *TfraCount::edID() const { return ui->edID; }
TNoxEdit *TfraCount::edCurrency() const { return ui->edCurrency; }
QPushButton *TfraCount::btnFinalize() const { return ui->btnFinalize; }
QPushButton *TfraCount::btnCancel() const { return ui->btnCancel; }
QScrollArea *TfraCount::pnlCount() const { return ui->pnlCount; }
QAction *TfraCount::SaveCsvAction() const { return ui->acSaveCSV; }

bool TfraCount::CountingOpen() const { return m_countingOpen; }

// Rounds from ten-thousandths to hundredths in integers, half away from zero: 12345 gives
// 12395/100 = 123, shown as 1.23, and -12355 gives -12405/100 = -124, shown as -1.24. Only then is
// the value formatted in the user's locale with two decimals.
QString TfraCount::AmountText(std::int64_t units10000)
{
    // Rounded to hundredths in whole numbers first (half away from zero), so the shown amount is
    // exactly the stored one's rounding and not a double's.
    const std::int64_t hundredths = (units10000 >= 0 ? units10000 + 50 : units10000 - 50) / 100;
    return QString::fromStdString(
        platform::LocaleFormat::user().formatFixed(static_cast<double>(hundredths) / 100.0, 2));
}

// Every amount on the sheet is read and written with the till field's decimal separator, so
// parsing and display agree.
std::string TfraCount::DecimalSeparator() const { return ui->edCashDrawer->Formats().decimalSeparator; }

// Builds two parallel lists in which combo item i shows the text of the employee whose ID is
// m_employeeIds[i].
void TfraCount::FillEmployees()
{
    const std::vector<counting::EmployeeEntry> entries = counting::EmployeeEntries(m_database->GetUsers());
    QStringList items;
    m_employeeIds.clear();
    for (const counting::EmployeeEntry &entry : entries) {
        items << QString::fromStdString(entry.Text);
        m_employeeIds.push_back(entry.ID);
    }
    // Blocks signals so refilling the combo does not call edChange. The index is then reset to -1,
    // so no employee is chosen.
    const QSignalBlocker block(ui->edUser);
    ui->edUser->SetItems(items);
    ui->edUser->SetItemIndex(-1);
}

// ---------------------------------------------------------------------------------------------
// Countings arriving

void TfraCount::ConnectionChanged(bool Connected, bool ByDevice)
{
    (void)ByDevice;
    // Passes in the hint's current visibility, so a shown hint is rewritten with the new scale
    // state and a hidden one stays hidden.
    ShowIdleHint(m_idleHint->isVisibleTo(this));
    if (Connected)
        TakeKestrelCounting();
}

// Only ever sets canLeave to false, so the caller must start it at true. An open counting keeps
// the screen and the cashier is told why.
void TfraCount::CheckLeave(bool &canLeave)
{
    if (!CountingOpen())
        return;
    canLeave = false;
    m_context.Prompts->Error(this, Tr("StillCounting"));
}

// The checks run in order. A missing or unconnected scale returns silently, while a
// first-generation scale, an open counting or a failed read each show their own message, and only
// a read result reaches OpenResult.
void TfraCount::TakeKestrelCounting()
{
    TBrenmarkKestrel *kestrel = m_context.Devices ? m_context.Devices->Kestrel() : nullptr;
    if (!kestrel || !kestrel->Connected())
        return;
    if (kestrel->Kind() == kestrel::ScaleKind::FirstGeneration) {
        ShowMessage("NoCounting");
        return;
    }
    if (CountingOpen()) {
        ShowMessage("AlreadyCounting");
        return;
    }
    TBrenmarkResult result;
    if (!kestrel->ReadResult(result)) {
        ShowMessage("CommunicationFailed");
        return;
    }
    OpenResult(result);
}

// Called by the capture's OnResult. Rows the conversion could not place are counted in dropped and
// only traced; the rest of the result still opens.
void TfraCount::TakeOspreyCounting()
{
    if (CountingOpen()) {
        ShowMessage("AlreadyCounting");
        return;
    }
    if (!m_capture || !m_capture->Result())
        return;
    int dropped = 0;
    const TBrenmarkResult result = counting::OspreyResultToCounting(m_capture->Result(), &dropped);
    if (dropped > 0)
        platform::trace("Osprey report: " + std::to_string(dropped) + " rows found no place in the counting");
    OpenResult(result);
}

// Checks for an open counting again because both devices lead here. The whole OpenCounting is
// built first, so if building throws, m_open and the screen keep their previous state.
void TfraCount::OpenResult(const TBrenmarkResult &result)
{
    if (CountingOpen()) {
        ShowMessage("AlreadyCounting");
        return;
    }
    Guarded(*m_context.Prompts, this, [&] {
        counting::OpenCounting open;
        open.Result = result;
        open.Currency = result.Currency;
        // The time is taken once from the injected clock and becomes the counting's date and time
        // fields.
        open.When = counting::CutToSecond(m_context.Clock());
        counting::SheetOptions sheetOptions;
        if (TSettings *settings = m_context.Settings) {
            sheetOptions.InitialDrawer = settings->InitialDrawer;
            sheetOptions.Device = settings->Device;
        }
        sheetOptions.DecimalSeparator = DecimalSeparator();
        sheetOptions.Translate = CoreTranslate();
        // Denominations come from dataset 0 of the linked IDataSets service; without the service
        // BuildSheetLines receives a null set.
        IMemDataSetPtr denominations;
        if (auto datasets = LinkedService<IDataSets>())
            denominations = datasets->GetDataSet(0);
        open.Lines = counting::BuildSheetLines(result, denominations, sheetOptions);
        if (TSettings *settings = m_context.Settings) {
            const TSettings::TLastChoice last = settings->ReadLastChoice();
            // Preselects the till and employee of the last finalized counting, which
            // btnFinalizeClick writes back.
            counting::PreselectLastChoice(open, last.Till, last.EmployeeID, m_employeeIds);
        }
        m_open = std::move(open);
        // The beep sounds only after the sheet lines were built without an exception.
        platform::Beep(kArrivalBeepFrequency, kArrivalBeepMs);
        ShowOpenCounting();
    });
}

// Handles three outcomes. No file does nothing. A damaged file is set aside and reported, with the
// parse problem and either what SetAside returns or its error text. A readable file is offered,
// and declining deletes it.
void TfraCount::OfferRecovery()
{
    const counting::RecoveryFile::LoadResult found = m_recovery.Load();
    if (found.State == counting::RecoveryFile::Status::None)
        return;
    if (found.State == counting::RecoveryFile::Status::Damaged) {
        std::string kept;
        try {
            kept = m_recovery.SetAside();
        } catch (const std::exception &e) {
            kept = e.what();
        }
        m_context.Prompts->Error(this, Tr("RecoveryDamaged") + QStringLiteral("\n") +
                                           QString::fromStdString(found.Problem) + QStringLiteral("\n") +
                                           QString::fromStdString(kept));
        return;
    }
    if (!m_context.Prompts->Confirm(this, Tr("RecoverCountingAYS"))) {
        RemoveRecovery();
        return;
    }
    // Reached only for a state other than None or Damaged, where the loaded counting is expected
    // to be present.
    m_open = *found.Counting;
    Guarded(*m_context.Prompts, this, [this] { ShowOpenCounting(); });
}

// m_building stays true while the header fields are filled, so their signals do not reach
// edChange. The employee whose ID matches is selected (the last match if repeated), or -1 when
// none matches.
void TfraCount::ShowOpenCounting()
{
    {
        // The fields are filled without each change being taken as the cashier's.
        m_building = true;
        ui->edUser->SetLocked(false);
        int index = -1;
        for (std::size_t i = 0; i < m_employeeIds.size(); ++i)
            if (m_employeeIds[i] == m_open.EmployeeID)
                index = static_cast<int>(i);
        ui->edUser->SetItemIndex(index);
        ui->edCashDrawer->SetLocked(false);
        ui->edCashDrawer->setText(QString::fromStdString(m_open.Till));
        ui->edCurrency->setText(QString::fromStdString(m_open.Currency));
        ui->edID->clear(); // the ID comes when the counting is stored, not from the last report
        ui->edDate->setText(QString::fromStdString(platform::LocaleFormat::user().formatDate(m_open.When)));
        ui->edTime->setText(QString::fromStdString(platform::LocaleFormat::user().formatTime(m_open.When)));
        // m_countingOpen is set before BuildSheet, so the edChange that ComputeTotals triggers
        // already checks faults and writes the recovery file.
        m_countingOpen = true;
        ui->btnCancel->setEnabled(true);
        m_building = false;
    }
    // Each counting may report one recovery save failure afresh.
    m_recoveryProblemShown = false;
    ShowIdleHint(false);
    BuildSheet();
}

// ---------------------------------------------------------------------------------------------
// The sheet

void TfraCount::ClearCount()
{
    // Pointers into the sheet are cleared before it is deleted, so no handler can reach a
    // destroyed control.
    m_controls.clear();
    m_subtotalFields.fill(nullptr);
    m_totalField = nullptr;
    m_expectedField = nullptr;
    m_differenceField = nullptr;
    m_differenceLabel = nullptr;
    // The scroll area holds either the sheet or the report viewer, and takeWidget hands back
    // whichever it is. The report stream is released only after the viewer that reads it is
    // deleted.
    if (QWidget *old = ui->pnlCount->takeWidget())
        delete old;
    m_sheet = nullptr;
    m_viewer = nullptr;
    m_report.reset();
}

// Rebuilds the whole sheet from m_open.Lines inside a window update lock. LayOutSheet gives
// positioned items that each carry a kind, a section and a line index, which is -1 for items that
// belong to no line.
void TfraCount::BuildSheet()
{
    TUpdateLock lock(window());
    ClearCount();
    const counting::SheetLayout layout = counting::LayOutSheet(m_open.Lines);
    const std::string separator = DecimalSeparator();

    auto *sheet = new QWidget;
    sheet->setObjectName(QStringLiteral("pnlSheet"));
    sheet->setMinimumSize(layout.Width + kSheetMargin, layout.Height + kSheetMargin);
    const QColor sheetColor = palette().color(QPalette::Window);
    QFont bold = font();
    bold.setBold(true);
    // m_controls is indexed by line index, so handlers and FaultField can find a line's controls.
    m_controls.assign(m_open.Lines.size(), {});
    // The edits' starting setText calls must not count as cashier edits, so handlers stay silent
    // until the loop ends.
    m_building = true;

    // Section headers are collected as they appear, so captions and subtotals placed later in the
    // same section can name themselves after them in accessible names.
    std::array<QString, counting::SectionCount> headers;
    auto place = [](QWidget *w, const counting::SheetRect &r) { w->setGeometry(r.X, r.Y, r.Width, r.Height); };
    auto label = [&](const QString &text, const counting::SheetRect &r, bool isBold) {
        auto *l = new QLabel(text, sheet);
        if (isBold)
            l->setFont(bold);
        l->setToolTip(text);
        place(l, r);
        return l;
    };
    auto field = [&](const counting::SheetRect &r, const QString &name, bool readOnly) {
        auto *e = new TNoxEdit(sheet);
        place(e, r);
        e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        e->setAccessibleName(name);
        e->SetEnterAsTab(true);
        if (readOnly) {
            // Shown amounts: part of the sheet's picture, not stops of the Tab key.
            e->setReadOnly(true);
            e->SetLocked(true);
            e->SetLockColor(sheetColor);
            e->setFocusPolicy(Qt::NoFocus);
        }
        return e;
    };

    // The caption, quantity and amount cases dereference info, so the layout must give them a
    // valid line index.
    for (const counting::SheetItem &item : layout.Items) {
        const auto line = static_cast<std::size_t>(item.Line);
        TCountInfo *info = item.Line >= 0 ? &m_open.Lines[line] : nullptr;
        const QString caption = info ? QString::fromStdString(info->Caption) : QString();
        switch (item.Kind) {
        case counting::SheetItemKind::GroupBox: {
            auto *box = new QGroupBox(sheet);
            place(box, item.Rect);
            box->setFocusPolicy(Qt::NoFocus);
            break;
        }
        case counting::SheetItemKind::HeaderLabel: {
            // Only section headers are kept; the Quantity and Total column headers are
            // right-aligned instead.
            const QString text = item.Key.empty() ? QString() : Tr(item.Key);
            if (item.Key != "Quantity" && item.Key != "Total" && !item.Key.empty())
                headers[static_cast<std::size_t>(item.Section)] = text;
            QLabel *l = label(text, item.Rect, true);
            if (item.Key == "Quantity" || item.Key == "Total")
                l->setAlignment(Qt::AlignRight | Qt::AlignTop);
            break;
        }
        case counting::SheetItemKind::CaptionLabel:
            m_controls[line].Caption = label(caption, item.Rect, false);
            break;
        case counting::SheetItemKind::CaptionEdit: {
            auto *e = new TNoxEdit(sheet);
            place(e, item.Rect);
            e->setText(caption);
            e->setAccessibleName(headers[static_cast<std::size_t>(item.Section)] + QStringLiteral(" ") + caption);
            e->SetEnterAsTab(true);
            // The line index is captured by value, so each edit reports changes for its own line
            // only.
            connect(e, &QLineEdit::textChanged, this, [this, line](const QString &t) { CaptionChanged(line, t); });
            m_controls[line].Caption = e;
            break;
        }
        case counting::SheetItemKind::QuantityEdit: {
            TNoxEdit *e = field(item.Rect, caption + QStringLiteral(" ") + Tr("Quantity"), false);
            e->SetUnlockColorInvalid(kInvalidColor);
            // Validation writes the fault's text as a hint on the edit. Line and section are -1
            // because the fault belongs to this field alone.
            e->OnValidate = [this](TNoxEdit *edit, bool &valid) {
                const counting::EntryFault fault = counting::ReadQuantity(Utf8(edit->text())).Fault;
                valid = fault == counting::EntryFault::None;
                edit->SetValidationHint(valid ? QString() : FaultText({counting::SheetField::Quantity, -1, -1, fault}));
            };
            // Only TooLarge is refused while typing; other faults stay visible and block Finalize.
            e->setValidator(new SheetLimitValidator(e, [](const std::string &text) {
                return counting::ReadQuantity(text).Fault == counting::EntryFault::TooLarge;
            }));
            e->SetLocked(item.ReadOnly);
            e->setReadOnly(item.ReadOnly);
            // Text the cashier typed comes first, then a nonzero quantity, and a zero quantity
            // shows as an empty field.
            e->setText(!info->QuantityText.empty() ? QString::fromStdString(info->QuantityText)
                       : info->Quantity != 0       ? QString::number(info->Quantity)
                                                   : QString());
            connect(e, &QLineEdit::textChanged, this, [this, line](const QString &t) { QuantityChanged(line, t); });
            m_controls[line].Quantity = e;
            break;
        }
        case counting::SheetItemKind::AmountEdit: {
            // A read-only amount shows the line total. An editable one shows the typed text or,
            // failing that, the unit value in the sheet's separator.
            TNoxEdit *e = field(item.Rect, caption + QStringLiteral(" ") + Tr("Total"), item.ReadOnly);
            if (item.ReadOnly) {
                e->setText(AmountText(info->LineTotal));
            } else {
                e->SetUnlockColorInvalid(kInvalidColor);
                e->OnValidate = [this, separator](TNoxEdit *edit, bool &valid) {
                    const counting::EntryFault fault = counting::ReadAmount(Utf8(edit->text()), separator).Fault;
                    valid = fault == counting::EntryFault::None;
                    edit->SetValidationHint(valid ? QString()
                                                  : FaultText({counting::SheetField::Amount, -1, -1, fault}));
                };
                e->setValidator(new SheetLimitValidator(e, [separator](const std::string &text) {
                    return counting::ReadAmount(text, separator).Fault == counting::EntryFault::TooLarge;
                }));
                // The starting text shows the amount; it is not an edit and leaves the total alone.
                e->setText(!info->AmountText.empty()
                               ? QString::fromStdString(info->AmountText)
                               : QString::fromStdString(counting::FormatUnits2(info->UnitValue, separator)));
                connect(e, &QLineEdit::textChanged, this, [this, line](const QString &t) { AmountChanged(line, t); });
            }
            m_controls[line].Amount = e;
            break;
        }
        case counting::SheetItemKind::SubtotalLabel:
            label(Tr("Subtotal"), item.Rect, true);
            break;
        case counting::SheetItemKind::SubtotalField:
            // Each section has at most one subtotal field, and ComputeTotals fills it.
            m_subtotalFields[static_cast<std::size_t>(item.Section)] =
                field(item.Rect, headers[static_cast<std::size_t>(item.Section)] + QStringLiteral(" ") + Tr("Subtotal"),
                      true);
            break;
        case counting::SheetItemKind::TotalLabel: {
            QLabel *l = label(Tr("Total"), item.Rect, true);
            l->setAlignment(Qt::AlignRight | Qt::AlignTop);
            break;
        }
        case counting::SheetItemKind::TotalField: {
            // The total uses the bold font at 1.25 times its size.
            m_totalField = field(item.Rect, Tr("Total"), true);
            // The figure the cashier is here for: large and bold.
            QFont large = bold;
            large.setPointSizeF(bold.pointSizeF() * 1.25);
            m_totalField->setFont(large);
            break;
        }
        case counting::SheetItemKind::ExpectedLabel:
        case counting::SheetItemKind::DifferenceLabel: {
            QLabel *l = label(Tr(item.Key), item.Rect, false);
            l->setAlignment(Qt::AlignRight | Qt::AlignTop);
            if (item.Kind == counting::SheetItemKind::DifferenceLabel)
                m_differenceLabel = l;
            break;
        }
        // The expected cash is checked against MaxTotalAmount, the limit on a whole counting, not
        // the limit on a single line.
        case counting::SheetItemKind::ExpectedEdit: {
            TNoxEdit *e = field(item.Rect, Tr("Expected"), false);
            e->SetUnlockColorInvalid(kInvalidColor);
            e->OnValidate = [this, separator](TNoxEdit *edit, bool &valid) {
                const counting::EntryFault fault =
                    counting::ReadAmount(Utf8(edit->text()), separator, counting::MaxTotalAmount).Fault;
                valid = fault == counting::EntryFault::None;
                edit->SetValidationHint(valid ? QString() : FaultText({counting::SheetField::Expected, -1, -1, fault}));
            };
            e->setValidator(new SheetLimitValidator(e, [separator](const std::string &text) {
                return counting::ReadAmount(text, separator, counting::MaxTotalAmount).Fault ==
                       counting::EntryFault::TooLarge;
            }));
            // Set while m_building is true, so restoring the saved text does not count as an edit.
            e->setText(QString::fromStdString(m_open.ExpectedText));
            connect(e, &QLineEdit::textChanged, this, [this](const QString &t) { ExpectedChanged(t); });
            m_expectedField = e;
            break;
        }
        case counting::SheetItemKind::DifferenceField:
            m_differenceField = field(item.Rect, Tr("Difference"), true);
            break;
        }
    }
    m_building = false;
    // The scroll area takes ownership of the sheet. ComputeTotals then fills every computed field
    // once.
    ui->pnlCount->setWidget(sheet);
    m_sheet = sheet;
    ComputeTotals();
}

// Recomputes every subtotal and the total from all lines after each change, so the figures never
// drift. It ends in edChange, which re-checks faults and saves recovery.
void TfraCount::ComputeTotals()
{
    const counting::SheetTotals totals = counting::ComputeTotals(m_open.Lines);
    for (int s = 0; s < counting::SectionCount; ++s)
        if (TNoxEdit *f = m_subtotalFields[static_cast<std::size_t>(s)])
            f->setText(AmountText(totals.Subtotal[static_cast<std::size_t>(s)]));
    if (m_totalField)
        m_totalField->setText(AmountText(totals.Total));
    ShowDifference(totals.Total);
    edChange();
}

// Ignored while building and for an out-of-range line. A read-only amount field has no handler of
// its own, so it is refreshed here from the new LineTotal.
void TfraCount::QuantityChanged(std::size_t line, const QString &text)
{
    if (m_building || line >= m_open.Lines.size())
        return;
    TCountInfo &info = m_open.Lines[line];
    counting::EditQuantity(info, Utf8(text));
    if (TNoxEdit *amount = m_controls[line].Amount; amount && amount->isReadOnly())
        amount->setText(AmountText(info.LineTotal));
    ComputeTotals();
}

// EditAmount parses the text with the sheet's separator and updates the line before the totals are
// recomputed.
void TfraCount::AmountChanged(std::size_t line, const QString &text)
{
    if (m_building || line >= m_open.Lines.size())
        return;
    counting::EditAmount(m_open.Lines[line], Utf8(text), DecimalSeparator());
    ComputeTotals();
}

// Only the difference depends on the expected cash, so subtotals are left alone and only the total
// is recomputed for it.
void TfraCount::ExpectedChanged(const QString &text)
{
    if (m_building)
        return;
    m_open.ExpectedText = Utf8(text);
    ShowDifference(counting::ComputeTotals(m_open.Lines).Total);
    edChange();
}

// Does nothing until the sheet has both difference controls.
void TfraCount::ShowDifference(std::int64_t total)
{
    if (!m_differenceField || !m_differenceLabel)
        return;
    const std::optional<std::int64_t> expected = counting::ExpectedAmount(m_open, DecimalSeparator());
    // Without a readable expected amount, the difference counts as zero and the field stays empty.
    const std::int64_t difference = expected ? counting::ExpectedDifference(total, *expected) : 0;
    // Over in one colour, short in another; without an expected cash nothing is said.
    const char *key = !expected ? "Difference" : difference > 0 ? "Over" : difference < 0 ? "Short" : "Difference";
    m_differenceLabel->setText(Tr(key));
    // The field shows the size of the difference, and the label says which way it goes: a
    // difference of -250 shows 0.03 under "Short".
    m_differenceField->setText(expected ? AmountText(difference < 0 ? -difference : difference) : QString());
    m_differenceField->setAccessibleName(Tr(key));
    QPalette palette = m_differenceField->palette();
    palette.setColor(QPalette::Text, !expected || difference == 0 ? QPalette().color(QPalette::Text)
                                     : difference > 0             ? QColor(0x0B, 0x5F, 0xA5)
                                                                  : QColor(0xB0, 0x00, 0x20));
    m_differenceField->setPalette(palette);
}

// A caption does not change any amount, so only the recovery file is updated.
void TfraCount::CaptionChanged(std::size_t line, const QString &text)
{
    if (m_building || line >= m_open.Lines.size())
        return;
    counting::EditCaption(m_open.Lines[line], Utf8(text));
    SaveRecovery();
}

// Copies the chosen employee and the till back into m_open, with -1 when the combo index falls
// outside m_employeeIds. It then shows the first fault and saves recovery.
void TfraCount::edChange()
{
    if (m_building || !CountingOpen())
        return;
    const int index = ui->edUser->ItemIndex();
    const bool chosen = index >= 0 && index < static_cast<int>(m_employeeIds.size());
    m_open.EmployeeID = chosen ? m_employeeIds[static_cast<std::size_t>(index)] : -1;
    m_open.Till = Utf8(ui->edCashDrawer->text());
    bool mustDrawer = false, mustEmployee = false;
    if (TSettings *settings = m_context.Settings) {
        mustDrawer = settings->MustDrawer;
        mustEmployee = settings->MustEmployee;
    }
    const std::optional<counting::SheetFault> fault = counting::CountingFault(m_open, DecimalSeparator());
    ShowFault(fault);
    // Finalize needs a counting without faults and a till and employee that satisfy the MustDrawer
    // and MustEmployee settings.
    ui->btnFinalize->setEnabled(!fault && counting::FinalizeAllowed(m_open.Till, chosen, mustDrawer, mustEmployee));
    ui->btnCancel->setEnabled(true);
    SaveRecovery();
}

TNoxEdit *TfraCount::FaultField(const counting::SheetFault &fault) const
{
    // A fault tied to a line points at that line's quantity or amount edit. Otherwise it points at
    // the expected field, a section subtotal or the total, and null when nothing matches.
    if (fault.Line >= 0 && static_cast<std::size_t>(fault.Line) < m_controls.size()) {
        const countscreen::LineControls &controls = m_controls[static_cast<std::size_t>(fault.Line)];
        return fault.Field == counting::SheetField::Quantity ? controls.Quantity : controls.Amount;
    }
    if (fault.Field == counting::SheetField::Expected)
        return m_expectedField;
    if (fault.Field == counting::SheetField::Total && fault.Section >= 0 && fault.Section < counting::SectionCount)
        return m_subtotalFields[static_cast<std::size_t>(fault.Section)];
    return fault.Field == counting::SheetField::Total ? m_totalField : nullptr;
}

// The translated text may hold "%s", which is replaced by the limit that was passed. The quantity
// limit is shown with no decimals; amount limits go through AmountText.
QString TfraCount::FaultText(const counting::SheetFault &fault) const
{
    QString text = Tr(counting::SheetFaultKey(fault));
    if (fault.Fault == counting::EntryFault::TooLarge && fault.Field == counting::SheetField::Expected)
        text.replace(QStringLiteral("%s"), AmountText(counting::MaxTotalAmount));
    else if (fault.Fault == counting::EntryFault::TooLarge && fault.Field == counting::SheetField::Quantity)
        text.replace(QStringLiteral("%s"), QString::fromStdString(platform::LocaleFormat::user().formatFixed(
                                               static_cast<double>(counting::MaxQuantity), 0)));
    else if (fault.Fault == counting::EntryFault::TooLarge)
        text.replace(QStringLiteral("%s"), AmountText(counting::MaxLineAmount));
    else if (fault.Fault == counting::EntryFault::TotalTooLarge)
        text.replace(QStringLiteral("%s"), AmountText(counting::MaxTotalAmount));
    return text;
}

void TfraCount::ShowFault(const std::optional<counting::SheetFault> &fault)
{
    if (!fault) {
        m_faultLabel->clear();
        m_faultLabel->hide();
        return;
    }
    const TNoxEdit *field = FaultField(*fault);
    // The field's accessible name, such as a caption followed by "Quantity", prefixes the text.
    // "Total" is used when no field matches.
    const QString name = field ? field->accessibleName() : Tr("Total");
    m_faultLabel->setText(name + QStringLiteral(": ") + FaultText(*fault));
    m_faultLabel->show();
}

// ---------------------------------------------------------------------------------------------
// Finalize, cancel, idle

void TfraCount::ShowIdleHint(bool shown)
{
    if (!shown) {
        m_idleHint->hide();
        return;
    }
    // An Osprey device setting takes precedence; otherwise the hint depends on whether the scale
    // is connected.
    const char *scaleState = "HintNoScale";
    if (TSettings *settings = m_context.Settings; settings && settings->Device == counting::DeviceOsprey)
        scaleState = "HintOsprey";
    else if (TBrenmarkKestrel *kestrel = m_context.Devices ? m_context.Devices->Scale() : nullptr;
             kestrel && kestrel->Connected())
        scaleState = "HintScaleReady";
    m_idleHint->setText(Tr("HintPutMoney") + QStringLiteral("\n") + Tr(scaleState));
    m_idleHint->show();
}

void TfraCount::GoIdle()
{
    ShowFault(std::nullopt);
    // The hint stays hidden while a report is shown in the count panel.
    ShowIdleHint(!m_viewer);
    m_countingOpen = false;
    ui->btnFinalize->setEnabled(false);
    ui->btnCancel->setEnabled(false);
    ui->edUser->SetLocked(true);
    ui->edCashDrawer->SetLocked(true);
}

// Returns early when no counting is open or Finalize is off.
void TfraCount::btnFinalizeClick()
{
    if (!CountingOpen() || !ui->btnFinalize->isEnabled())
        return;
    // Re-reads the fields first so the latest typed till and employee are checked and stored.
    edChange();
    if (!ui->btnFinalize->isEnabled())
        return; // a fault the last change brought; the fault line names it
    std::string company;
    if (TSettings *settings = m_context.Settings)
        company = settings->Company;
    std::int32_t id = 0;
    try {
        // If storing throws, the counting stays open with everything typed and the recovery file
        // untouched.
        id = counting::FinalizeCounting(*m_database, m_open, company, CoreTranslate(), DecimalSeparator());
    } catch (const std::exception &e) {
        // Nothing is lost: the counting stays open with everything typed.
        m_context.Prompts->Error(this, QString::fromUtf8(e.what()));
        return;
    }
    ui->edID->setText(QString::number(id));
    if (TSettings *settings = m_context.Settings)
        settings->WriteLastChoice({m_open.Till, m_open.EmployeeID});
    // The employee text is taken before the screen goes idle, for the report's file name.
    const std::string employeeText = Utf8(ui->edUser->text());
    RemoveRecovery();
    ClearCount();
    GoIdle();
    Guarded(*m_context.Prompts, this, [&] { ShowReport(id, employeeText); });
    // A counting already waiting on the scale opens at once, and its BuildSheet clears the report
    // just shown.
    TakeKestrelCounting();
}

void TfraCount::btnCancelClick()
{
    if (!CountingOpen())
        return;
    if (!m_context.Prompts->Confirm(this, Tr("CancelCountingAYS")))
        return;
    // After confirmation the sheet and the recovery file are dropped, and the scale is read for a
    // waiting counting.
    ClearCount();
    GoIdle();
    RemoveRecovery();
    TakeKestrelCounting();
}

// Runs after every edit while a counting is open. A failure is traced each time but shown to the
// cashier only once per counting.
void TfraCount::SaveRecovery()
{
    if (!CountingOpen())
        return;
    try {
        m_recovery.Save(m_open);
    } catch (const std::exception &e) {
        // Counting goes on; the cashier is told once per counting that it is not being kept.
        platform::trace(std::string("recovery file: ") + e.what());
        if (!m_recoveryProblemShown) {
            m_recoveryProblemShown = true;
            m_context.Prompts->Error(this, QString::fromUtf8(e.what()));
        }
    }
}

// Errors are shown each time, but the caller goes on in every case.
void TfraCount::RemoveRecovery()
{
    try {
        m_recovery.Remove();
    } catch (const std::exception &e) {
        m_context.Prompts->Error(this, QString::fromUtf8(e.what()));
    }
}

// ---------------------------------------------------------------------------------------------
// The report of a stored counting and its CSV lines

void TfraCount::ShowReport(std::int32_t id, const std::string &employeeText)
{
    // Replaces the sheet with a PDF viewer that carries the CSV action. CountingReport fills the
    // CSV lines and returns the document stream.
    ClearCount();
    ShowIdleHint(false);
    auto *viewer = new TfraPDFViewer;
    viewer->setObjectName(QStringLiteral("fraViewer"));
    viewer->AddAction(ui->acSaveCSV);
    viewer->SetCaptions(Tr("PDFSave"), Tr("PDFSaveHint"), Tr("PDFPrintHint"), Tr("PDFPrint"));
    ui->pnlCount->setWidget(viewer);
    m_viewer = viewer;

    m_csvLines.clear();
    const std::string fileName = counting::ReportFileName(id, employeeText);
    TCountingReportOptions options;
    if (TSettings *settings = m_context.Settings)
        options.LogoFile = settings->LogoFile;
    std::vector<std::string> lines;
    // m_report keeps the stream alive as long as the viewer may read it; ClearCount releases it.
    std::unique_ptr<std::stringstream> report = CountingReport(*m_database, id, &lines, options);
    m_csvLines = std::move(lines);
    m_reportFileName = QString::fromStdString(fileName);
    viewer->SetDocument(Tr("Counting"), report.get(), m_reportFileName);
    m_report = std::move(report);
}

// Any update lock is released first, so an error raised during a screen switch is painted and
// seen.
void TfraCount::ShowMessage(std::string_view key)
{
    // A switch of screens may hold the window-update lock; the message must be seen.
    TUpdateLock::ReleaseAll();
    m_context.Prompts->Error(this, Tr(key));
}

// An empty path means the save dialog was cancelled. The lines written are those of the last
// report shown.
void TfraCount::acSaveCSVExecute()
{
    const QString path = m_context.Prompts->CsvSavePath(this, ui->acSaveCSV->text());
    if (path.isEmpty())
        return;
    Guarded(*m_context.Prompts, this, [&] { WriteReportCsv(Utf8(path), m_csvLines); });
}
