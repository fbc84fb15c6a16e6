/*
 * Builds a shading of type 1 to 7 from its dictionary and paints it into an image covering one
 * device area. The constructor reads the colour space, functions, Background, BBox, Coords, Domain
 * and Extend. Mesh types 4–7 are also turned into a flat list of triangles here, with patches cut
 * into a grid first. Paint sends types 1–3 to PaintParametric, which maps each pixel back into
 * shading space, and meshes to PaintTriangles, which fills triangles by barycentric interpolation.
 * Both turn parameter values into colours through ColorOf; the background and the BBox clip are
 * applied afterwards.
 */
#include "pdf/render/PDFShading.h"

#include "pdf/PDFLimits.h"
#include "pdf/render/PDFResourceValues.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdint>

using namespace pdfres;

namespace {

// lookup maps a parameter s in [0, 1] to index lround(s * 1023), so s = 0.5 gives 511.5, which
// rounds to slot 512.
constexpr int kTableSize = 1024;               // colours sampled along an axial or radial shading
// This is 262144 triangles. It is checked before each vertex or patch is read, so one more row or
// patch can still be added beyond it.
constexpr std::size_t kMaxTriangles = 1 << 18; // a mesh beyond this is drawn in part
// One patch adds 2 * 12 * 12 = 288 triangles.
constexpr int kPatchGrid = 12;                 // a patch is divided into kPatchGrid^2 cells of two triangles

// Maps an n-bit integer linearly onto [low, high], with 2^bits − 1 as the top value. With 8 bits,
// 0 gives low, 255 gives high, and 128 in [0, 1] gives about 0.502.
double decodeField(std::uint32_t v, int bits, double low, double high)
{
    const double maxValue = std::ldexp(1.0, bits) - 1;
    return low + static_cast<double>(v) * (high - low) / maxValue;
}

// A cubic Bézier in Bernstein form: t = 0 gives p[0] and t = 1 gives p[3].
QPointF bezier(const QPointF p[4], double t)
{
    const double u = 1 - t;
    return p[0] * (u * u * u) + p[1] * (3 * u * u * t) + p[2] * (3 * u * t * t) + p[3] * (t * t * t);
}

} // namespace

