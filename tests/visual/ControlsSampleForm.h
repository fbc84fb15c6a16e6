// A form with each framework control in its states, shared by the widget tests and the screenshot
// program: panels with title buttons (one wide, one too narrow for all of them), edits valid,
// invalid, locked and locked-invalid with labels above and left, a combo, a border around a plain
// edit, an action button and a background image.
#pragma once

#include "visual/NoxControls.h"
#include "visual/NoxEdit.h"
#include "visual/NoxPanel.h"

#include <QtGui/QAction>
#include <QtGui/QIcon>
#include <QtGui/QPainter>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QWidget>

// Draws a filled circle inset 1.5 px with a darker outline, then a white mark: a horizontal bar by
// default, or a vertical stroke with a dot below when cross is true. For side 16 the circle's rect
// is (1.5, 1.5, 13, 13) and the bar runs from (4.8, 8) to (11.2, 8).
inline QPixmap SampleGlyph(const QColor &color, int side, bool cross = false)
{
    QPixmap pixmap(side, side);
    // A new QPixmap's contents are undefined, so it is cleared to transparent and the corners
    // outside the circle show whatever lies beneath the icon.
    pixmap.fill(Qt::transparent);
    QPainter g(&pixmap);
    g.setRenderHint(QPainter::Antialiasing, true);
    g.setPen(QPen(color.darker(150), 1));
    g.setBrush(color);
    // The 1.5 inset with a side shrunk by 3 keeps the 1 px outline inside the pixmap instead of
    // clipping it at the edges.
    g.drawEllipse(QRectF(1.5, 1.5, side - 3, side - 3));
    g.setPen(QPen(Qt::white, 2));
    if (cross) {
        g.drawLine(QPointF(side * 0.5, side * 0.25), QPointF(side * 0.5, side * 0.6));
        g.drawPoint(QPointF(side * 0.5, side * 0.75));
    } else {
        g.drawLine(QPointF(side * 0.3, side * 0.5), QPointF(side * 0.7, side * 0.5));
    }
    return pixmap;
}

// Every widget and action is parented to form or to a child of it, so destroying the struct
// deletes them all. Members are initialised in declaration order, so form must stay first and
// bdNote must come before edNote.
struct ControlsSampleForm {
    QWidget form;
    // titleIcons serves both pnlMain's title and imgLogo. validationIcons holds the single crossed
    // glyph that every edit uses.
    TNoxImageList *titleIcons = new TNoxImageList(&form);
    TNoxImageList *validationIcons = new TNoxImageList(&form);
    QAction *acSave = new QAction(QStringLiteral("&Save"), &form);
    QAction *acPrint = new QAction(QStringLiteral("Print"), &form);
    QAction *acDelete = new QAction(QStringLiteral("Delete"), &form);
    QAction *acRun = new QAction(QStringLiteral("Run &counting"), &form);
    TNoxPanel *pnlMain = new TNoxPanel(&form);
    TNoxPanel *pnlNarrow = new TNoxPanel(&form);
    TNoxEdit *edValid = new TNoxEdit(pnlMain);
    TNoxEdit *edInvalid = new TNoxEdit(pnlMain);
    TNoxEdit *edLocked = new TNoxEdit(pnlMain);
    TNoxEdit *edLockedInvalid = new TNoxEdit(pnlMain);
    TNoxEdit *edHot = new TNoxEdit(pnlMain);
    TNoxComboBox *cbTill = new TNoxComboBox(pnlMain);
    TNoxBorder *bdNote = new TNoxBorder(pnlMain);
    QLineEdit *edNote = new QLineEdit(bdNote);
    TNoxActionButton *btnRun = new TNoxActionButton(pnlMain);
    TNoxBackgroundImage *imgLogo = new TNoxBackgroundImage(pnlMain);

