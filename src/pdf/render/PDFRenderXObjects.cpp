// XObjects: images (also inline), forms.
#include "pdf/render/PDFRenderer.h"

#include "pdf/PDFLexer.h"
#include "pdf/PDFLimits.h"
#include "pdf/render/PDFRenderState.h"

#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <cstdio>

// ---------------------------------------------------------------------------------------------
// XObjects and images

void TPDFRenderer::DoXObject(const std::string &name)
{
    TPDFDictionary *xobject = ResourceDictionary("XObject", name);
    TPDFObject *subtype = m_doc->Resolve(xobject->Find("Subtype"));
    const std::string kind = dynamic_cast<TPDFName *>(subtype) ? static_cast<TPDFName *>(subtype)->Value : "";
    if (kind == "Image") {
        auto &cached = m_images[xobject];
        if (!cached)
            cached = std::make_shared<TPDFResImage>(*m_doc, xobject, m_resources);
        for (const auto &d : cached->Diagnostics)
            Diagnostic(d);
        DrawImage(*cached);
    } else if (kind == "Form") {
        if (m_formsInProgress.count(xobject))
            throw EPDFRenderError("form draws itself: " + name);
        auto &cached = m_forms[xobject];
        if (!cached)
            cached = std::make_shared<TPDFResForm>(*m_doc, xobject);
        // A transparency group is mixed in as a whole where that differs from drawing its parts
        // one by one: under an opacity, a blend mode or a soft mask.
        const GraphicState &s = *m_state;
        auto *group = m_doc->ResolveAs<TPDFDictionary>(xobject->Find("Group"));
        const bool asGroup = group && m_doc->ResolveAs<TPDFName>(group->Find("S")) &&
                             m_doc->ResolveAs<TPDFName>(group->Find("S"))->Value == "Transparency" &&
                             (s.fillAlpha < 1 || s.blend != QPainter::CompositionMode_SourceOver ||
                              s.nonSeparable != pdfrender::NonSeparable::None || s.softMask);
        m_formsInProgress.insert(xobject);
        try {
            if (asGroup)
                DrawGroup(*cached, static_cast<int>(m_formsInProgress.size()));
            else
                DrawForm(*cached, QTransform(), static_cast<int>(m_formsInProgress.size()));
        } catch (...) {
            m_formsInProgress.erase(xobject);
            throw;
        }
        m_formsInProgress.erase(xobject);
    } else {
        Diagnostic("XObject of unknown type not drawn: " + kind);
    }
}

