#include "app/main/MainArea.h"

#include <QtGui/QPainter>

TMainArea::TMainArea(QWidget *parent) : QWidget(parent) { setAutoFillBackground(true); }

void TMainArea::SetEmblem(const QImage &image)
{
    // A grey, faint version: a quiet background mark, not a picture competing with the screens.
    m_emblem = image.isNull() ? QImage() : image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < m_emblem.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(m_emblem.scanLine(y));
        for (int x = 0; x < m_emblem.width(); ++x) {
            const int grey = qGray(row[x]);
            row[x] = qRgba(grey, grey, grey, qAlpha(row[x]));
        }
    }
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
    g.setOpacity(0.07);
    const int side = qMin(qMin(width(), height()) / 3, m_emblem.width());
    const QRect target((width() - side) / 2, (height() - side) / 2, side, side);
    g.drawImage(target, m_emblem);
}