    ControlsSampleForm()
    {
        form.setObjectName(QStringLiteral("TfrmControlsSample"));
        form.resize(560, 400);
        form.setAutoFillBackground(true);
        titleIcons->Add(SampleGlyph(QColor(40, 110, 200), 16));
        validationIcons->Add(SampleGlyph(QColor(210, 40, 40), 16, true));
        acSave->setIcon(QIcon(SampleGlyph(QColor(40, 150, 60), 18)));
        acSave->setToolTip(QStringLiteral("Save the counting"));
        acPrint->setIcon(QIcon(SampleGlyph(QColor(60, 90, 200), 18)));
        acDelete->setIcon(QIcon(SampleGlyph(QColor(200, 60, 60), 18)));
        // acDelete is the only disabled action. Both panels add it, so each shows a disabled
        // button.
        acDelete->setEnabled(false);
        acRun->setIcon(QIcon(SampleGlyph(QColor(230, 150, 20), 16)));
        // acRun is checkable and is the action behind btnRun.
        acRun->setCheckable(true);

        pnlMain->setObjectName(QStringLiteral("pnlMain"));
        pnlMain->SetCaption(QStringLiteral("Counting"));
        pnlMain->SetTitleHeight(24);
        pnlMain->SetTitleColor(QColor(0xBF, 0xCD, 0xDB));
        pnlMain->SetImages(titleIcons);
        pnlMain->SetImageIndex(0);
        // The separator between Save and Print exists only on pnlMain. pnlNarrow adds the same
        // three action objects without one.
        pnlMain->Buttons()->Add(acSave);
        pnlMain->Buttons()->AddSeparator();
        pnlMain->Buttons()->Add(acPrint);
        pnlMain->Buttons()->Add(acDelete);
        // At 540 px wide, pnlMain's title has room for all its buttons, while pnlNarrow's 60 px
        // does not.
        pnlMain->setGeometry(10, 10, 540, 330);

        pnlNarrow->setObjectName(QStringLiteral("pnlNarrow"));
        pnlNarrow->SetCaption(QStringLiteral("History"));
        pnlNarrow->SetTitleColor(QColor(0xA0, 0xA0, 0xA4));
        pnlNarrow->Buttons()->Add(acSave);
        pnlNarrow->Buttons()->Add(acPrint);
        pnlNarrow->Buttons()->Add(acDelete);
        pnlNarrow->setGeometry(10, 350, 60, 41); // room for two of its three buttons

        // Each edit gets the same integer validation, light-red invalid colour, validation icon
        // and hint. The edits differ only in name, label, label position and geometry.
        auto setUp = [&](TNoxEdit *edit, const char *name, const char *label, visual::LabelPosition position,
                         QRect geometry) {
            edit->setObjectName(QLatin1String(name));
            edit->setGeometry(geometry);
            edit->SetLabelPosition(position);
            edit->SetLabelCaption(QLatin1String(label));
            edit->SetValidationType(visual::ValidationType::vtInteger);
            edit->SetUnlockColorInvalid(QColor(0xFF, 0x80, 0x80)); // the designs' light red
            edit->SetValidationImageList(validationIcons);
            edit->SetValidationImageIndex(0);
            edit->SetValidationHint(QStringLiteral("Enter a whole number"));
        };
        // "42", "7" and "12" are whole numbers, while "4x2" and "seven" are not. Crossed with
        // SetLocked, the edits cover valid, invalid, locked and locked-invalid.
        setUp(edValid, "edValid", "&Quantity (valid)", visual::LabelPosition::lpAbove, QRect(20, 60, 150, 22));
        edValid->setText(QStringLiteral("42"));
        setUp(edInvalid, "edInvalid", "&Invalid", visual::LabelPosition::lpAbove, QRect(200, 60, 150, 22));
        edInvalid->setText(QStringLiteral("4x2"));
        setUp(edLocked, "edLocked", "Locked", visual::LabelPosition::lpLeft, QRect(120, 110, 150, 22));
        edLocked->setText(QStringLiteral("7"));
        edLocked->SetLocked(true);
        setUp(edLockedInvalid, "edLockedInvalid", "Locked, invalid", visual::LabelPosition::lpLeft,
              QRect(120, 145, 150, 22));
        edLockedInvalid->setText(QStringLiteral("seven"));
        edLockedInvalid->SetLocked(true);
        // edHot is set up exactly like edValid apart from its left label and position.
        setUp(edHot, "edHot", "Hot", visual::LabelPosition::lpLeft, QRect(120, 180, 150, 22));
        edHot->setText(QStringLiteral("12"));

        cbTill->setObjectName(QStringLiteral("cbTill"));
        cbTill->setGeometry(120, 215, 150, 22);
        // The combo takes the same label API as the edits, with the label placed to the left.
        cbTill->SetLabelPosition(visual::LabelPosition::lpLeft);
        cbTill->SetLabelCaption(QStringLiteral("&Till"));
        cbTill->SetItems({QStringLiteral("Till 1"), QStringLiteral("Till 2"), QStringLiteral("Till 3")});
        cbTill->SetItemIndex(1);

        bdNote->setObjectName(QStringLiteral("bdNote"));
        bdNote->setGeometry(320, 130, 200, 24);
        bdNote->SetLabelPosition(visual::LabelPosition::lpAbove);
        bdNote->SetLabelCaption(QStringLiteral("&Note"));
        edNote->setObjectName(QStringLiteral("edNote"));
        // edNote is given no geometry here. Its own frame is turned off, so bdNote draws the only
        // border around it.
        edNote->setFrame(false);
        edNote->setText(QStringLiteral("plain edit in a border"));

        btnRun->setObjectName(QStringLiteral("btnRun"));
        // btnRun takes its caption, icon and checkable state from acRun, not from settings of its
        // own.
        btnRun->SetAction(acRun);
        btnRun->setGeometry(320, 180, 150, 28);

        imgLogo->setObjectName(QStringLiteral("imgLogo"));
        imgLogo->SetImageList(titleIcons);
        imgLogo->SetImageIndex(0);
        // The 16 × 16 geometry matches the 16 px glyph at index 0 of titleIcons, which imgLogo
        // shares with pnlMain.
        imgLogo->setGeometry(320, 225, 16, 16);
    }
};
