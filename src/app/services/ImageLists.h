// The image-list service: icon strips drawn by name. A strip is a PNG file "<name>.png" in the
// program's resource folder made of square tiles stacked vertically (tile i at y = width * i),
// with per-pixel alpha. Each strip is loaded on first use and kept until the service goes.
#pragma once

#include "noxsystem/NoxSystem.h"

#include <QtCore/QSize>
#include <QtCore/QString>
#include <QtGui/QImage>

#include <map>

class QPainter;

class IImageLists : public virtual INoxUnknown {
public:
    static constexpr TGUID IID = IID_IImageLists;
    // Draws tile index of strip name with its top-left corner at (x, y), blended by its alpha.
    // Draws nothing for a negative index or a tile beyond the strip. canvas must not be null.
    virtual void Draw(QPainter *canvas, int x, const QString &name, int index, int y) = 0;
    // Width and height of one tile (both the strip's width); 0 x 0 for a strip that cannot be read.
    virtual QSize GetTileSize(const QString &name) = 0;
};
TW_NOX_INTERFACE(IImageLists)

class TImageLists final : public IImageLists {
public:
    // folder: where the strips lie (the program's resource folder).
    explicit TImageLists(QString folder);

    void Draw(QPainter *canvas, int x, const QString &name, int index, int y) override;
    QSize GetTileSize(const QString &name) override;

    // Number of tiles of a strip (0 when it cannot be read).
    int TileCount(const QString &name);

    // Decodes one PNG file into 32-bit pixels with straight alpha (QImage::Format_ARGB32).
    // Returns a null image and sets error when the file cannot be read or decoded.
    static QImage DecodePicture(const QString &fileName, QString &error);

private:
    const QImage &Strip(const QString &name);

    QString m_folder;
    std::map<QString, QImage> m_strips; // a null image remembers a strip that failed
};