void TPDFRenderer::DrawImage(TPDFResImage &image)
{
    if (image.Image.isNull())
        return;
    Spend(m_work.images, pdflimits::kPageImages, 1, "images");
    GraphicState &s = *m_state;
    const int w = image.Image.width(), h = image.Image.height();
    // An image wholly outside the band being drawn is not reduced or coloured for nothing.
    if (!m_cull.isNull() && !s.ctm.mapRect(QRectF(0, 0, 1, 1)).intersects(m_cull))
        return;
    QTransform transform = QTransform(1.0 / w, 0, 0, -1.0 / h, 0, 1) * s.ctm;
    // Smoothing only where the image is reduced: enlarged pixels stay sharp, as in other viewers
    // (which also leave "Interpolate" aside when enlarging).
    const QRectF onDevice = s.ctm.mapRect(QRectF(0, 0, 1, 1));
    const bool smooth = onDevice.width() < w || onDevice.height() < h;
    // Reduced a lot, an image is first averaged down to about its device size: sampling alone
    // (even bilinear) would alias fine patterns.
    const QImage *source = &image.Image;
    QImage reduced;
    const bool axisAligned = std::fabs(s.ctm.m12()) < 1e-9 && std::fabs(s.ctm.m21()) < 1e-9;
    if (!image.IsMask && axisAligned && onDevice.width() * 1.5 < w && onDevice.height() * 1.5 < h) {
        // Both are below the image's own size here (checked above), so they fit an int.
        const int rw = pdflimits::ClampToInt(std::ceil(onDevice.width()), 1, w);
        const int rh = pdflimits::ClampToInt(std::ceil(onDevice.height()), 1, h);
        reduced = image.Image.scaled(rw, rh, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        transform = QTransform(1.0 / rw, 0, 0, -1.0 / rh, 0, 1) * s.ctm;
        source = &reduced;
    }
    QImage colored;
    if (image.IsMask) {
        QColor color = s.fill;
        colored = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
        const QRgb premultiplied = qPremultiply(qRgba(color.red(), color.green(), color.blue(), 255));
        for (int y = 0; y < h; ++y) {
            const uchar *mask = image.Image.constScanLine(y);
            auto *row = reinterpret_cast<QRgb *>(colored.scanLine(y));
            for (int x = 0; x < w; ++x)
                row[x] = mask[x] ? premultiplied : 0;
        }
        source = &colored;
        if (s.fillPattern) {
            // The pattern over the image's area, kept where the mask paints, then drawn in.
            QImage layer = NewLayer();
            if (layer.isNull()) {
                Diagnostic("Pattern fills are not drawn");
                return;
            }
            QPainterPath area;
            area.addPolygon(s.ctm.map(QPolygonF(QRectF(0, 0, 1, 1))));
            area.closeSubpath();
            Isolated(layer, [&] {
                PaintPattern(area, false);
                m_painter->setClipping(false);
                m_painter->setTransform(transform);
                m_painter->setRenderHint(QPainter::SmoothPixmapTransform, smooth);
                m_painter->setCompositionMode(QPainter::CompositionMode_DestinationIn);
                m_painter->drawImage(QPointF(0, 0), colored);
            });
            CompositeLayer(layer, 1, QPainter::CompositionMode_SourceOver, 0, nullptr);
            return;
        }
    }
    Painting([&] {
        ApplyClip();
        m_painter->setTransform(transform);
        m_painter->setRenderHint(QPainter::SmoothPixmapTransform, smooth);
        m_painter->setOpacity(s.fillAlpha);
        m_painter->drawImage(QPointF(0, 0), *source);
        m_painter->setOpacity(1);
        m_painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    });
}

void TPDFRenderer::DrawForm(TPDFResForm &form, const QTransform &extra, int depth)
{
    if (depth > kMaxFormDepth)
        throw EPDFRenderError("forms nested more than 12 deep");
    // Forms drawing each other a few times on each level multiply: the total is what counts.
    Spend(m_work.forms, pdflimits::kPageForms, 1, "forms drawn");
    PushState();
    GraphicState &s = *m_state;
    s.ctm = form.Matrix * extra * s.ctm;
    s.patternBase = s.ctm;
    // The form's bounding box clips what it draws.
    if (form.BBox.Width() > 0 && form.BBox.Height() > 0) {
        QPainterPath box;
        box.addRect(QRectF(form.BBox.Left, form.BBox.Bottom, form.BBox.Width(), form.BBox.Height()));
        s.clip = intersectClip(*s.clip, s.ctm.map(box));
    }
    const bool inText = m_inText;
    m_inText = false;
    const QPainterPath path = m_path;
    const bool hadPoint = m_hasCurrentPoint;
    m_path = QPainterPath();
    try {
        RunContent(form.Content, form.Resources ? form.Resources : m_resources, depth);
    } catch (...) {
        m_inText = inText;
        PopState();
        throw;
    }
    m_inText = inText;
    m_path = path;
    m_hasCurrentPoint = hadPoint;
    PopState();
}

void TPDFRenderer::InlineImage(TPDFLexer &lexer, const std::string &content)
{
    const std::size_t start = lexer.Position();
    auto dict = std::make_unique<TPDFDictionary>();
    TPDFObjectParser parser(lexer, false);
    for (int guard = 0;; ++guard) {
        TPDFToken t = lexer.Next();
        if (t.Kind == TPDFTokenKind::Keyword && t.Text == "ID")
            break;
        if (t.Kind != TPDFTokenKind::Name || guard > 64)
            throw EPDFRenderError("Error parsing PDF content: invalid parameters for command: BI");
        TPDFToken v = lexer.Next();
        dict->Add(t.Text, parser.ParseFrom(std::move(v), 0));
    }
    // One white-space byte follows "ID"; the data runs to "EI" standing alone.
    std::size_t dataStart = lexer.Position() + 1;
    const std::string_view data(content);
    std::size_t end = dataStart;
    for (;;) {
        end = data.find("EI", end);
        if (end == std::string::npos)
            throw EPDFRenderError("Error parsing PDF content: inline image without EI");
        const bool before = end > 0 && PDFIsWhite(static_cast<unsigned char>(data[end - 1]));
        const bool after = end + 2 >= data.size() || PDFIsWhite(static_cast<unsigned char>(data[end + 2])) ||
                           PDFIsDelimiter(static_cast<unsigned char>(data[end + 2]));
        if (before && after)
            break;
        end += 2;
    }
    lexer.Seek(end + 2);
    std::shared_ptr<TPDFResImage> image;
    TPDFDictionary *page = m_doc->Page(m_page);
    // Keyed by page, position and content size (forms and the page have different sizes).
    const std::size_t key = start ^ (static_cast<std::size_t>(content.size()) << 32);
    for (const auto &item : m_inlineImages)
        if (item.Position == key && item.Content == page)
            image = item.Image;
    if (!image) {
        std::string raw(data.substr(dataStart, end > dataStart ? end - 1 - dataStart : 0));
        dict->SetStreamData(raw, pssEncoded);
        std::string imageFilter;
        const std::string decoded = m_doc->StreamData(*dict, true, &imageFilter);
        image = std::make_shared<TPDFResImage>(*m_doc, dict.get(), m_resources, &decoded);
        image->Dictionary = nullptr;
        if (m_inlineImages.size() < 4096)
            m_inlineImages.push_back({page, key, image});
    }
    DrawImage(*image);
}
