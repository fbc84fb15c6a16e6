#include "app/services/TitledPanel.h"

#include <QtGui/QPainter>

TTitledPanel::TTitledPanel(QWidget *parent) : QWidget(parent)
{
    m_titleFont = font();
    m_titleFont.setFamily(QStringLiteral("Tahoma"));
    m_titleFont.setPointSize(10);
    setAutoFillBackground(true);
    Relayout();
}

void TTitledPanel::SetCaption(const QString &caption)
{
    m_caption = caption;
    update(TitleRect());
}

void TTitledPanel::SetTitleVisible(bool on)
{
    m_titleVisible = on;
    Relayout();
}

void TTitledPanel::SetTitleHeight(int h)
{
    m_titleHeight = qMax(0, h);
    Relayout();
}

void TTitledPanel::SetTitleColor(const QColor &c)
{
    m_titleColor = c;
    update();
}

void TTitledPanel::SetTitleFontColor(const QColor &c)
{
    m_titleFontColor = c;
    update();
}

void TTitledPanel::SetTitleFont(const QFont &f)
{
    m_titleFont = f;
    update();
}

void TTitledPanel::SetTitleIdent(int indent)
{
    m_titleIdent = indent;
    update();
}

void TTitledPanel::SetBorderWidth(int w)
{
    m_borderWidth = qMax(0, w);
    Relayout();
}

QRect TTitledPanel::TitleRect() const
{
    if (!m_titleVisible)
        return {};
    return QRect(0, 0, width(), m_titleHeight);
}

void TTitledPanel::Relayout()
{
    const int top = (m_titleVisible ? m_titleHeight : 0) + m_borderWidth;
    setContentsMargins(m_borderWidth, top, m_borderWidth, m_borderWidth);
    update();
}

void TTitledPanel::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    const QRect title = TitleRect();
    if (title.isEmpty())
        return;
    QPainter g(this);
    g.fillRect(title, m_titleColor);
    g.setFont(m_titleFont);
    g.setPen(m_titleFontColor);
    const QFontMetrics fm(m_titleFont);
    const int m = qMax(0, (m_titleHeight - fm.height()) / 2);
    const QRect textRect = title.adjusted(m + m_titleIdent, 0, -m, 0);
    g.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
               fm.elidedText(m_caption, Qt::ElideRight, textRect.width()));
}