TPDFShading::TPDFShading(TPDFReader &doc, TPDFDictionary *shading, TPDFDictionary *resources)
{
    // A result of 0 is treated as an unknown type, and only 1 to 7 go on.
    m_type = pdflimits::ToInt(numberOf(doc, shading->Find("ShadingType"), 0), 1, 7, 0);
    if (m_type == 0)
        throw EPDFRenderError("Shading of unknown type");
    m_space = PDFMakeColorSpace(doc, shading->Find("ColorSpace"), resources);
    // ColorOf needs at least one component to fill, and pattern spaces have none of their own.
    if (!m_space || m_space->IsPattern() || m_space->Components() < 1)
        throw EPDFRenderError("Shading colour space not supported");
    TPDFObject *function = doc.Resolve(shading->Find("Function"));
    // With an array of functions, each function gives one colour component (ColorOf keeps only its
    // first output). At most 32 are read, matching ColorOf's buffers.
    if (auto *list = dynamic_cast<TPDFArray *>(function)) {
        for (int i = 0; i < list->Count() && i < 32; ++i) {
            auto f = TPDFFunction::Make(doc, list->Item(i));
            if (!f || f->Outputs() < 1)
                throw EPDFRenderError("Shading function not supported");
            m_functions.push_back(std::move(f));
        }
    } else if (function) {
        auto f = TPDFFunction::Make(doc, function);
        if (!f)
            throw EPDFRenderError("Shading function not supported");
        m_functions.push_back(std::move(f));
    }
    // Types 1–3 turn a parameter into colour only through a function. Meshes without one carry
    // full colour components at each vertex.
    if (m_functions.empty() && m_type <= 3)
        throw EPDFRenderError("Shading without a function");
    // Several functions must cover every component of the space.
    if (m_functions.size() > 1 && static_cast<int>(m_functions.size()) < m_space->Components())
        throw EPDFRenderError("Shading function not supported");
    if (auto bg = numbersOf(doc, shading->Find("Background")); !bg.empty()) {
        // Pads a short Background with zeros so that ToRGB reads as many components as the space
        // has. A longer array keeps its extra values.
        bg.resize(std::max<std::size_t>(bg.size(), static_cast<std::size_t>(m_space->Components())), 0.0);
        m_background = m_space->ToRGB(bg.data());
    }
    if (const auto box = numbersOf(doc, shading->Find("BBox")); box.size() >= 4)
        m_bbox = QPolygonF(QRectF(QPointF(box[0], box[1]), QPointF(box[2], box[3])).normalized());
    m_coords = numbersOf(doc, shading->Find("Coords"));
    m_domain = numbersOf(doc, shading->Find("Domain"));
    // Extend is read only when it has two entries. An entry that is not a boolean leaves that end
    // as it was.
    if (auto *extend = doc.ResolveAs<TPDFArray>(shading->Find("Extend")); extend && extend->Count() >= 2)
        for (int i = 0; i < 2; ++i)
            if (auto *b = doc.ResolveAs<TPDFBoolean>(extend->Item(i)))
                m_extend[i] = b->Value;
    switch (m_type) {
    case 1: {
        // Without a Domain, the function is defined on the unit square. Matrix maps that domain
        // into shading space and is inverted when painting.
        if (m_domain.size() < 4)
            m_domain = {0, 1, 0, 1};
        if (const auto m = numbersOf(doc, shading->Find("Matrix")); m.size() >= 6)
            m_matrix = QTransform(m[0], m[1], m[2], m[3], m[4], m[5]);
        break;
    }
    case 2:
    case 3:
        // Type 2 needs x0 y0 x1 y1, and type 3 needs x0 y0 r0 x1 y1 r1.
        if (m_coords.size() < (m_type == 2 ? 4u : 6u))
            throw EPDFRenderError("Shading without its Coords");
        if (m_domain.size() < 2)
            m_domain = {0, 1};
        break;
    case 4:
    case 5:
        ReadTriangles(doc, shading);
        break;
    default:
        // m_type is 6 or 7 here.
        ReadPatches(doc, shading);
        break;
    }
}

// One function writes all components; several functions each add their first output as component
// i. With no function, the m_valueCount decoded values are copied as they are, up to 32.
QRgb TPDFShading::ColorOf(const double *values) const
{
    double out[32] = {};
    if (m_functions.size() == 1) {
        m_functions[0]->Evaluate(values, out);
    } else if (!m_functions.empty()) {
        for (std::size_t i = 0; i < m_functions.size(); ++i) {
            double one[32] = {};
            m_functions[i]->Evaluate(values, one);
            out[i] = one[0];
        }
    } else {
        for (int i = 0; i < m_valueCount && i < 32; ++i)
            out[i] = values[i];
    }
    return m_space->ToRGB(out);
}

// ---------------------------------------------------------------------------------------------
// Meshes

