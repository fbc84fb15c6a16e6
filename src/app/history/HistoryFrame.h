// TfraHistory (control ID 6): the stored countings, filtered by employee and period, in a list
// grid on the left; the report of the chosen counting in the PDF viewer on the right, from where
// it is printed or saved, and its lines can be saved as a CSV file.
//
// The countings are read when the screen opens. F5 (or the refresh button in the title bar) reads
// them again for tills that share one database server, keeping filter, selection and scroll
// position. Filter changes are collected for 350 ms so a burst of them re-filters the grid once.
#pragma once

#include "app/services/ScreenContext.h"
#include "visual/NoxForm.h"

#include <QtCore/QDate>
#include <QtCore/QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace Ui {
class TfraHistory;
}
namespace dataview {
class IMemDataView;
}
namespace history {
class EmployeeNames;
struct CountingFilter;
} // namespace history
class QAction;
class QDateEdit;
class QRadioButton;
class TDataSetList;
class TdmDatabase;
class TfraPDFViewer;
class TNoxComboBox;
class TNoxPanel;
class TMemRecord;

class TfraHistory : public TNoxFrame {
    Q_OBJECT

public:
    // The context's clock gives the local date and time as a day count (days since 30 December
    // 1899); the fixed periods are computed from it. Asks the settings password first.
    TfraHistory(QWidget *parent, const TScreenContext &context);
    ~TfraHistory() override;

    // Refuses to show the screen after a failed settings password.
    void setVisible(bool visible) override;
    bool PasswordFailed() const { return m_passwordFailed; }

    TNoxPanel *MainPanel() const;
    TNoxPanel *LeftPanel() const;
    TNoxComboBox *UserCombo() const;
    QRadioButton *PeriodButton() const;
    TNoxComboBox *FixedPeriodCombo() const;
    QRadioButton *SpanButton() const;
    QDateEdit *FromPicker() const;
    QDateEdit *ToPicker() const;
    TDataSetList *Grid() const { return m_grid; }
    TfraPDFViewer *Viewer() const { return m_viewer; }
    QAction *SaveCsvAction() const;
    QAction *RefreshAction() const;
    QTimer &RefreshTimer() { return m_refreshTimer; }

    const history::CountingFilter &Filter() const { return *m_filter; }
    // The employee IDs behind the entries of the employee list (the first is Everybody, -2).
    const std::vector<std::int32_t> &EmployeeIDs() const { return m_employeeIds; }
    // The CSV lines of the report shown (empty until a counting is chosen).
    const std::vector<std::string> &CsvLines() const { return m_csvLines; }
    // How often the grid was filtered again by the refresh timer.
    int FilterRefreshCount() const { return m_filterRefreshes; }
    // The file name of the report shown, empty before the first.
    QString ReportFileName() const { return m_reportFileName; }
    // The employee text of a counting row as the grid shows it.
    std::string EmployeeText(const TMemRecord &counting) const;

    // Reads countings and users again, keeping filter, selection and scroll position.
    void ReloadCountings();
    void acSaveCSVExecute();

private:
    void BuildGridColumns(dataview::IMemDataView &view);
    void FillEmployees();
    void EmployeeChanged();
    void PeriodChanged();
    // A date of the span was changed: an end before the start is refused with a message and put
    // back; a start moved past the end takes the end along.
    void SpanDateChanged(QDateEdit *changed);
    // No counting chosen (nothing matches the filter): no report, nothing to save or print.
    void ClearReport();
    void ComputePeriod();
    void RestartRefreshTimer();
    void RefreshTimerFired();
    void RowChanged(TMemRecord *record);
    void ShowCounting(const TMemRecord &record);

    std::unique_ptr<Ui::TfraHistory> ui;
    TScreenContext m_context;
    TdmDatabase *m_database;
    TDataSetList *m_grid = nullptr;
    TfraPDFViewer *m_viewer = nullptr;
    QTimer m_refreshTimer;
    std::unique_ptr<history::CountingFilter> m_filter;
    std::unique_ptr<history::EmployeeNames> m_names;
    std::vector<std::int32_t> m_employeeIds;
    std::vector<std::string> m_csvLines;
    std::unique_ptr<std::stringstream> m_report; // the viewer reads from it while it shows it
    QString m_reportFileName;
    std::int32_t m_shownId = 0;
    QDate m_spanTo; // the span's last accepted end
    bool m_showing = false;
    int m_filterRefreshes = 0;
    bool m_passwordFailed = false;
    int m_idField = -1, m_userField = -1, m_whenField = -1;
};
