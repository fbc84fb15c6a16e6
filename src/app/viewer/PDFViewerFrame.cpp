/*
 * Builds a button bar, an outline tree and a TPDFViewer into one frame and keeps them in step.
 * SetDocument hands the stream to the viewer; FillOutline and UpdateState then rebuild the outline
 * and enable or disable the controls by whether the viewer holds a document. The viewer reports
 * back through OnZoomChanged, OnViewChanged and OnStatus. ShowZoom, ShowPage and ShowStatus copy
 * those values into the widgets with signals blocked, so the copy is not taken as a new request.
 * Save and print go through the replaceable SaveDialog and PrintDialog, and their handlers run
 * inside Messages::Guarded.
 */
#include "app/viewer/PDFViewerFrame.h"

#include "ui_TfraPDFViewer.h"

#include "app/services/Messages.h"
#include "app/viewer/PDFViewer.h"
#include "platform/AtomicFile.h"
#include "shell/Translations.h"

#include "pdf/PDFOutline.h"

#include <QComboBox>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QHBoxLayout>
#include <QTreeWidget>
#include <QFileDialog>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QStyle>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

// Looks the key up in the "TfraPDFViewer" section of the translation table.
QString Text(const char *key) { return QString::fromStdString(TranslateIn("TfraPDFViewer", key)); }

} // namespace

TfraPDFViewer::TfraPDFViewer(QWidget *parent) : TNoxFrame(parent), ui(std::make_unique<Ui::TfraPDFViewer>())
{
    ui->setupUi(this);
    ApplyDesignedTexts();
    ui->acSaveReport->setIcon(
        QIcon::fromTheme(QStringLiteral("document-save"), style()->standardIcon(QStyle::SP_DialogSaveButton)));
    ui->acPrintReport->setIcon(
        QIcon::fromTheme(QStringLiteral("document-print"), style()->standardIcon(QStyle::SP_FileIcon)));
    ui->btnSave->setDefaultAction(ui->acSaveReport);
    ui->btnPrint->setDefaultAction(ui->acPrintReport);
    addAction(ui->acSaveReport);
    addAction(ui->acPrintReport);
    addAction(ui->acMailReport);
    // Appended after the designed percentages, so it is the box's last item; FitWidthIndex relies
    // on that, and an item added later would break the lookup.
    ui->cbZoom->addItem(Text("FitWidth"));
    // If the designed list lacks "100%", findText gives -1 and the box starts with no current
    // item.
    ui->cbZoom->setCurrentIndex(ui->cbZoom->findText(QStringLiteral("100%")));
    // Wide enough for the longest entry, which the box would otherwise cut.
    ui->cbZoom->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // Ctrl+= as well, so zooming in needs no Shift on layouts where plus shares a key with equals.
    ui->acZoomIn->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)});
    // Added to the frame so their shortcuts work through it.
    addAction(ui->acZoomIn);
    addAction(ui->acZoomOut);
    addAction(ui->acGotoPage);
    ui->lblStatus->hide();

    // The outline beside the pages, in a layout like the viewer had alone, so that the viewer gets
    // its size from the frame's layout as before.
    m_split = new QWidget(ui->pnlPDF);
    auto *pages = new QHBoxLayout(m_split);
    pages->setContentsMargins(0, 0, 0, 0);
    pages->setSpacing(2);
    m_outline = new QTreeWidget(m_split);
    m_outline->setHeaderHidden(true);
    m_outline->setAccessibleName(Text("Contents"));
    m_outline->setFixedWidth(220);
    m_outline->hide();
    m_viewer = new TPDFViewer(m_split);
    pages->addWidget(m_outline);
    // Stretch 1 gives the viewer all the width the 220-pixel outline leaves.
    pages->addWidget(m_viewer, 1);
    ui->layPDF->addWidget(m_split);
    // Stays hidden until UpdateState finds a document.
    m_split->hide();
    // Focus given to the frame goes on to the viewer.
    setFocusProxy(m_viewer);
    m_viewer->OnZoomChanged = [this] { ShowZoom(); };
    m_viewer->OnViewChanged = [this] { ShowPage(); };
    m_viewer->OnStatus = [this](const QString &text) { ShowStatus(text); };

    connect(ui->acSaveReport, &QAction::triggered, this,
            [this] { Messages::Guarded(this, [this] { acSaveReportExecute(); }); });
    connect(ui->acPrintReport, &QAction::triggered, this,
            [this] { Messages::Guarded(this, [this] { acPrintReportExecute(); }); });
    connect(ui->acMailReport, &QAction::triggered, this, [this] { acMailReportExecute(); });
    // A chosen item, or a typed text confirmed with Enter (which the box itself passes on only
    // when it matches an item).
    connect(ui->cbZoom, &QComboBox::textActivated, this, [this] { Messages::Guarded(this, [this] { ApplyZoom(); }); });
    connect(ui->cbZoom->lineEdit(), &QLineEdit::returnPressed, this,
            [this] { Messages::Guarded(this, [this] { ApplyZoom(); }); });
    connect(ui->acZoomIn, &QAction::triggered, this, [this] { m_viewer->ZoomIn(); });
    connect(ui->acZoomOut, &QAction::triggered, this, [this] { m_viewer->ZoomOut(); });
    connect(ui->acGotoPage, &QAction::triggered, this, [this] {
        ui->sePage->setFocus(Qt::ShortcutFocusReason);
        ui->sePage->selectAll();
    });
    // The box counts from 1 and GotoPage from 0: typing 3 goes to page index 2.
    connect(ui->sePage, &QSpinBox::valueChanged, this, [this](int page) { m_viewer->GotoPage(page - 1); });
    auto goToItem = [this](QTreeWidgetItem *item) {
        // The page comes from the UserRole data set in FillOutline; no item, or a negative page,
        // does nothing.
        const int page = item ? item->data(0, Qt::UserRole).toInt() : -1;
        if (page >= 0)
            m_viewer->GotoPage(page);
    };
    connect(m_outline, &QTreeWidget::itemActivated, this, goToItem);
    connect(m_outline, &QTreeWidget::itemClicked, this, goToItem);

    // Default dialogs; callers may replace either function.
    SaveDialog = [this](const QString &proposal) { return DefaultSaveDialog(proposal); };
    PrintDialog = [this](QPrinter &printer) { return DefaultPrintDialog(printer); };
    // No document yet, so this starts with the pages hidden and every control disabled.
    UpdateState();
}

