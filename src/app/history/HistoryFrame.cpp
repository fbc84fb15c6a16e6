/*
 * Lists the stored countings in a grid, filtered by employee and period, and shows the report of
 * the focused counting in a PDF viewer beside it. The employee combo, the period radio buttons,
 * the fixed-period combo and the date pickers write into m_filter. Each change restarts a
 * single-shot timer, and when it fires the grid refreshes with a view filter that asks
 * m_filter->Accepts for every record. The grid's OnChange leads through RowChanged to
 * ShowCounting, which builds the report stream and the CSV lines kept for printing and saving. The
 * grid layout is read from and written to the settings, and a failed settings password keeps the
 * screen hidden and its layout unwritten.
 */
#include "app/history/HistoryFrame.h"

#include "app/services/AppError.h"

#include "ui_TfraHistory.h"

#include "visual/DataSetList.h"
#include "app/services/ScreenIcons.h"
#include "app/services/Prompts.h"
#include "app/services/PanelAdjust.h"
#include "app/viewer/PDFViewerFrame.h"
#include "base/Assert.h"
#include "data/CountingReport.h"
#include "data/Database.h"
#include "history/CountingRules.h"
#include "history/Periods.h"
#include "platform/LocaleFormat.h"
#include "shell/Settings.h"
#include "shell/Translations.h"
#include "visual/NoxEdit.h"
#include "visual/NoxPanel.h"

#include <QtWidgets/QDateEdit>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QStyle>

#include <cmath>
#include <optional>