void TPDFShading::ReadTriangles(TPDFReader &doc, TPDFDictionary *shading)
{
    if (shading->GetStreamState() == pssNone)
        throw EPDFRenderError("Shading mesh without data");
    // A value of 0 from any of these marks a missing or out-of-range entry and is rejected below.
    const int coordBits = pdflimits::ToInt(numberOf(doc, shading->Find("BitsPerCoordinate"), 0), 1, 32, 0);
    const int compBits = pdflimits::ToInt(numberOf(doc, shading->Find("BitsPerComponent"), 0), 1, 16, 0);
    const int flagBits = m_type == 4 ? pdflimits::ToInt(numberOf(doc, shading->Find("BitsPerFlag"), 0), 2, 8, 0) : 0;
    const int perRow =
        m_type == 5 ? pdflimits::ToInt(numberOf(doc, shading->Find("VerticesPerRow"), 0), 2, 1 << 20, 0) : 0;
    // With a function, each vertex carries a single parameter t; without one, it carries one value
    // per colour component.
    m_valueCount = m_functions.empty() ? m_space->Components() : 1;
    const auto decode = numbersOf(doc, shading->Find("Decode"));
    // Decode needs a range each for x and y, plus one per value. An RGB mesh without a function
    // therefore needs 4 + 2 * 3 = 10 numbers.
    if (coordBits == 0 || compBits == 0 || (m_type == 4 && flagBits == 0) || (m_type == 5 && perRow == 0) ||
        decode.size() < 4 + 2 * static_cast<std::size_t>(m_valueCount))
        throw EPDFRenderError("Shading mesh with invalid parameters");
    const std::string data = doc.StreamData(*shading);
    BitReader bits(data);
    // Reads the flag (only when a pointer is given), x, y and the values, then skips to the next
    // byte, so each vertex starts on a byte boundary. A vertex cut short by the end of the data
    // returns false and is discarded, which ends the mesh.
    auto readVertex = [&](Vertex &v, std::uint32_t *flag) {
        std::uint32_t f = 0, x = 0, y = 0;
        if ((flag && !bits.Read(flagBits, f)) || !bits.Read(coordBits, x) || !bits.Read(coordBits, y))
            return false;
        v.point =
            QPointF(decodeField(x, coordBits, decode[0], decode[1]), decodeField(y, coordBits, decode[2], decode[3]));
        v.values.resize(static_cast<std::size_t>(m_valueCount));
        for (int k = 0; k < m_valueCount; ++k) {
            std::uint32_t c = 0;
            if (!bits.Read(compBits, c))
                return false;
            v.values[k] = decodeField(c, compBits, decode[4 + 2 * k], decode[5 + 2 * k]);
        }
        if (flag)
            *flag = f;
        bits.Align();
        return true;
    };
    // For example, flags 0,0,0,1,2 on vertices A–E give (A,B,C), then (B,C,D), then (B,D,E).
    if (m_type == 4) {
        Triangle current;
        int have = 0; // vertices of the first triangle read so far
        Vertex v;
        std::uint32_t flag = 0;
        while (m_triangles.size() < kMaxTriangles && readVertex(v, &flag)) {
            // A triangle is started only by a flag-0 vertex. The next two vertices complete it
            // whatever their flags.
            if (have < 3 && (have > 0 || flag == 0)) {
                current[have++] = v;
                if (have == 3)
                    m_triangles.push_back(current);
                continue;
            }
            // Reached only when have is 0 and the flag is not 0.
            if (have < 3)
                continue; // a continuation before any triangle: nothing to continue
            if (flag == 0) {
                current[0] = v;
                have = 1;
                continue;
            }
            // 1 shares the previous triangle's last edge (b, c), 2 its edge (a, c).
            current = flag == 1 ? Triangle{current[1], current[2], v} : Triangle{current[0], current[2], v};
            m_triangles.push_back(current);
        }
        return;
    }
    // Type 5 is a lattice of rows of perRow vertices. Two rows in a row give 2 * (perRow − 1)
    // triangles, so perRow = 3 gives 4. A final incomplete row is dropped.
    std::vector<Vertex> previous, row;
    Vertex v;
    while (m_triangles.size() < kMaxTriangles && readVertex(v, nullptr)) {
        row.push_back(v);
        if (static_cast<int>(row.size()) < perRow)
            continue;
        if (!previous.empty())
            for (int i = 0; i + 1 < perRow; ++i) {
                m_triangles.push_back({previous[i], previous[i + 1], row[i]});
                m_triangles.push_back({previous[i + 1], row[i + 1], row[i]});
            }
        previous = std::move(row);
        row.clear();
    }
}