TfraPDFViewer::~TfraPDFViewer() = default;

QComboBox *TfraPDFViewer::ZoomBox() const { return ui->cbZoom; }
int TfraPDFViewer::FitWidthIndex() const { return ui->cbZoom->count() - 1; }
QSpinBox *TfraPDFViewer::PageBox() const { return ui->sePage; }
QLabel *TfraPDFViewer::StatusLabel() const { return ui->lblStatus; }
QAction *TfraPDFViewer::ZoomInAction() const { return ui->acZoomIn; }
QAction *TfraPDFViewer::ZoomOutAction() const { return ui->acZoomOut; }
QToolButton *TfraPDFViewer::SaveButton() const { return ui->btnSave; }
QToolButton *TfraPDFViewer::PrintButton() const { return ui->btnPrint; }
QLabel *TfraPDFViewer::CaptionLabel() const { return ui->lblCaption; }
QAction *TfraPDFViewer::SaveAction() const { return ui->acSaveReport; }
QAction *TfraPDFViewer::PrintAction() const { return ui->acPrintReport; }
QAction *TfraPDFViewer::MailAction() const { return ui->acMailReport; }

double TfraPDFViewer::ZoomFromText(const QString &text)
{
    QString t = text.trimmed();
    if (t.endsWith(u'%'))
        t.chop(1);
    // A decimal comma as the Dutch and German write it.
    t = t.trimmed().replace(u',', u'.');
    bool ok = false;
    const double zoom = t.toDouble(&ok);
    // Text that does not parse, and infinity or NaN, fall back to 100.
    if (!ok || !std::isfinite(zoom))
        return 100.0;
    // Out-of-range values are pulled to the nearest limit, not rejected.
    return std::clamp(zoom, TPDFViewer::kMinZoom, TPDFViewer::kMaxZoom);
}