namespace {

constexpr int kGridLayout = 61;      // number of the grid layout in the settings
constexpr int kRefreshDelayMs = 350; // a burst of filter changes within this time filters once

// Looks the key up in the global translations.
QString Tr(const char *key) { return QString::fromStdString(Translate(key)); }

double DayOf(const QDate &date)
{
    return history::EncodeDate(date.year(), static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
}

QDate DateOfDay(double day) { return QDate(1899, 12, 30).addDays(static_cast<qint64>(std::floor(day))); }

// The countings grid asks for the width of its visible columns and a vertical scroll bar, so the
// left part opens showing every column; the splitter still drags it down to the panel's minimum.
class CountingsGrid : public TDataSetList {
public:
    using TDataSetList::TDataSetList;
    // The width is the header's full length, both frame sides and a scroll bar's extent, plus the
    // vertical header when it is shown; the height comes from the base hint.
    QSize sizeHint() const override
    {
        QSize hint = TDataSetList::sizeHint();
        int width = horizontalHeader()->length() + 2 * frameWidth() +
                    style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
        if (verticalHeader()->isVisible())
            width += verticalHeader()->width();
        hint.setWidth(width);
        return hint;
    }
};

} // namespace

TfraHistory::TfraHistory(QWidget *parent, const TScreenContext &context)
    : TNoxFrame(parent), ui(std::make_unique<Ui::TfraHistory>()), m_context(context), m_database(context.Database),
      m_filter(std::make_unique<history::CountingFilter>())
{
    ui->setupUi(this);
    ApplyDesignedTexts();
    TW_ASSERT(m_database != nullptr, "UnitHistoryFrame");

    // The standard panel look.
    AdjustPanel(ui->pnlMain);
    ui->pnlMain->SetTitleHeight(28); // this screen's own title height over the standard look
    ui->pnlLeft->SetAlign(TNoxAlign::Left);
    ui->edUser->SetLabelPosition(visual::LabelPosition::lpLeft);
    ui->edUser->SetLabelDistance(8);

    // Grid, viewer and their actions.
    m_grid = new CountingsGrid(ui->pnlLeft);
    m_grid->setObjectName(QStringLiteral("grdCountings"));
    m_grid->setAccessibleName(QString::fromStdString(TranslateIn("TfraHistory", "Countings")));
    ui->layLeft->addWidget(m_grid, 1);
    // Every change of the focused row, including the one at the end of a refresh, goes to
    // RowChanged.
    m_grid->OnChange = [this](TDataSetList &, TMemRecord *record) { RowChanged(record); };

    m_viewer = new TfraPDFViewer(ui->pnlMain);
    m_viewer->setObjectName(QStringLiteral("fraViewer"));
    ui->layMain->addWidget(m_viewer, 1);
    ui->acSaveCSV->setIcon(QIcon(ScreenIconPixmap(ScreenIcon::SaveCsv)));
    m_viewer->AddAction(ui->acSaveCSV);
    m_viewer->SetCaptions(Tr("PDFSave"), Tr("PDFSaveHint"), Tr("PDFPrintHint"), Tr("PDFPrint"));
    connect(ui->acSaveCSV, &QAction::triggered, this, [this] { acSaveCSVExecute(); });

    ui->acRefresh->setIcon(QIcon(ScreenIconPixmap(ScreenIcon::Refresh)));
    ui->pnlMain->Buttons()->Add(ui->acRefresh);
    addAction(ui->acRefresh);
    connect(ui->acRefresh, &QAction::triggered, this,
            [this] { Guarded(*m_context.Prompts, this, [this] { ReloadCountings(); }); });

    // Single-shot with a fixed interval, so RestartRefreshTimer only has to stop and start it.
    m_refreshTimer.setSingleShot(true);
    m_refreshTimer.setInterval(kRefreshDelayMs);
    connect(&m_refreshTimer, &QTimer::timeout, this, &TfraHistory::RefreshTimerFired);

    // 4 and 5. The filter lists; 6. the filter itself, before the first rows are made so the
    // first picture already shows the chosen period.
    FillEmployees();
    QStringList periods;
    for (const char *key : {"PeriodToday", "PeriodYesterday", "PeriodThisWeek", "PeriodLastWeek", "PeriodThisMonth",
                            "PeriodLastMonth", "PeriodThisYear", "PeriodLastYear", "PeriodEverything"})
        periods << Tr(key);
    ui->cbFixedPeriod->SetItems(periods);
    ui->cbFixedPeriod->SetItemIndex(0);
    // Clock gives a day number with a time fraction; after floor, the default span runs from today
    // to the next day.
    const double today = std::floor(m_context.Clock());
    ui->dtpFrom->setDate(DateOfDay(today));
    ui->dtPTo->setDate(DateOfDay(today + 1));
    // m_spanTo is the last accepted end date, which SpanDateChanged rolls back to.
    m_spanTo = ui->dtPTo->date();
    ComputePeriod();

    // The countings, their view and the grid.
    auto view = dataview::NewMemDataView(m_database->GetCountings());
    // The lambda reads m_userField and m_whenField when it runs, so they must be assigned before
    // the first refresh in SetView below.
    view->SetFilter([this](const TMemRecord &record, bool &include) {
        include = m_filter->Accepts(record.GetInteger(m_userField), record.GetDouble(m_whenField));
    });
    IMemDataSetPtr countings = view->DataSet();
    m_idField = countings->FieldByName("ID");
    m_userField = countings->FieldByName("USERID");
    m_whenField = countings->FieldByName("WHEN");
    BuildGridColumns(*view);
    // SetView runs the first Refresh, so the rows come out already filtered.
    m_grid->SetView(view);

    connect(ui->edUser, &TNoxComboBox::ItemIndexChanged, this, [this] { EmployeeChanged(); });
    connect(ui->cbFixedPeriod, &TNoxComboBox::ItemIndexChanged, this, [this] { PeriodChanged(); });
    // Switching radio buttons toggles both; only the one turned on reacts, so a switch computes
    // the period once.
    connect(ui->rbPeriod, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            PeriodChanged();
    });
    connect(ui->rbDateTimeSpan, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            PeriodChanged();
    });
    connect(ui->dtpFrom, &QDateEdit::dateChanged, this, [this] { SpanDateChanged(ui->dtpFrom); });
    connect(ui->dtPTo, &QDateEdit::dateChanged, this, [this] { SpanDateChanged(ui->dtPTo); });
    setTabOrder(ui->dtPTo, m_grid);
    setTabOrder(m_grid, m_viewer);

    // The stored layout, then the settings password.
    if (TSettings *settings = m_context.Settings) {
        // Loaded after SetView, because LoadLayout needs the built columns to match the stored
        // count.
        m_grid->LoadLayout(settings->ReadList(kGridLayout));
        m_grid->updateGeometry(); // the stored column widths decide the left part's width
        // On a failed password the setVisible override keeps the screen hidden from then on.
        if (!PassSettingsGate(*settings)) {
            m_passwordFailed = true;
            hide();
        }
    }
}

