#include "app/services/ScreenIcons.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

namespace {

constexpr int kSize = 16;

void DrawPerson(QPainter &p, const QColor &color)
{
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(QRectF(4, 1, 6, 6));
    p.drawRoundedRect(QRectF(2, 8, 10, 7), 3, 3);
}

} // namespace

QPixmap ScreenIconPixmap(ScreenIcon icon)
{
    QPixmap pixmap(kSize, kSize);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    switch (icon) {
    case ScreenIcon::SaveCsv: {
        p.setPen(QPen(QColor(0x40, 0x40, 0x40), 1));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(2.5, 1.5, 11, 13));
        p.setPen(QPen(QColor(0x20, 0x80, 0x20), 1.5));
        for (int y = 5; y <= 11; y += 3)
            p.drawLine(QPointF(4.5, y), QPointF(11.5, y));
        p.setPen(QPen(QColor(0x20, 0x80, 0x20), 1));
        p.drawLine(QPointF(8, 4), QPointF(8, 12));
        break;
    }
    case ScreenIcon::Refresh: {
        p.setPen(QPen(QColor(0x20, 0x60, 0xC0), 2));
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(3, 3, 10, 10), 60 * 16, 280 * 16);
        QPainterPath head;
        head.moveTo(10, 1);
        head.lineTo(14, 4.5);
        head.lineTo(9.5, 6.5);
        head.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x20, 0x60, 0xC0));
        p.drawPath(head);
        break;
    }
    case ScreenIcon::AddUser:
    case ScreenIcon::EditUser:
    case ScreenIcon::DeleteUser: {
        DrawPerson(p, QColor(0x50, 0x70, 0xA0));
        const QColor mark = icon == ScreenIcon::AddUser    ? QColor(0x10, 0x90, 0x10)
                            : icon == ScreenIcon::EditUser ? QColor(0xC0, 0x80, 0x00)
                                                           : QColor(0xC0, 0x10, 0x10);
        p.setPen(QPen(mark, 2));
        if (icon == ScreenIcon::AddUser) {
            p.drawLine(QPointF(12, 8), QPointF(12, 15));
            p.drawLine(QPointF(8.5, 11.5), QPointF(15.5, 11.5));
        } else if (icon == ScreenIcon::EditUser) {
            p.drawLine(QPointF(9, 15), QPointF(15, 9));
        } else {
            p.drawLine(QPointF(9, 9), QPointF(15, 15));
            p.drawLine(QPointF(15, 9), QPointF(9, 15));
        }
        break;
    }
    case ScreenIcon::UserInactive:
    case ScreenIcon::UserActive: {
        const QColor fill = icon == ScreenIcon::UserActive ? QColor(0x20, 0xA0, 0x20) : QColor(0xA0, 0xA0, 0xA0);
        p.setPen(QPen(fill.darker(140), 1));
        p.setBrush(fill);
        p.drawEllipse(QRectF(3.5, 3.5, 9, 9));
        break;
    }
    }
    return pixmap;
}
