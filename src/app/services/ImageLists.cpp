/*
 * Loads icon strips from PNG files on demand and draws single tiles of them. Strip is the one
 * loading path: it decodes with DecodePicture, checks that the strip is a column of square tiles,
 * and caches the result by name, failures included. Draw, GetTileSize and TileCount therefore
 * share one decode per strip and report a bad file only once.
 */
#include "app/services/ImageLists.h"

#include "app/services/AppError.h"

#include "platform/PlatformTrace.h"
#include "base/Assert.h"
#include "png/PNGImage.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtGui/QPainter>

#include <cstring>
#include <stdexcept>

TImageLists::TImageLists(QString folder) : m_folder(std::move(folder)) {}

QImage TImageLists::DecodePicture(const QString &fileName, QString &error)
{
    try {
        // Decoded straight into 32-bit pixels, shown with the gamma the file asks for (as a browser
        // does), then one conversion into Qt's own pixel order.
        TPNGFile png;
        TDIBitmap bmp = png.DecodeFile(fileName.toStdString(), TPNGTargetKind::Color32);
        png.ApplyDisplayGamma(bmp);
        // The view wraps the decoded bitmap's rows without copying. The conversion below must
        // therefore produce its own pixels before bmp is destroyed at the end of the try block.
        const QImage view(bmp.Row(0), bmp.Width(), bmp.Height(), static_cast<qsizetype>(bmp.Stride()),
                          QImage::Format_RGBA8888);
        QImage image = view.convertToFormat(QImage::Format_ARGB32);
        if (image.isNull())
            throw EAppError("picture too large");
        return image;
    } catch (const std::exception &e) {
        error = QStringLiteral("Cannot read picture %1: %2").arg(fileName, QString::fromStdString(e.what()));
        return {};
    }
}

const QImage &TImageLists::Strip(const QString &name)
{
    auto it = m_strips.find(name);
    if (it != m_strips.end())
        return it->second;
    QString error;
    QImage image = DecodePicture(QDir(m_folder).filePath(name + QStringLiteral(".png")), error);
    // A non-null image has a width above zero, so the modulo is defined; an 80 x 400 strip holds
    // five tiles, and an 80 x 410 one is rejected.
    if (!image.isNull() && image.height() % image.width() != 0) {
        error = QStringLiteral("Image strip %1 is %2 x %3 pixels: not a column of square tiles")
                    .arg(name)
                    .arg(image.width())
                    .arg(image.height());
        image = QImage();
    }
    if (!error.isEmpty())
        platform::trace(error.toStdString()); // remembered as null: reported once, drawn as nothing
    // std::map keeps its nodes in place, so the returned reference stays valid as later strips are
    // added.
    return m_strips.emplace(name, std::move(image)).first->second;
}

void TImageLists::Draw(QPainter *canvas, int x, const QString &name, int index, int y)
{
    TW_ASSERT(canvas != nullptr, "UnitImageLists");
    if (index < 0)
        return;
    const QImage &strip = Strip(name);
    if (strip.isNull())
        return;
    const int tile = strip.width();
    if (index >= strip.height() / tile)
        return;
    // The painter's composition mode is restored afterwards, so the caller's canvas state is
    // unchanged.
    const auto oldMode = canvas->compositionMode();
    canvas->setCompositionMode(QPainter::CompositionMode_SourceOver);
    // Tile 2 of an 80-pixel-wide strip is the source rectangle starting at y = 160.
    canvas->drawImage(QPoint(x, y), strip, QRect(0, index * tile, tile, tile));
    canvas->setCompositionMode(oldMode);
}

QSize TImageLists::GetTileSize(const QString &name)
{
    const QImage &strip = Strip(name);
    if (strip.isNull())
        return {0, 0};
    return {strip.width(), strip.width()};
}

int TImageLists::TileCount(const QString &name)
{
    const QImage &strip = Strip(name);
    return strip.isNull() ? 0 : strip.height() / strip.width();
}
