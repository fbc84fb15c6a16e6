// TNoxPanel: the titled panel of the work screens. A title bar (TitleColor, an optional picture
// stretched over it, an icon, the caption and buttons laid out from the right) above a client area
// framed by BorderWidth / BorderHeight pixels of panel colour. Children go into the client area: the
// contents margins follow the border and the title. With Splitter set and the panel aligned to a
// side, a strip on its inner edge resizes the panel by dragging.
//
// The title buttons are real buttons (TNoxTitleButton, one per visible item of Buttons), so they
// take the keyboard focus, answer Space and Enter and are seen by assistive technology as push
// buttons named by their action's caption.
#pragma once

#include "visual/NoxAlign.h"
#include "visual/NoxButtons.h"
#include "visual/NoxImageList.h"

#include <QtCore/QPointer>
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtGui/QPixmap>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QWidget>

#include <functional>
#include <vector>

class TNoxPanel;

// One title button, drawn by its panel.
class TNoxTitleButton : public QAbstractButton {
    Q_OBJECT
public:
    TNoxTitleButton(TNoxPanel *panel, TNoxButtonItem *item);
    TNoxButtonItem *Item() const { return m_item; }
    bool IsHot() const { return m_hot; }
    // Takes the item's caption, hint and state.
    void Sync();

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    bool event(QEvent *event) override;

private:
    TNoxPanel *m_panel;
    QPointer<TNoxButtonItem> m_item;
    bool m_hot = false;
};

class TNoxPanel : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString title READ title WRITE setTitle)
    Q_PROPERTY(bool TitleVisible READ TitleVisible WRITE SetTitleVisible)
    Q_PROPERTY(int TitleHeight READ TitleHeight WRITE SetTitleHeight)
    Q_PROPERTY(QColor TitleColor READ TitleColor WRITE SetTitleColor)
    Q_PROPERTY(QFont TitleFont READ TitleFont WRITE SetTitleFont)
    Q_PROPERTY(QColor TitleFontColor READ TitleFontColor WRITE SetTitleFontColor)
    Q_PROPERTY(int TitleIdent READ TitleIdent WRITE SetTitleIdent)
    Q_PROPERTY(int BorderWidth READ BorderWidth WRITE SetBorderWidth)
    Q_PROPERTY(int BorderHeight READ BorderHeight WRITE SetBorderHeight)
    Q_PROPERTY(int ImageIndex READ ImageIndex WRITE SetImageIndex)
    Q_PROPERTY(QPixmap TitleBackground READ TitleBackground WRITE SetTitleBackground)
    Q_PROPERTY(bool HiliteBorder READ HiliteBorder WRITE SetHiliteBorder)
    Q_PROPERTY(bool DownBorder READ DownBorder WRITE SetDownBorder)
    Q_PROPERTY(bool Splitter READ Splitter WRITE SetSplitter)
    Q_PROPERTY(int SplitterSize READ SplitterSize WRITE SetSplitterSize)

public:
    explicit TNoxPanel(QWidget *parent = nullptr);
    ~TNoxPanel() override;

    QString Caption() const { return m_caption; }
    void SetCaption(const QString &caption);
    // The caption under the name designed forms use ("title"), so designed texts reach it.
    QString title() const { return m_caption; }
    void setTitle(const QString &caption) { SetCaption(caption); }
    bool TitleVisible() const { return m_titleVisible; }
    void SetTitleVisible(bool on);
    int TitleHeight() const { return m_titleHeight; }
    void SetTitleHeight(int h);
    QColor TitleColor() const { return m_titleColor; }
    void SetTitleColor(const QColor &c);
    QFont TitleFont() const { return m_titleFont; }
    void SetTitleFont(const QFont &f);
    QColor TitleFontColor() const { return m_titleFontColor; }
    void SetTitleFontColor(const QColor &c);
    int TitleIdent() const { return m_titleIdent; }
    void SetTitleIdent(int indent);
    int BorderWidth() const { return m_borderWidth; }
    void SetBorderWidth(int w);
    int BorderHeight() const { return m_borderHeight; }
    void SetBorderHeight(int h);
    // The title icon: tile ImageIndex of Images.
    TNoxImageList *Images() const { return m_images; }
    void SetImages(TNoxImageList *images);
    int ImageIndex() const { return m_imageIndex; }
    void SetImageIndex(int index);
    QPixmap TitleBackground() const { return m_titleBackground; }
    void SetTitleBackground(const QPixmap &picture);
    bool HiliteBorder() const { return m_hiliteBorder; }
    void SetHiliteBorder(bool on);
    bool DownBorder() const { return m_downBorder; }
    void SetDownBorder(bool on);
    bool Splitter() const { return m_splitter; }
    void SetSplitter(bool on);
    int SplitterSize() const { return m_splitterSize; }
    void SetSplitterSize(int size);
    // The side the panel docks to; the splitter works for Left, Right, Top and Bottom.
    TNoxAlign Align() const { return m_align; }
    void SetAlign(TNoxAlign align);

    TNoxButtonList *Buttons() const { return m_buttons; }
    // The title button of an item, or nullptr for a separator.
    TNoxTitleButton *ButtonOf(const TNoxButtonItem *item) const;

    // Painted after the title, over the whole panel.
    std::function<void(TNoxPanel *, QPainter &)> OnCustomPaint;

    QRect TitleRect() const;
    // Where the caption starts (after the icon, margin and indent).
    int TextStart() const;
    // The splitter strip in widget coordinates (empty without a splitter).
    QRect SplitterRect() const;
    // Lays out the title buttons again (also after an action's state changed).
    void UpdateButtons();
    // The title as drawn, for tests and the screenshot.
    QPixmap RenderTitle();

    QSize sizeHint() const override;

signals:
    void SplitterMoved();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    friend class TNoxTitleButton;
    void Relayout();
    void RebuildButtons();
    void DrawTitle(QPainter &painter);
    void DrawButton(QPainter &painter, TNoxTitleButton *button);
    void SetSplitExtent(int extent);

    QString m_caption;
    bool m_titleVisible = true;
    int m_titleHeight = 22;
    QColor m_titleColor{0xA0, 0xA0, 0xA4}; // 10789024
    QFont m_titleFont;
    QColor m_titleFontColor;
    int m_titleIdent = 0;
    int m_borderWidth = 2;
    int m_borderHeight = 2;
    QPointer<TNoxImageList> m_images;
    int m_imageIndex = -1;
    QPixmap m_titleBackground;
    bool m_hiliteBorder = true;
    bool m_downBorder = true;
    bool m_splitter = false;
    int m_splitterSize = 7;
    TNoxAlign m_align = TNoxAlign::None;
    TNoxButtonList *m_buttons;
    std::vector<TNoxTitleButton *> m_buttonWidgets; // parallel to the items; nullptr for separators
    bool m_rendering = false;
    // Splitter drag.
    bool m_dragging = false;
    QPoint m_dragStart;
    int m_dragStartExtent = 0;
    int m_dragMin = 0, m_dragMax = 0;
    int m_splitExtent = -1; // the size the splitter gave, -1 = none
};
