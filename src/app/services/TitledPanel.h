// TTitledPanel: a container with a coloured title bar above its client area, the look of the
// work screens' main panels. Its look is set through the properties below (by name, so the
// panel-look service can adjust any panel class that offers them). The title text is the panel's
// caption (property "title", so designed texts reach it). Children go into the client area: the
// panel's contents margins follow the border width and title height. (A plain QWidget: a QFrame
// would reset those margins to its frame width whenever its style changes.)
#pragma once

#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtWidgets/QWidget>

class TTitledPanel : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString title READ title WRITE setTitle)
    Q_PROPERTY(bool TitleVisible READ TitleVisible WRITE SetTitleVisible)
    Q_PROPERTY(int TitleHeight READ TitleHeight WRITE SetTitleHeight)
    Q_PROPERTY(QColor TitleColor READ TitleColor WRITE SetTitleColor)
    Q_PROPERTY(QColor TitleFontColor READ TitleFontColor WRITE SetTitleFontColor)
    Q_PROPERTY(QFont TitleFont READ TitleFont WRITE SetTitleFont)
    Q_PROPERTY(int TitleIdent READ TitleIdent WRITE SetTitleIdent)
    Q_PROPERTY(int BorderWidth READ BorderWidth WRITE SetBorderWidth)

public:
    explicit TTitledPanel(QWidget *parent = nullptr);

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
    QColor TitleFontColor() const { return m_titleFontColor; }
    void SetTitleFontColor(const QColor &c);
    QFont TitleFont() const { return m_titleFont; }
    void SetTitleFont(const QFont &f);
    int TitleIdent() const { return m_titleIdent; }
    void SetTitleIdent(int indent);
    int BorderWidth() const { return m_borderWidth; }
    void SetBorderWidth(int w);

    // The title bar in widget coordinates (empty when the title is hidden).
    QRect TitleRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void Relayout();

    QString m_caption;
    bool m_titleVisible = true;
    int m_titleHeight = 22;
    QColor m_titleColor{0xA0, 0xA0, 0xA4};  // 10789024, the panel's own default
    QColor m_titleFontColor{Qt::black};
    QFont m_titleFont;
    int m_titleIdent = 0;
    int m_borderWidth = 2;
};
