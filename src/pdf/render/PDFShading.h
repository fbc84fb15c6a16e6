// Shadings (smooth colour fills) of types 1 to 7, painted into a bitmap of device pixels: the
// function-based, axial and radial kinds exactly per pixel, the triangle and patch meshes as
// triangles with their colours interpolated across each (patches divided into a grid of them).
#pragma once

#include "pdf/render/PDFResources.h"

#include <QImage>
#include <QPolygonF>
#include <QRect>
#include <QTransform>

#include <array>
#include <memory>
#include <optional>
#include <vector>

class TPDFShading {
public:
    // Throws EPDFRenderError naming what cannot be drawn.
    TPDFShading(TPDFReader &doc, TPDFDictionary *shading, TPDFDictionary *resources);

    // The shading over `area` (device pixels), its space mapped to the device by `toDevice`:
    // ARGB32 premultiplied, transparent where the shading does not reach. `withBackground` fills
    // the rest with the Background colour (patterns use it, the `sh` operator does not).
    QImage Paint(const QTransform &toDevice, const QRect &area, bool withBackground) const;

    int Type() const { return m_type; }

private:
    struct Vertex {
        QPointF point;
        std::vector<double> values; // the parameter t with a function, else the colour's components
    };
    using Triangle = std::array<Vertex, 3>;

    QRgb ColorOf(const double *values) const;
    void ReadTriangles(TPDFReader &doc, TPDFDictionary *shading);
    void ReadPatches(TPDFReader &doc, TPDFDictionary *shading);
    void PaintTriangles(QImage &image, const QTransform &toDevice, const QRect &area) const;
    void PaintParametric(QImage &image, const QTransform &toDevice, const QRect &area) const;

    int m_type = 0;
    std::shared_ptr<TPDFColorSpace> m_space;
    std::vector<std::unique_ptr<TPDFFunction>> m_functions; // one with n outputs, or n with one
    std::vector<double> m_coords, m_domain;
    bool m_extend[2] = {false, false};
    QTransform m_matrix; // type 1: domain to shading space
    std::optional<QRgb> m_background;
    std::optional<QPolygonF> m_bbox;
    std::vector<Triangle> m_triangles; // types 4 to 7
    int m_valueCount = 0;              // values per mesh vertex
};
