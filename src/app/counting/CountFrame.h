// TfraCount (control ID 5): the screen on which a counting arrives from the scale and becomes a
// cash sheet. The cashier picks till and employee, corrects quantities and amounts, and finalises:
// the counting is stored and its report replaces the sheet, from where it is printed, saved or
// exported as CSV. Or the counting is cancelled. While a counting is open the screen cannot be
// left and the program cannot be closed.
//
// The rules of the sheet live in src/counting (lines, layout, edits, totals, storing, recovery);
// this class creates the widgets at the rectangles the layout gives and feeds the edits back.
//
// Nothing counted is lost: while a counting is open its whole state is kept in the recovery file
// ($XDG_STATE_HOME/Tallywise), rewritten after every change and removed when the counting is
// finalised or cancelled. A screen created while such a file exists offers to reopen it.
#pragma once

#include "app/services/MainInterfaces.h"
#include "app/services/ScreenContext.h"
#include "counting/CountSheet.h"
#include "counting/RecoveryFile.h"
#include "counting/SheetEntries.h"
#include "devices/KestrelDriver.h"
#include "visual/NoxForm.h"

#include <QtCore/QPointer>

#include <array>

#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace Ui {
class TfraCount;
}
namespace platform {
class IUiDispatcher;
}
class QAction;
class QLabel;
class QPushButton;
class QScrollArea;
class TBrenmarkOspreyPrinterCapture;
class TdmDatabase;
class TfraPDFViewer;
class TNoxComboBox;
class TNoxEdit;

namespace countscreen {

// Where the screen finds its files beside the context; every member has the program's own default.
struct Options {
    std::string SerialSysfsRoot = "/sys"; // where the capture looks for the serial adapter
    std::string SerialDevRoot = "/dev";
    std::string RecoveryPath; // counting::RecoveryFile::DefaultPath()
};

// The sheet's controls of one line, beside the line of the same index.
struct LineControls {
    QWidget *Caption = nullptr; // QLabel or TNoxEdit
    TNoxEdit *Quantity = nullptr;
    TNoxEdit *Amount = nullptr;
};

} // namespace countscreen

class TfraCount : public TNoxFrame, public IKestrelListener, public ILeaveCheck {
    Q_OBJECT

public:
    // The context's devices give the Kestrel and the dispatcher of the Osprey capture (none: no
    // capture); its prompts ask to cancel or to reopen a recovered counting.
    TfraCount(QWidget *parent, const TScreenContext &context, countscreen::Options options = {});
    ~TfraCount() override;

    // IKestrelListener
    void ConnectionChanged(bool Connected, bool ByDevice) override;
    void DataExchanged() override {}
    // ILeaveCheck: refused while a counting is open ("StillCounting" is shown).
    void CheckLeave(bool &canLeave) override;

    // Taking a counting from the Kestrel scale (when connected and nothing is open).
    void TakeKestrelCounting();
    // The Osprey capture's OnResult: the parsed report as a counting in "EUR".
    void TakeOspreyCounting();
    // Opens a counting: fields unlocked, sheet built and shown, recovery file written.
    void OpenResult(const TBrenmarkResult &result);

    void btnFinalizeClick();
    void btnCancelClick();
    void acSaveCSVExecute();

    bool CountingOpen() const;
    const counting::OpenCounting &Open() const { return m_open; }
    const std::vector<countscreen::LineControls> &Controls() const { return m_controls; }
    // The sheet's widget inside pnlCount (nullptr when the report or nothing is shown).
    QWidget *Sheet() const { return m_sheet; }
    TfraPDFViewer *Viewer() const { return m_viewer; }
    TNoxEdit *SubtotalField(int section) const { return m_subtotalFields[static_cast<std::size_t>(section)]; }
    TNoxEdit *TotalField() const { return m_totalField; }
    // The expected cash (typed) and what the total is over or short of it.
    TNoxEdit *ExpectedField() const { return m_expectedField; }
    TNoxEdit *DifferenceField() const { return m_differenceField; }
    QLabel *DifferenceLabel() const { return m_differenceLabel; }
    const std::vector<std::string> &CsvLines() const { return m_csvLines; }
    QString ReportFileName() const { return m_reportFileName; }
    TBrenmarkOspreyPrinterCapture *Capture() const { return m_capture.get(); }
    const counting::RecoveryFile &Recovery() const { return m_recovery; }

    TNoxEdit *edDate() const;
    TNoxEdit *edTime() const;
    TNoxEdit *edCompany() const;
    TNoxEdit *edCashDrawer() const;
    TNoxComboBox *edUser() const;
    TNoxEdit *edID() const;
    TNoxEdit *edCurrency() const;
    QPushButton *btnFinalize() const;
    QPushButton *btnCancel() const;
    QScrollArea *pnlCount() const;
    QAction *SaveCsvAction() const;
    // Why the counting cannot be finalised as it is shown: the first entry with a fault, named; hidden
    // while every entry is taken as shown.
    QLabel *FaultLabel() const { return m_faultLabel; }
    // What to do while nothing is open: put the money on the scale, and the scale's state.
    QLabel *IdleHint() const { return m_idleHint; }

    // The text of an amount as the sheet shows it: the locale's number form, two decimals.
    static QString AmountText(std::int64_t units10000);

private:
    void FillEmployees();
    void OfferRecovery();
    void ShowOpenCounting();
    void ClearCount();
    void BuildSheet();
    void ComputeTotals();
    void edChange();
    void QuantityChanged(std::size_t line, const QString &text);
    void AmountChanged(std::size_t line, const QString &text);
    void CaptionChanged(std::size_t line, const QString &text);
    void ExpectedChanged(const QString &text);
    void ShowDifference(std::int64_t total);
    void GoIdle();
    void ShowIdleHint(bool shown);
    void SaveRecovery();
    void RemoveRecovery();
    void ShowReport(std::int32_t id, const std::string &employeeText);
    // Shows the translation of key as an error.
    void ShowMessage(std::string_view key);
    std::string DecimalSeparator() const;
    // The sheet field a fault belongs to, and the message that names it.
    TNoxEdit *FaultField(const counting::SheetFault &fault) const;
    QString FaultText(const counting::SheetFault &fault) const;
    void ShowFault(const std::optional<counting::SheetFault> &fault);

    std::unique_ptr<Ui::TfraCount> ui;
    TScreenContext m_context;
    countscreen::Options m_options;
    TdmDatabase *m_database = nullptr;
    counting::RecoveryFile m_recovery;
    std::unique_ptr<TBrenmarkOspreyPrinterCapture> m_capture;
    int m_ttyListener = 0;

    // Whether a counting is open: the screen's own state, which Finalize and Cancel follow.
    bool m_countingOpen = false;
    counting::OpenCounting m_open;
    std::vector<std::int32_t> m_employeeIds; // beside the entries of edUser
    std::vector<countscreen::LineControls> m_controls;
    QPointer<QWidget> m_sheet;
    std::array<TNoxEdit *, counting::SectionCount> m_subtotalFields{};
    TNoxEdit *m_totalField = nullptr;
    TNoxEdit *m_expectedField = nullptr;
    TNoxEdit *m_differenceField = nullptr;
    QLabel *m_differenceLabel = nullptr;
    QLabel *m_faultLabel = nullptr;
    QLabel *m_idleHint = nullptr;
    bool m_recoveryProblemShown = false;
    bool m_building = false;

    TfraPDFViewer *m_viewer = nullptr; // inside pnlCount, which owns it
    std::vector<std::string> m_csvLines;
    std::unique_ptr<std::stringstream> m_report; // the viewer reads from it while it shows it
    QString m_reportFileName;
};
