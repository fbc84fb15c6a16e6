// TNoxImageList: the pictures a control draws by index (title icons, validation icons, background
// pictures): square tiles cut from a strip stacked vertically, as the program's icon strips are.
// Controls keep a QPointer to the list, so a destroyed list is simply forgotten.
#pragma once

#include <QtCore/QObject>
#include <QtGui/QPixmap>

#include <vector>

class QPainter;

class TNoxImageList : public QObject {
    Q_OBJECT
public:
    explicit TNoxImageList(QObject *parent = nullptr);
    // Cuts strip into square tiles of the strip's width.
    explicit TNoxImageList(const QImage &strip, QObject *parent = nullptr);

    void SetStrip(const QImage &strip);
    void Add(const QPixmap &tile);
    int Count() const { return static_cast<int>(m_tiles.size()); }
    bool HasIndex(int index) const { return index >= 0 && index < Count(); }
    // A null pixmap for an index outside the list.
    QPixmap Tile(int index) const;
    QSize TileSize() const;
    // Draws tile index at (x, y); nothing for an index outside the list. Disabled: dimmed.
    void Draw(QPainter &painter, int x, int y, int index, bool enabled = true) const;

signals:
    void Changed();

private:
    std::vector<QPixmap> m_tiles;
};