void TPDFShading::ReadPatches(TPDFReader &doc, TPDFDictionary *shading)
{
    if (shading->GetStreamState() == pssNone)
        throw EPDFRenderError("Shading mesh without data");
    const int coordBits = pdflimits::ToInt(numberOf(doc, shading->Find("BitsPerCoordinate"), 0), 1, 32, 0);
    const int compBits = pdflimits::ToInt(numberOf(doc, shading->Find("BitsPerComponent"), 0), 1, 16, 0);
    const int flagBits = pdflimits::ToInt(numberOf(doc, shading->Find("BitsPerFlag"), 0), 2, 8, 0);
    m_valueCount = m_functions.empty() ? m_space->Components() : 1;
    const auto decode = numbersOf(doc, shading->Find("Decode"));
    if (coordBits == 0 || compBits == 0 || flagBits == 0 ||
        decode.size() < 4 + 2 * static_cast<std::size_t>(m_valueCount))
        throw EPDFRenderError("Shading mesh with invalid parameters");
    const std::string data = doc.StreamData(*shading);
    BitReader bits(data);
    // p[i][j]: i runs along u, j along v; colours at the corners 00, 03, 33, 30.
    QPointF p[4][4], prev[4][4];
    // c holds the corner colours in the order used by the interpolation below; prev and prevC keep
    // the last patch for edge sharing.
    std::vector<double> c[4], prevC[4];
    bool havePrevious = false;
    // The order in which a patch's points are stored, as (i, j); the last four only in type 7.
    static constexpr int kOrder[16][2] = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 3}, {2, 3}, {3, 3}, {3, 2},
                                          {3, 1}, {3, 0}, {2, 0}, {1, 0}, {1, 1}, {1, 2}, {2, 2}, {2, 1}};
    auto readPoint = [&](QPointF &q) {
        std::uint32_t x = 0, y = 0;
        if (!bits.Read(coordBits, x) || !bits.Read(coordBits, y))
            return false;
        q = QPointF(decodeField(x, coordBits, decode[0], decode[1]), decodeField(y, coordBits, decode[2], decode[3]));
        return true;
    };
    auto readColour = [&](std::vector<double> &out) {
        out.resize(static_cast<std::size_t>(m_valueCount));
        for (int k = 0; k < m_valueCount; ++k) {
            std::uint32_t v = 0;
            if (!bits.Read(compBits, v))
                return false;
            out[k] = decodeField(v, compBits, decode[4 + 2 * k], decode[5 + 2 * k]);
        }
        return true;
    };
    // Type 6 stores only the 12 boundary points. Its four interior points are computed after
    // reading.
    const int stored = m_type == 7 ? 16 : 12;
    while (m_triangles.size() < kMaxTriangles) {
        std::uint32_t flag = 0;
        if (!bits.Read(flagBits, flag))
            break;
        int first = 0, firstColour = 0;
        // Flag 1 reuses the previous patch's edge 03→33 with colours 1 and 2, flag 2 its edge
        // 33→30 with colours 2 and 3, and flag 3 its edge 30→00 with colours 3 and 0. The rest of
        // the patch is then read from point 4 and colour 2 onward.
        if (flag != 0 && havePrevious && flag <= 3) {
            // The first edge is an edge of the previous patch, with its two colours.
            static constexpr int kEdges[3][4][2] = {
                {{0, 3}, {1, 3}, {2, 3}, {3, 3}}, {{3, 3}, {3, 2}, {3, 1}, {3, 0}}, {{3, 0}, {2, 0}, {1, 0}, {0, 0}}};
            for (int k = 0; k < 4; ++k)
                p[0][k] = prev[kEdges[flag - 1][k][0]][kEdges[flag - 1][k][1]];
            static constexpr int kColours[3][2] = {{1, 2}, {2, 3}, {3, 0}};
            c[0] = prevC[kColours[flag - 1][0]];
            c[1] = prevC[kColours[flag - 1][1]];
            first = 4;
            firstColour = 2;
        } else if (flag != 0) {
            // Flags above 3 also end here.
            break; // a continuation without a patch before it: the data is not usable further
        }
        bool complete = true;
        for (int k = first; k < stored && complete; ++k)
            complete = readPoint(p[kOrder[k][0]][kOrder[k][1]]);
        for (int k = firstColour; k < 4 && complete; ++k)
            complete = readColour(c[k]);
        // Each patch starts on a byte boundary. The alignment is done even after an incomplete
        // patch, which is then dropped.
        bits.Align();
        if (!complete)
            break;
        if (m_type == 6) {
            // The interior control points that make the tensor patch equal the Coons patch.
            p[1][1] = (-4.0 * p[0][0] + 6.0 * (p[0][1] + p[1][0]) - 2.0 * (p[0][3] + p[3][0]) +
                       3.0 * (p[3][1] + p[1][3]) - p[3][3]) /
                      9.0;
            p[1][2] = (-4.0 * p[0][3] + 6.0 * (p[0][2] + p[1][3]) - 2.0 * (p[0][0] + p[3][3]) +
                       3.0 * (p[3][2] + p[1][0]) - p[3][0]) /
                      9.0;
            p[2][1] = (-4.0 * p[3][0] + 6.0 * (p[3][1] + p[2][0]) - 2.0 * (p[3][3] + p[0][0]) +
                       3.0 * (p[0][1] + p[2][3]) - p[0][3]) /
                      9.0;
            p[2][2] = (-4.0 * p[3][3] + 6.0 * (p[3][2] + p[2][3]) - 2.0 * (p[3][0] + p[0][3]) +
                       3.0 * (p[2][0] + p[0][2]) - p[0][0]) /
                      9.0;
        }
        // The patch's surface on a grid, colours interpolated bilinearly over (u, v).
        Vertex grid[kPatchGrid + 1][kPatchGrid + 1];
        // For each u, every column j of control points is reduced along i to one point. The v
        // curve through those four points gives the tensor-product surface point, making a 13 × 13
        // vertex grid.
        for (int a = 0; a <= kPatchGrid; ++a) {
            const double u = double(a) / kPatchGrid;
            QPointF column[4];
            for (int j = 0; j < 4; ++j) {
                const QPointF along[4] = {p[0][j], p[1][j], p[2][j], p[3][j]};
                column[j] = bezier(along, u);
            }
            for (int b = 0; b <= kPatchGrid; ++b) {
                const double v = double(b) / kPatchGrid;
                Vertex &g = grid[a][b];
                g.point = bezier(column, v);
                g.values.resize(static_cast<std::size_t>(m_valueCount));
                for (int k = 0; k < m_valueCount; ++k)
                    g.values[k] =
                        (1 - u) * (1 - v) * c[0][k] + (1 - u) * v * c[1][k] + u * v * c[2][k] + u * (1 - v) * c[3][k];
            }
        }
        // Each grid cell is split along its (a,b)–(a+1,b+1) diagonal.
        for (int a = 0; a < kPatchGrid; ++a)
            for (int b = 0; b < kPatchGrid; ++b) {
                m_triangles.push_back({grid[a][b], grid[a + 1][b], grid[a + 1][b + 1]});
                m_triangles.push_back({grid[a][b], grid[a + 1][b + 1], grid[a][b + 1]});
            }
        // Saved so that the next patch's flag can take an edge and two corner colours from this
        // one.
        std::copy(&p[0][0], &p[0][0] + 16, &prev[0][0]);
        for (int k = 0; k < 4; ++k)
            prevC[k] = c[k];
        havePrevious = true;
    }
}

