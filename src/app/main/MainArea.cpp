#include "MainArea.h"

#include <QtGui/QPainter>

TMainArea::TMainArea(QWidget *parent) : QWidget(parent)
{
    setAutoFillBackground(true);
}

void TMainArea::SetEmblem(const QImage &image)
{
    m_emblem = image;
    update();
}

void TMainArea::paintEvent(QPaintEvent *)
{
    if (m_emblem.isNull())
        return;
    for (QObject *child : children())
        if (auto *w = qobject_cast<QWidget *>(child); w && w->isVisible())
            return;
    QPainter g(this);
    g.setRenderHint(QPainter::SmoothPixmapTransform);
    g.setOpacity(0.10);
    const int side = qMin(qMin(width(), height()) / 3, m_emblem.width());
    const QRect target((width() - side) / 2, (height() - side) / 2, side, side);
    g.drawImage(target, m_emblem);
}