void TfraPDFViewer::SetDocument(const QString &caption, std::istream *stream, const QString &fileName)
{
    m_stream = stream;
    m_fileName = fileName;
    ui->lblCaption->setText(caption);
    ShowStatus(QString());
    bool hasData = false;
    // A null, failed or exhausted stream clears the viewer instead of being read.
    if (stream && stream->good()) {
        hasData = stream->peek() != std::char_traits<char>::eof();
        // peek at the end sets eofbit; only that bit is cleared so the later read is not refused,
        // while failbit and badbit stay.
        stream->clear(stream->rdstate() & ~std::ios::eofbit);
    }
    try {
        if (hasData)
            m_viewer->LoadFromStream(*stream);
        else
            m_viewer->Clear();
    } catch (...) {
        // On a reader error the frame falls back to the caption and disabled controls before
        // rethrowing. The caption and file name set above stay.
        m_viewer->Clear();
        FillOutline();
        UpdateState();
        throw;
    }
    FillOutline();
    UpdateState();
}

void TfraPDFViewer::FillOutline()
{
    m_outline->clear();
    TPDFReader *document = m_viewer->Document();
    const std::vector<pdfoutline::TPDFOutlineItem> items =
        document ? pdfoutline::ReadOutline(*document) : std::vector<pdfoutline::TPDFOutlineItem>();
    // A std::function so the lambda can call itself for nested entries.
    const std::function<void(QTreeWidgetItem *, const std::vector<pdfoutline::TPDFOutlineItem> &)> add =
        [&](QTreeWidgetItem *parent, const std::vector<pdfoutline::TPDFOutlineItem> &entries) {
            for (const pdfoutline::TPDFOutlineItem &entry : entries) {
                auto *item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(m_outline);
                item->setText(0, QString::fromStdString(entry.Title));
                item->setToolTip(0, item->text(0));
                // The page is read back by the click handler in the constructor.
                item->setData(0, Qt::UserRole, entry.Page);
                add(item, entry.Children);
                item->setExpanded(entry.Open);
            }
        };
    add(nullptr, items);
    // The outline column only takes space when the document has entries; no document gives no
    // entries.
    m_outline->setVisible(!items.empty());
}

void TfraPDFViewer::ShowZoom()
{
    // Blocked so setting the box does not fire the zoom handlers that would send the value back to
    // the viewer.
    const QSignalBlocker block(ui->cbZoom);
    if (m_viewer->ZoomMode() == TPDFZoomMode::zmFitPageWidth)
        ui->cbZoom->setCurrentIndex(FitWidthIndex());
    else
        ui->cbZoom->setEditText(QString::number(m_viewer->Zoom()) + u'%');
}

void TfraPDFViewer::ShowPage()
{
    // No document gives count 0, range 0..0 and value 0. Example: 12 pages with index 4 at the top
    // gives range 1..12 and value 5.
    const int count = m_viewer->Document() ? static_cast<int>(m_viewer->PageInfos().size()) : 0;
    // Blocked so setting the value does not fire valueChanged and call GotoPage.
    const QSignalBlocker block(ui->sePage);
    ui->sePage->setRange(count > 0 ? 1 : 0, std::max(count, 0));
    ui->sePage->setSuffix(u' ' + TPDFViewer::Text("PageOf", QString::number(count)));
    ui->sePage->setValue(m_viewer->PageInView() + 1);
}

void TfraPDFViewer::ShowStatus(const QString &text)
{
    ui->lblStatus->setText(text);
    // Empty text hides the line rather than leaving a blank row.
    ui->lblStatus->setVisible(!text.isEmpty());
}

void TfraPDFViewer::UpdateState()
{
    const bool shown = m_viewer->Document() != nullptr;
    m_split->setVisible(shown);
    m_viewer->setVisible(shown);
    ui->lblCaption->setVisible(!shown);
    ui->acSaveReport->setEnabled(shown);
    ui->acPrintReport->setEnabled(shown);
    ui->acMailReport->setEnabled(shown);
    // Buttons added by AddAction follow the same flag.
    for (QAction *action : ui->pnlButtons->actions())
        action->setEnabled(shown);
    ui->cbZoom->setEnabled(shown);
    ui->sePage->setEnabled(shown);
    ui->acZoomIn->setEnabled(shown);
    ui->acZoomOut->setEnabled(shown);
    ui->acGotoPage->setEnabled(shown);
    // Runs after the viewer is made visible, so the check in ApplyZoom passes and a newly loaded
    // document gets the zoom already in the box.
    ApplyZoom();
    ShowPage();
}