TfraHistory::~TfraHistory()
{
    m_refreshTimer.stop();
    // The layout is not written back after a failed password.
    if (TSettings *settings = m_context.Settings; settings && !m_passwordFailed)
        settings->WriteList(kGridLayout, m_grid->SaveLayout());
}

void TfraHistory::setVisible(bool visible) { TNoxFrame::setVisible(visible && !m_passwordFailed); }

TNoxPanel *TfraHistory::MainPanel() const { return ui->pnlMain; }
TNoxPanel *TfraHistory::LeftPanel() const { return ui->pnlLeft; }
TNoxComboBox *TfraHistory::UserCombo() const { return ui->edUser; }
QRadioButton *TfraHistory::PeriodButton() const { return ui->rbPeriod; }
TNoxComboBox *TfraHistory::FixedPeriodCombo() const { return ui->cbFixedPeriod; }
QRadioButton *TfraHistory::SpanButton() const { return ui->rbDateTimeSpan; }
QDateEdit *TfraHistory::FromPicker() const { return ui->dtpFrom; }
QDateEdit *TfraHistory::ToPicker() const { return ui->dtPTo; }
QAction *TfraHistory::SaveCsvAction() const { return ui->acSaveCSV; }
QAction *TfraHistory::RefreshAction() const { return ui->acRefresh; }

// Adds seven columns, with Company hidden until shown through the grid's column menu. The Total
// lambda captures the field index and the column's decimal separator by value when the column is
// built. A NULL total shows an empty cell; any other total goes through history::TotalText.
void TfraHistory::BuildGridColumns(dataview::IMemDataView &view)
{
    const IMemDataSetPtr countings = view.DataSet();
    auto add = [&](const char *caption, const char *field, int width) -> dataview::TMemViewColumn & {
        dataview::TMemViewColumn &column = view.AddColumn();
        column.Caption = Translate(caption);
        column.Fields = {countings->FieldByName(field)};
        column.Width = width;
        return column;
    };
    add("BatchID", "ID", 50);
    add("Name", "USERID", 150).OnText = [this](const TMemRecord &record) {
        return QString::fromStdString(EmployeeText(record)).toStdU16String();
    };
    add("When", "WHEN", 115).Options = dataview::mvoDateTime;
    add("Currency", "VALUTA", 50);
    add("Drawer", "CASHDRAWER", 75);
    add("Company", "COMPANYNAME", 100).Options = dataview::mvoHidden;
    dataview::TMemViewColumn &total = add("Total", "TOTALVALUE", 70);
    total.Alignment = dataview::TColumnAlignment::Right;
    const int totalField = total.FirstField();
    const std::string separator = total.Format().decimalSeparator();
    total.OnText = [totalField, separator](const TMemRecord &record) {
        if (record.IsNull(totalField))
            return std::u16string();
        return QString::fromStdString(history::TotalText(record.GetInt64(totalField), separator)).toStdU16String();
    };
}

std::string TfraHistory::EmployeeText(const TMemRecord &counting) const
{
    // m_names is built by FillEmployees, which must run before any row is shown.
    return m_names->Text(counting.GetInteger(m_userField));
}

