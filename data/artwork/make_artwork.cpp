// Draws the program's artwork: the button icon strip IMAGES80.png (80 x 80 tiles: users, counting,
// settings, history), the activity strip PROGRESS.png (6 tiles of 32 x 32) and the application icon
// tallywise.png (256 x 256), and with a second folder the menu icons tallywise-48.png and
// tallywise-128.png drawn at those sizes. Run it once after changing a drawing and commit the PNGs:
//   cmake --build <build> --target make_artwork && <build>/bin/make_artwork data/images packaging/icons
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtCore/QDir>
#include <QtCore/QtMath>
#include <cstdio>
#include <vector>

namespace {

// One palette for every icon so the bar reads as one family.
const QColor kBlue(0x2F, 0x6F, 0xB5);
const QColor kBlueDark(0x1F, 0x4E, 0x86);
const QColor kBlueLight(0x8F, 0xB4, 0xE0);
const QColor kGold(0xF2, 0xB1, 0x3B);
const QColor kGoldDark(0xC9, 0x86, 0x1A);
const QColor kGreen(0x3C, 0x9D, 0x6B);
const QColor kGreenDark(0x2A, 0x74, 0x4E);

// The icons keep to the upper part of the tile: the button draws its caption over the bottom.
constexpr int kTile = 80;

QPainterPath person(QPointF headCentre, qreal headRadius, qreal shoulderWidth, qreal bodyHeight)
{
    QPainterPath p;
    p.addEllipse(headCentre, headRadius, headRadius);
    const qreal top = headCentre.y() + headRadius * 1.25;
    QRectF body(headCentre.x() - shoulderWidth / 2, top, shoulderWidth, bodyHeight * 2);
    QPainterPath shoulders;
    shoulders.moveTo(body.left(), top + bodyHeight);
    shoulders.arcTo(body, 180, -180);
    shoulders.closeSubpath();
    return p.united(shoulders);
}

void drawUsers(QPainter &g)
{
    g.setPen(Qt::NoPen);
    g.setBrush(kBlueLight);
    g.drawPath(person({50, 17}, 8.5, 34, 18));
    // The front figure gets a white outline so the two silhouettes separate cleanly.
    QPainterPath front = person({33, 22}, 10, 40, 21);
    g.setPen(QPen(Qt::white, 3));
    g.setBrush(kBlue);
    g.drawPath(front);
}

void drawCoin(QPainter &g, qreal cx, qreal cy, qreal rx, qreal ry, qreal thickness)
{
    QPainterPath side;
    side.moveTo(cx - rx, cy);
    side.lineTo(cx - rx, cy + thickness);
    side.arcTo(QRectF(cx - rx, cy + thickness - ry, 2 * rx, 2 * ry), 180, 180);
    side.lineTo(cx + rx, cy);
    side.closeSubpath();
    g.setPen(Qt::NoPen);
    g.setBrush(kGoldDark);
    g.drawPath(side);
    g.setBrush(kGold);
    g.drawEllipse(QPointF(cx, cy), rx, ry);
    g.setPen(QPen(kGoldDark, 1.5));
    g.setBrush(Qt::NoBrush);
    g.drawEllipse(QPointF(cx, cy), rx * 0.68, ry * 0.62);
}

void drawCounting(QPainter &g)
{
    // A bank note behind a stack of coins.
    g.save();
    g.translate(40, 22);
    g.rotate(-12);
    QRectF note(-27, -14, 46, 28);
    g.setPen(Qt::NoPen);
    g.setBrush(kGreen);
    g.drawRoundedRect(note, 3, 3);
    g.setBrush(Qt::NoBrush);
    g.setPen(QPen(QColor(255, 255, 255, 150), 1.5));
    g.drawRoundedRect(note.adjusted(3, 3, -3, -3), 2, 2);
    g.setPen(Qt::NoPen);
    g.setBrush(kGreenDark);
    g.drawEllipse(note.center(), 7, 7);
    g.restore();
    const qreal cx = 47, rx = 15, ry = 5.5, t = 4;
    for (int i = 0; i < 5; ++i)
        drawCoin(g, cx, 47 - i * (t + 1) - 2, rx, ry, t);
}

void drawSettings(QPainter &g)
{
    const QPointF c(40, 28);
    const int teeth = 8;
    const qreal outer = 24, inner = 18.5;
    QPainterPath gear;
    for (int i = 0; i < teeth * 4; ++i) {
        // Each tooth: rise, top, fall, root; quarter steps around the circle.
        const qreal a = (i - 0.5) * M_PI * 2 / (teeth * 4);
        const int phase = i % 4;
        const qreal r = (phase == 1 || phase == 2) ? outer : inner;
        const QPointF pt(c.x() + r * qCos(a), c.y() + r * qSin(a));
        if (i == 0)
            gear.moveTo(pt);
        else
            gear.lineTo(pt);
    }
    gear.closeSubpath();
    QPainterPath hole;
    hole.addEllipse(c, 8, 8);
    g.setPen(Qt::NoPen);
    g.setBrush(kBlue);
    g.drawPath(gear.subtracted(hole));
    g.setBrush(Qt::NoBrush);
    g.setPen(QPen(kBlueDark, 2.5));
    g.drawEllipse(c, 13, 13);
}

void drawHistory(QPainter &g)
{
    const QPointF c(40, 28);
    const qreal r = 21;
    // Clock face with a counter-clockwise arrow around it: "back in time".
    g.setPen(Qt::NoPen);
    g.setBrush(QColor(0xEA, 0xF1, 0xFA));
    g.drawEllipse(c, r, r);
    QPen ring(kBlue, 5, Qt::SolidLine, Qt::FlatCap);
    g.setPen(ring);
    g.setBrush(Qt::NoBrush);
    const QRectF arc(c.x() - r, c.y() - r, 2 * r, 2 * r);
    g.drawArc(arc, 120 * 16, 300 * 16);
    // Arrow head at the open end of the ring (the 120 degree point), pointing counter-clockwise.
    const qreal a = qDegreesToRadians(120.0);
    const QPointF tip(c.x() + r * qCos(a), c.y() - r * qSin(a));
    QPainterPath head;
    head.moveTo(tip + QPointF(-9, -1));
    head.lineTo(tip + QPointF(5, -7));
    head.lineTo(tip + QPointF(3, 8));
    head.closeSubpath();
    g.setPen(Qt::NoPen);
    g.setBrush(kBlue);
    g.drawPath(head);
    QPen hand(kBlueDark, 3.5, Qt::SolidLine, Qt::RoundCap);
    g.setPen(hand);
    g.drawLine(c, c + QPointF(0, -13));
    g.drawLine(c, c + QPointF(9, 5));
    g.setPen(Qt::NoPen);
    g.setBrush(kBlueDark);
    g.drawEllipse(c, 3, 3);
}

QImage makeIconStrip()
{
    QImage strip(kTile, kTile * 4, QImage::Format_ARGB32_Premultiplied);
    strip.fill(Qt::transparent);
    QPainter g(&strip);
    g.setRenderHint(QPainter::Antialiasing);
    void (*drawers[])(QPainter &) = {drawUsers, drawCounting, drawSettings, drawHistory};
    for (int i = 0; i < 4; ++i) {
        g.save();
        g.translate(0, i * kTile);
        g.setClipRect(0, 0, kTile, kTile);
        drawers[i](g);
        g.restore();
    }
    g.end();
    return strip.convertToFormat(QImage::Format_ARGB32);
}

QImage makeProgressStrip()
{
    // A ring of six dots; the bright one moves one place per tile with a fading tail behind it.
    constexpr int tile = 32, frames = 6;
    QImage strip(tile, tile * frames, QImage::Format_ARGB32_Premultiplied);
    strip.fill(Qt::transparent);
    QPainter g(&strip);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(Qt::NoPen);
    for (int f = 0; f < frames; ++f) {
        const QPointF c(tile / 2.0, f * tile + tile / 2.0);
        for (int d = 0; d < frames; ++d) {
            const qreal a = -M_PI / 2 + d * 2 * M_PI / frames;
            const int age = (f - d + frames) % frames; // 0 = the lead dot
            QColor col = kBlue;
            col.setAlpha(age == 0 ? 255 : qMax(50, 220 - age * 45));
            const qreal rad = age == 0 ? 4.2 : 3.4;
            g.setBrush(col);
            g.drawEllipse(QPointF(c.x() + 10.5 * qCos(a), c.y() + 10.5 * qSin(a)), rad, rad);
        }
    }
    g.end();
    return strip.convertToFormat(QImage::Format_ARGB32);
}

// Drawn on a 256-unit grid and scaled, so every size is a rendering of the same drawing rather
// than a resampled bitmap.
QImage makeAppIcon(int size)
{
    constexpr int s = 256;
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter g(&img);
    g.setRenderHint(QPainter::Antialiasing);
    g.scale(size / qreal(s), size / qreal(s));
    QLinearGradient bg(0, 0, 0, s);
    bg.setColorAt(0, QColor(0x3A, 0x7F, 0xC8));
    bg.setColorAt(1, kBlueDark);
    g.setPen(Qt::NoPen);
    g.setBrush(bg);
    g.drawRoundedRect(QRectF(12, 12, s - 24, s - 24), 44, 44);
    // Scale: a platform on a base.
    g.setBrush(QColor(255, 255, 255, 235));
    QPainterPath base;
    base.moveTo(70, 206);
    base.lineTo(186, 206);
    base.lineTo(172, 176);
    base.lineTo(84, 176);
    base.closeSubpath();
    g.drawPath(base);
    g.drawRoundedRect(QRectF(56, 160, 144, 14), 6, 6);
    g.setBrush(QColor(0xD5, 0xE3, 0xF3));
    g.drawRoundedRect(QRectF(110, 184, 36, 12), 3, 3);
    // A coin stack on the platform.
    g.scale(2.3, 2.3);
    for (int i = 0; i < 5; ++i)
        drawCoin(g, 55.7, 58 - i * 6.2, 18, 6.5, 5);
    g.end();
    return img.convertToFormat(QImage::Format_ARGB32);
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("."));
    const QDir menu(argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString());
    struct Output {
        const QDir *folder;
        const char *name;
        QImage image;
    };
    std::vector<Output> outputs = {{&out, "IMAGES80.png", makeIconStrip()},
                                   {&out, "PROGRESS.png", makeProgressStrip()},
                                   {&out, "tallywise.png", makeAppIcon(256)}};
    if (argc > 2) {
        outputs.push_back({&menu, "tallywise-48.png", makeAppIcon(48)});
        outputs.push_back({&menu, "tallywise-128.png", makeAppIcon(128)});
    }
    for (const auto &o : outputs) {
        const QString path = o.folder->filePath(QString::fromLatin1(o.name));
        if (!o.image.save(path, "PNG")) {
            std::fprintf(stderr, "make_artwork: cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