void TfraPDFViewer::ApplyZoom()
{
    // Without a document the viewer is hidden, so the box text is kept for the next document.
    if (!m_viewer->isVisibleTo(this))
        return;
    const QString text = ui->cbZoom->currentText();
    // Fit-width is recognised by its translated text, not by index, because the text may have been
    // typed.
    if (text == ui->cbZoom->itemText(FitWidthIndex())) {
        m_viewer->SetZoomMode(TPDFZoomMode::zmFitPageWidth);
    } else {
        m_viewer->SetZoomMode(TPDFZoomMode::zmPercentage);
        const double zoom = ZoomFromText(text);
        if (zoom != m_viewer->Zoom())
            m_viewer->SetZoom(zoom);
    }
    // Writes back the zoom the viewer actually took, so typed "80" shows as "80%" and a clamped
    // value shows its limit.
    ShowZoom();
}

void TfraPDFViewer::SetCaptions(const QString &saveCaption, const QString &saveHint, const QString &printHint,
                                const QString &printCaption)
{
    ui->acSaveReport->setText(saveCaption);
    ui->acSaveReport->setToolTip(saveHint);
    ui->acPrintReport->setText(printCaption);
    ui->acPrintReport->setToolTip(printHint);
}

void TfraPDFViewer::AddAction(QAction *action)
{
    auto *button = new QToolButton(ui->pnlButtons);
    button->setDefaultAction(action);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // Listed on the panel so UpdateState enables and disables it with the rest.
    ui->pnlButtons->addAction(action);
    // If the zoom box were not in the layout, indexOf gives -1 and insertWidget appends at the
    // end.
    const int at = ui->layButtons->indexOf(ui->cbZoom);
    ui->layButtons->insertWidget(at, button);
    setTabOrder(button, ui->cbZoom);
    // Matches the current document at once, without waiting for the next UpdateState.
    action->setEnabled(m_viewer->Document() != nullptr);
}

QString TfraPDFViewer::DefaultSaveDialog(const QString &proposal)
{
    QFileDialog dialog(this, Text("SaveAsTitle"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // A name typed without an extension gets ".pdf".
    dialog.setDefaultSuffix(QStringLiteral("pdf"));
    dialog.setNameFilters({Text("FilterPDF") + QStringLiteral(" (*.pdf)"), Text("FilterAll") + QStringLiteral(" (*)")});
    dialog.selectFile(proposal);
    // Cancel gives an empty string, which acSaveReportExecute treats as no save.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

bool TfraPDFViewer::DefaultPrintDialog(QPrinter &printer)
{
    // The dialog edits the printer in place; the caller prints with those settings.
    QPrintDialog dialog(&printer, this);
    return dialog.exec() == QDialog::Accepted;
}

void TfraPDFViewer::acSaveReportExecute()
{
    TPDFReader *document = m_viewer->Document();
    if (!document)
        return;
    // An unset SaveDialog counts as a cancelled save.
    const QString file = SaveDialog ? SaveDialog(m_fileName) : QString();
    if (file.isEmpty())
        return;
    // The bytes the document was read from, unchanged; written beside the target and renamed over
    // it, so a failed save never leaves a half-written report.
    std::string bytes;
    document->SaveToStream(bytes);
    // A failed write throws out of here; the triggered handler runs this inside Messages::Guarded.
    platform::WriteFileAtomically(file.toStdString(), bytes);
}

void TfraPDFViewer::acPrintReportExecute()
{
    if (!m_viewer->Document())
        return;
    QPrinter printer(QPrinter::HighResolution);
    // An unset PrintDialog means nothing is printed.
    if (PrintDialog && PrintDialog(printer))
        m_viewer->Print(printer);
}