// Rebuilds the names and the combo. Item 0 is "Everybody" with history::Everybody, then the
// employee choices, with m_employeeIds running parallel to the items.
void TfraHistory::FillEmployees()
{
    IMemDataSetPtr users = m_database->GetUsers();
    m_names = std::make_unique<history::EmployeeNames>(users, Translate("Anonymous"), Translate("UnknownUser"));
    QStringList items{Tr("Everybody")};
    m_employeeIds = {history::Everybody};
    for (const history::EmployeeChoice &choice : history::EmployeeChoices(users)) {
        items << QString::fromStdString(choice.Text);
        m_employeeIds.push_back(choice.ID);
    }
    // Read before SetItems replaces the items.
    const bool everybodyChosen = ui->edUser->ItemIndex() == 0;
    // Blocked so that rebuilding the list starts no EmployeeChanged and no refresh.
    const QSignalBlocker block(ui->edUser);
    ui->edUser->SetItems(items);
    // Keep the chosen employee when the list is made again; nobody chosen means everybody.
    int index = -1;
    if (m_filter->Employee != history::Everybody) {
        for (std::size_t i = 1; i < m_employeeIds.size(); ++i)
            if (m_employeeIds[i] == m_filter->Employee)
                index = static_cast<int>(i);
        // An employee who has left the list resets the filter to everybody and leaves the combo
        // with no choice; refreshing the grid is left to the caller, as ReloadCountings does.
        if (index < 0)
            m_filter->Employee = history::Everybody;
    } else if (everybodyChosen) {
        index = 0;
    }
    ui->edUser->SetItemIndex(index);
}

void TfraHistory::EmployeeChanged()
{
    const int index = ui->edUser->ItemIndex();
    // An index outside the list, such as -1 for no choice, means everybody.
    m_filter->Employee = index >= 0 && index < static_cast<int>(m_employeeIds.size())
                             ? m_employeeIds[static_cast<std::size_t>(index)]
                             : history::Everybody;
    RestartRefreshTimer();
}

// Enables either the fixed-period combo or the two date pickers. A fixed period is evaluated at
// the clock's current time, only when this runs.
void TfraHistory::ComputePeriod()
{
    const bool fixed = ui->rbPeriod->isChecked();
    ui->cbFixedPeriod->setEnabled(fixed);
    ui->dtpFrom->setEnabled(!fixed);
    ui->dtPTo->setEnabled(!fixed);
    if (fixed)
        m_filter->Range =
            history::FixedPeriodAt(history::FixedPeriodFromIndex(ui->cbFixedPeriod->ItemIndex()), m_context.Clock());
    else
        m_filter->Range = history::SpanPeriod(DayOf(ui->dtpFrom->date()), DayOf(ui->dtPTo->date()));
}

void TfraHistory::PeriodChanged()
{
    ComputePeriod();
    RestartRefreshTimer();
}

void TfraHistory::SpanDateChanged(QDateEdit *changed)
{
    // A start moved past the end sets the end to the start; an end moved before the start is
    // rolled back to m_spanTo with an error and no refresh.
    if (!history::SpanOrderValid(DayOf(ui->dtpFrom->date()), DayOf(ui->dtPTo->date()))) {
        if (changed == ui->dtpFrom) {
            // A start moved past the end takes the end along.
            const QSignalBlocker block(ui->dtPTo);
            ui->dtPTo->setDate(ui->dtpFrom->date());
        } else {
            {
                const QSignalBlocker block(ui->dtPTo);
                ui->dtPTo->setDate(m_spanTo);
            }
            m_context.Prompts->Error(this, Tr("SpanEndBeforeStart"));
            return;
        }
    }
    m_spanTo = ui->dtPTo->date();
    PeriodChanged();
}

