#include "app/services/ImageLists.h"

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
        TPNGFile png;
        png.LoadFromFile(fileName.toStdString());
        const TDIBitmap bmp = png.ToBitmap(TPNGTargetKind::Color32);
        QImage image(bmp.Width(), bmp.Height(), QImage::Format_RGBA8888);
        if (image.isNull())
            throw std::runtime_error("picture too large");
        for (int y = 0; y < bmp.Height(); ++y)
            std::memcpy(image.scanLine(y), bmp.Row(y), bmp.Stride());
        return image.convertToFormat(QImage::Format_ARGB32);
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
    if (!image.isNull() && image.height() % image.width() != 0) {
        error = QStringLiteral("Image strip %1 is %2 x %3 pixels: not a column of square tiles")
                    .arg(name)
                    .arg(image.width())
                    .arg(image.height());
        image = QImage();
    }
    if (!error.isEmpty())
        platform::trace(error.toStdString()); // remembered as null: reported once, drawn as nothing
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
    const auto oldMode = canvas->compositionMode();
    canvas->setCompositionMode(QPainter::CompositionMode_SourceOver);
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
