/*
 * Holds the tiles as pixmaps in a vector. SetStrip replaces all of them by cutting a strip, and
 * Add appends one; both emit Changed so users such as panels can lay out again. Readers address
 * tiles by int index, checked by HasIndex.
 */
#include "visual/NoxImageList.h"

#include <QtGui/QIcon>
#include <QtGui/QImage>
#include <QtGui/QPainter>

TNoxImageList::TNoxImageList(QObject *parent) : QObject(parent) {}

TNoxImageList::TNoxImageList(const QImage &strip, QObject *parent) : QObject(parent) { SetStrip(strip); }

void TNoxImageList::SetStrip(const QImage &strip)
{
    m_tiles.clear();
    // The tile side is the strip width, and the loop stops when fewer rows than one side remain.
    // Example: a 16x40 strip gives tiles at y 0 and 16, and its last 8 rows are dropped. A null
    // strip has width 0, so the list ends up empty, but Changed is still emitted.
    const int side = strip.width();
    for (int y = 0; side > 0 && y + side <= strip.height(); y += side)
        m_tiles.push_back(QPixmap::fromImage(strip.copy(0, y, side, side)));
    emit Changed();
}

void TNoxImageList::Add(const QPixmap &tile)
{
    m_tiles.push_back(tile);
    emit Changed();
}

QPixmap TNoxImageList::Tile(int index) const
{
    return HasIndex(index) ? m_tiles[static_cast<size_t>(index)] : QPixmap();
}

// Taken from the first tile. An empty list gives an invalid QSize.
QSize TNoxImageList::TileSize() const { return m_tiles.empty() ? QSize() : m_tiles.front().size(); }

void TNoxImageList::Draw(QPainter &painter, int x, int y, int index, bool enabled) const
{
    if (!HasIndex(index))
        return;
    const QPixmap &tile = m_tiles[static_cast<size_t>(index)];
    if (enabled)
        painter.drawPixmap(x, y, tile);
    else
        painter.drawPixmap(x, y, QIcon(tile).pixmap(tile.size(), QIcon::Disabled));
}