// Each change pushes the firing back by the full interval: changes at 0, 200 and 400 ms with 350
// ms refresh once, at 750 ms.
void TfraHistory::RestartRefreshTimer()
{
    m_refreshTimer.stop();
    m_refreshTimer.start();
}

void TfraHistory::RefreshTimerFired()
{
    m_refreshTimer.stop();
    ++m_filterRefreshes;
    Guarded(*m_context.Prompts, this, [this] {
        // Refresh without a record keeps the focus by row key; when the focused counting is
        // filtered out, nothing is selected and the report is cleared.
        m_grid->Refresh();
        if (!m_grid->SelectedRecord())
            ClearReport();
    });
}

void TfraHistory::ClearReport()
{
    // The viewer is detached from the report stream before the stream is destroyed.
    m_viewer->SetDocument(Tr("NoCountingChosen"), nullptr, QString());
    m_report.reset();
    m_csvLines.clear();
    m_reportFileName.clear();
    m_shownId = 0;
    m_showing = false;
}

void TfraHistory::RowChanged(TMemRecord *record)
{
    // No record, for example after a refresh that selects nothing, leaves the report as it is.
    if (!record)
        return;
    // The same counting again (after a re-filter or a re-read) keeps the report it has.
    if (m_showing && record->GetInteger(m_idField) == m_shownId)
        return;
    Guarded(*m_context.Prompts, this, [this, record] { ShowCounting(*record); });
}

void TfraHistory::ShowCounting(const TMemRecord &record)
{
    m_csvLines.clear();
    // Cleared first, so if building the report throws, the same counting is built again on the
    // next change instead of being skipped.
    m_showing = false;
    const std::int32_t id = record.GetInteger(m_idField);
    const std::string fileName = history::ReportFileName(id, EmployeeText(record));
    TCountingReportOptions options;
    if (TSettings *settings = m_context.Settings)
        options.LogoFile = settings->LogoFile;
    std::vector<std::string> lines;
    std::unique_ptr<std::stringstream> report = CountingReport(*m_database, id, &lines, options);
    // The viewer gets the new stream before m_report releases the old one, so the viewer never
    // refers to a freed stream.
    m_viewer->SetDocument(Tr("Counting"), report.get(), QString::fromStdString(fileName));
    m_report = std::move(report);
    m_csvLines = std::move(lines);
    m_reportFileName = QString::fromStdString(fileName);
    m_shownId = id;
    m_showing = true;
}

void TfraHistory::ReloadCountings()
{
    // Names first: a user added or renamed on another till shows in the new rows.
    FillEmployees();
    IMemDataSetPtr countings = m_database->GetCountings();
    const dataview::IMemDataViewPtr &view = m_grid->View();
    // Rows hold the records themselves (the table has no index), so the focused counting is
    // remembered by its ID and found again in the new table; the grid keeps the scroll position.
    const TMemRecord *focused = m_grid->SelectedRecord();
    const std::optional<std::int32_t> focusedId =
        focused ? std::optional<std::int32_t>(focused->GetInteger(m_idField)) : std::nullopt;
    if (!view->ReplaceDataSet(countings))
        throw EAppError("The countings table has changed its form; open the screen again.");
    // When the counting is no longer found, FindByID's result is passed as the record to focus.
    m_grid->Refresh(focusedId ? history::FindByID(countings, m_idField, *focusedId) : nullptr);
    if (!m_grid->SelectedRecord())
        ClearReport();
}

void TfraHistory::acSaveCSVExecute()
{
    const QString path =
        m_context.Prompts->CsvSavePath(this, QString::fromStdString(TranslateIn("TfraHistory", "SaveCSV")));
    // An empty path, as when the dialog is cancelled, writes nothing.
    if (path.isEmpty())
        return;
    // Writes the CSV lines of the report shown last.
    Guarded(*m_context.Prompts, this, [&] { WriteReportCsv(path.toStdString(), m_csvLines); });
}
