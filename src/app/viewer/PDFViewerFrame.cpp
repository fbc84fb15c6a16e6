#include "app/viewer/PDFViewerFrame.h"

#include "ui_TfraPDFViewer.h"

#include "app/services/Messages.h"
#include "app/viewer/PDFViewer.h"
#include "platform/AtomicFile.h"
#include "shell/Translations.h"

#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QStyle>

namespace {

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
    ui->cbZoom->setCurrentIndex(ui->cbZoom->findText(QStringLiteral("100%")));

    m_viewer = new TPDFViewer(ui->pnlPDF);
    ui->layPDF->addWidget(m_viewer);
    m_viewer->hide();
    setFocusProxy(m_viewer);

    connect(ui->acSaveReport, &QAction::triggered, this,
            [this] { Messages::Guarded(this, [this] { acSaveReportExecute(); }); });
    connect(ui->acPrintReport, &QAction::triggered, this,
            [this] { Messages::Guarded(this, [this] { acPrintReportExecute(); }); });
    connect(ui->acMailReport, &QAction::triggered, this, [this] { acMailReportExecute(); });
    // A chosen item or a typed text confirmed with Enter.
    connect(ui->cbZoom, &QComboBox::textActivated, this, [this] { Messages::Guarded(this, [this] { ApplyZoom(); }); });

    SaveDialog = [this](const QString &proposal) { return DefaultSaveDialog(proposal); };
    PrintDialog = [this](QPrinter &printer) { return DefaultPrintDialog(printer); };
    UpdateState();
}

TfraPDFViewer::~TfraPDFViewer() = default;

QComboBox *TfraPDFViewer::ZoomBox() const { return ui->cbZoom; }
QToolButton *TfraPDFViewer::SaveButton() const { return ui->btnSave; }
QToolButton *TfraPDFViewer::PrintButton() const { return ui->btnPrint; }
QLabel *TfraPDFViewer::CaptionLabel() const { return ui->lblCaption; }
QAction *TfraPDFViewer::SaveAction() const { return ui->acSaveReport; }
QAction *TfraPDFViewer::PrintAction() const { return ui->acPrintReport; }
QAction *TfraPDFViewer::MailAction() const { return ui->acMailReport; }

double TfraPDFViewer::ZoomFromText(const QString &text)
{
    const QString t = text.trimmed();
    bool ok = false;
    const double zoom = t.isEmpty() ? 0 : t.chopped(1).trimmed().toDouble(&ok);
    return ok ? zoom : 100.0;
}

void TfraPDFViewer::SetDocument(const QString &caption, std::istream *stream, const QString &fileName)
{
    m_stream = stream;
    m_fileName = fileName;
    ui->lblCaption->setText(caption);
    bool hasData = false;
    if (stream && stream->good()) {
        hasData = stream->peek() != std::char_traits<char>::eof();
        stream->clear(stream->rdstate() & ~std::ios::eofbit);
    }
    try {
        if (hasData)
            m_viewer->LoadFromStream(*stream);
        else
            m_viewer->Clear();
    } catch (...) {
        m_viewer->Clear();
        UpdateState();
        throw;
    }
    UpdateState();
}

void TfraPDFViewer::UpdateState()
{
    const bool shown = m_viewer->Document() != nullptr;
    m_viewer->setVisible(shown);
    ui->lblCaption->setVisible(!shown);
    ui->acSaveReport->setEnabled(shown);
    ui->acPrintReport->setEnabled(shown);
    ui->acMailReport->setEnabled(shown);
    for (QAction *action : ui->pnlButtons->actions())
        action->setEnabled(shown);
    ui->cbZoom->setEnabled(shown);
    ApplyZoom();
}

void TfraPDFViewer::ApplyZoom()
{
    if (!m_viewer->isVisibleTo(this))
        return;
    m_viewer->SetZoom(ZoomFromText(ui->cbZoom->currentText()));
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
    ui->pnlButtons->addAction(action);
    const int at = ui->layButtons->indexOf(ui->cbZoom);
    ui->layButtons->insertWidget(at, button);
    setTabOrder(button, ui->cbZoom);
    action->setEnabled(m_viewer->Document() != nullptr);
}

QString TfraPDFViewer::DefaultSaveDialog(const QString &proposal)
{
    QFileDialog dialog(this, Text("SaveAsTitle"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(QStringLiteral("pdf"));
    dialog.setNameFilters({Text("FilterPDF") + QStringLiteral(" (*.pdf)"), Text("FilterAll") + QStringLiteral(" (*)")});
    dialog.selectFile(proposal);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

bool TfraPDFViewer::DefaultPrintDialog(QPrinter &printer)
{
    QPrintDialog dialog(&printer, this);
    return dialog.exec() == QDialog::Accepted;
}

void TfraPDFViewer::acSaveReportExecute()
{
    TPDFReader *document = m_viewer->Document();
    if (!document)
        return;
    const QString file = SaveDialog ? SaveDialog(m_fileName) : QString();
    if (file.isEmpty())
        return;
    // The bytes the document was read from, unchanged; written beside the target and renamed over
    // it, so a failed save never leaves a half-written report.
    std::string bytes;
    document->SaveToStream(bytes);
    platform::WriteFileAtomically(file.toStdString(), bytes);
}

void TfraPDFViewer::acPrintReportExecute()
{
    if (!m_viewer->Document())
        return;
    QPrinter printer(QPrinter::HighResolution);
    if (PrintDialog && PrintDialog(printer))
        m_viewer->Print(printer);
}
