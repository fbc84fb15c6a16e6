// TfraPDFViewer: a button bar (save, print, zoom, page number) above a TPDFViewer, with the
// document's outline beside it when it has one and a status line below. The counting and history
// screens each own one and hand it the report they made.
//
// Zoom: a percentage chosen or typed in the box ("80" or "80%", confirmed with Enter), the box's
// last entry to fit the page width to the view, Ctrl+plus/Ctrl+minus and Ctrl+wheel for the next
// step. The page field shows the page at the top of the view and goes to a page typed into it
// (Ctrl+G moves there).
#pragma once

#include "visual/NoxForm.h"

#include <QString>

#include <functional>
#include <istream>
#include <memory>

namespace Ui {
class TfraPDFViewer;
}
class QAction;
class QComboBox;
class QLabel;
class QPrinter;
class QSpinBox;
class QToolButton;
class QTreeWidget;
class TPDFViewer;

class TfraPDFViewer : public TNoxFrame {
    Q_OBJECT

public:
    explicit TfraPDFViewer(QWidget *parent = nullptr);
    ~TfraPDFViewer() override;

    // Shows the document in the rest of stream (not owned), or clears the viewer when nothing
    // follows the stream's position. caption: the text shown without a document; fileName: the
    // proposal of the save dialog. A stream that is no PDF clears the viewer and is reported by
    // the exception.
    void SetDocument(const QString &caption, std::istream *stream, const QString &fileName);
    void SetCaptions(const QString &saveCaption, const QString &saveHint, const QString &printHint,
                     const QString &printCaption);
    // One more action button where the zoom box is; the zoom box moves one step right.
    void AddAction(QAction *action);

    // The zoom a zoom-box text stands for: the number with or without a "%" after it, 100 when
    // it does not parse; kept within the viewer's range.
    static double ZoomFromText(const QString &text);

    // The dialogs, replaceable so that tests need no one at the keyboard. SaveDialog returns the
    // chosen file (empty: cancelled); PrintDialog sets up the printer and returns whether to print.
    std::function<QString(const QString &proposal)> SaveDialog;
    std::function<bool(QPrinter &printer)> PrintDialog;

    TPDFViewer *Viewer() const { return m_viewer; }
    QComboBox *ZoomBox() const;
    // The zoom box's entry that fits the page width to the view (its last).
    int FitWidthIndex() const;
    QSpinBox *PageBox() const;
    QLabel *StatusLabel() const;
    QTreeWidget *OutlineTree() const { return m_outline; }
    QAction *ZoomInAction() const;
    QAction *ZoomOutAction() const;
    QToolButton *SaveButton() const;
    QToolButton *PrintButton() const;
    QLabel *CaptionLabel() const;
    QAction *SaveAction() const;
    QAction *PrintAction() const;
    QAction *MailAction() const;
    QString FileName() const { return m_fileName; }

    void acSaveReportExecute();
    void acPrintReportExecute();
    void acMailReportExecute() {}

private:
    void UpdateState();
    void ApplyZoom();
    // Shows the viewer's zoom in the box.
    void ShowZoom();
    // Shows the page at the top of the view and the page count.
    void ShowPage();
    void ShowStatus(const QString &text);
    void FillOutline();
    QString DefaultSaveDialog(const QString &proposal);
    bool DefaultPrintDialog(QPrinter &printer);

    std::unique_ptr<Ui::TfraPDFViewer> ui;
    TPDFViewer *m_viewer = nullptr;
    QWidget *m_split = nullptr; // the outline and the viewer side by side
    QTreeWidget *m_outline = nullptr;
    std::istream *m_stream = nullptr;
    QString m_fileName;
};