// Each triangle is mapped to device space and shifted into the image's coordinates. Pixel centres
// inside it are coloured by interpolating its vertex values; where triangles overlap, later ones
// overwrite earlier ones.
void TPDFShading::PaintTriangles(QImage &image, const QTransform &toDevice, const QRect &area) const
{
    // At least one slot, so data() is usable even when m_valueCount is 0.
    std::vector<double> values(static_cast<std::size_t>(std::max(m_valueCount, 1)));
    for (const Triangle &t : m_triangles) {
        const QPointF a = toDevice.map(t[0].point) - area.topLeft(), b = toDevice.map(t[1].point) - area.topLeft(),
                      c = toDevice.map(t[2].point) - area.topLeft();
        // det is twice the signed area. Dividing by it below gives correct weights for either
        // winding.
        const double det = (b.x() - a.x()) * (c.y() - a.y()) - (c.x() - a.x()) * (b.y() - a.y());
        // Degenerate or non-finite triangles cover no pixel and would divide by zero.
        if (std::fabs(det) < 1e-12 || !std::isfinite(det))
            continue;
        // The bounding box is clamped to the image, so off-image parts cost nothing.
        const int x0 = std::max(0, static_cast<int>(std::floor(std::min({a.x(), b.x(), c.x()}))));
        const int x1 = std::min(image.width() - 1, static_cast<int>(std::ceil(std::max({a.x(), b.x(), c.x()}))));
        const int y0 = std::max(0, static_cast<int>(std::floor(std::min({a.y(), b.y(), c.y()}))));
        const int y1 = std::min(image.height() - 1, static_cast<int>(std::ceil(std::max({a.y(), b.y(), c.y()}))));
        for (int y = y0; y <= y1; ++y) {
            auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
            const double py = y + 0.5;
            for (int x = x0; x <= x1; ++x) {
                const double px = x + 0.5;
                // Barycentric weights; pixels on a shared edge are painted by both triangles.
                const double wb = ((px - a.x()) * (c.y() - a.y()) - (c.x() - a.x()) * (py - a.y())) / det;
                const double wc = ((b.x() - a.x()) * (py - a.y()) - (px - a.x()) * (b.y() - a.y())) / det;
                const double wa = 1 - wb - wc;
                // A slightly negative tolerance keeps pixel centres lying exactly on an edge.
                constexpr double kEdge = -1e-9;
                if (wa < kEdge || wb < kEdge || wc < kEdge)
                    continue;
                for (int k = 0; k < m_valueCount; ++k)
                    values[k] = wa * t[0].values[k] + wb * t[1].values[k] + wc * t[2].values[k];
                // Alpha is forced to opaque, because the image starts transparent and the
                // background test in Paint depends on it.
                row[x] = ColorOf(values.data()) | 0xFF000000u;
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Function-based, axial and radial shadings

void TPDFShading::PaintParametric(QImage &image, const QTransform &toDevice, const QRect &area) const
{
    // Each pixel centre is mapped back into shading space. A singular device transform paints
    // nothing.
    bool invertible = false;
    const QTransform toShading = toDevice.inverted(&invertible);
    if (!invertible)
        return;
    // For types 2 and 3, this is the range of the parameter t.
    const double t0 = m_domain[0], t1 = m_domain[1];
    // Axial and radial shadings depend on one parameter: its colours are sampled once.
    std::vector<QRgb> table;
    if (m_type != 1) {
        table.resize(kTableSize);
        for (int i = 0; i < kTableSize; ++i) {
            // With Domain [0 1], slot 512 samples t = 512/1023 ≈ 0.5005.
            const double t = t0 + (t1 - t0) * i / (kTableSize - 1);
            table[i] = ColorOf(&t);
        }
    }
    // Clamping gives extended regions the colour of the nearer end.
    auto lookup = [&](double s) {
        return table[static_cast<std::size_t>(std::lround(std::clamp(s, 0.0, 1.0) * (kTableSize - 1)))];
    };
    // Type 1 stops at its first pixel when Matrix cannot be inverted, leaving the image
    // transparent.
    bool domainInvertible = false;
    const QTransform toDomain = m_matrix.inverted(&domainInvertible);
    const double *k = m_coords.data();
    for (int y = 0; y < image.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QPointF p = toShading.map(QPointF(area.left() + x + 0.5, area.top() + y + 0.5));
            if (m_type == 1) {
                if (!domainInvertible)
                    return;
                const QPointF d = toDomain.map(p);
                // Points outside the function's domain stay transparent, whichever way the domain
                // bounds are ordered.
                if (d.x() < std::min(m_domain[0], m_domain[1]) || d.x() > std::max(m_domain[0], m_domain[1]) ||
                    d.y() < std::min(m_domain[2], m_domain[3]) || d.y() > std::max(m_domain[2], m_domain[3]))
                    continue;
                const double in[2] = {d.x(), d.y()};
                row[x] = ColorOf(in) | 0xFF000000u;
            } else if (m_type == 2) {
                // s is the projection of p onto the axis, scaled to the axis length. For the axis
                // (0,0)–(10,0) and p = (5,3), s = 0.5. A zero-length axis gives 0.
                const double dx = k[2] - k[0], dy = k[3] - k[1], len = dx * dx + dy * dy;
                double s = len > 0 ? ((p.x() - k[0]) * dx + (p.y() - k[1]) * dy) / len : 0;
                if ((s < 0 && !m_extend[0]) || (s > 1 && !m_extend[1]))
                    continue;
                row[x] = lookup(s);
            } else {
                // The largest s whose circle (centre and radius interpolated) passes through p.
                const double cdx = k[3] - k[0], cdy = k[4] - k[1], dr = k[5] - k[2];
                const double pdx = p.x() - k[0], pdy = p.y() - k[1];
                // Solving |p − c(s)|² = r(s)² gives a·s² − 2b·s + c = 0, with roots (b ± √(b² −
                // ac)) / a. For centre (0,0), r0 = 0, r1 = 10 and p = (5,0): a = −100, b = 0, c =
                // 25, and the roots are ±0.5, so s = 0.5.
                const double a = cdx * cdx + cdy * cdy - dr * dr;
                const double b = pdx * cdx + pdy * cdy + k[2] * dr;
                const double c = pdx * pdx + pdy * pdy - k[2] * k[2];
                double roots[2];
                int count = 0;
                // When a is near 0 the equation is linear, −2b·s + c = 0.
                if (std::fabs(a) < 1e-12) {
                    if (std::fabs(b) > 1e-12)
                        roots[count++] = c / (2 * b);
                } else {
                    const double disc = b * b - a * c;
                    if (disc >= 0) {
                        const double r = std::sqrt(disc);
                        // The larger root is tried first, because circles with larger s lie on
                        // top.
                        roots[count++] = std::max((b + r) / a, (b - r) / a);
                        roots[count++] = std::min((b + r) / a, (b - r) / a);
                    }
                }
                for (int i = 0; i < count; ++i) {
                    const double s = roots[i];
                    // A circle with a negative radius does not exist, and an out-of-range s needs
                    // its end extended. In either case the other root is tried.
                    if (k[2] + s * dr < 0 || (s < 0 && !m_extend[0]) || (s > 1 && !m_extend[1]))
                        continue;
                    row[x] = lookup(s);
                    break;
                }
            }
        }
    }
}

QImage TPDFShading::Paint(const QTransform &toDevice, const QRect &area, bool withBackground) const
{
    QImage image(area.size(), QImage::Format_ARGB32_Premultiplied);
    // A zero-sized area also gives a null image and raises this error.
    if (image.isNull())
        throw EPDFRenderError("Not enough memory for a shading");
    image.fill(Qt::transparent);
    if (m_type <= 3)
        PaintParametric(image, toDevice, area);
    else
        PaintTriangles(image, toDevice, area);
    QPainter painter(&image);
    if (withBackground && m_background) {
        // DestinationOver fills only where the shading left pixels transparent or partly covered.
        painter.setCompositionMode(QPainter::CompositionMode_DestinationOver);
        painter.fillRect(image.rect(), QColor::fromRgb(*m_background));
    }
    if (m_bbox) {
        // Nothing of the shading shows outside its box.
        QPainterPath outside;
        outside.addRect(QRectF(image.rect()));
        QPainterPath box;
        // The box is mapped with the same transform as the shading, then shifted into image
        // coordinates.
        box.addPolygon(toDevice.map(*m_bbox).translated(-area.topLeft()));
        // Clear erases the background too outside the box.
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        painter.fillPath(outside.subtracted(box), Qt::transparent);
    }
    return image;
}
