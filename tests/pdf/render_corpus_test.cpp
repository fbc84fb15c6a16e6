// Documents of other producers, made in the test run with the tools of this machine (Ghostscript's
// ps2pdf with each of its image filters, groff, pdftocairo, qpdf with object streams and RC4
// encryption; ImageMagick's PDF writer is disabled by Debian's security policy), open with our reader and each page renders close to poppler's pdftoppm
// by the measure of render_compare.h at 50 dpi. Pages full of ligatures and bullets in embedded
// Type 1 (FontFile) and CFF (FontFile3) fonts check that codes reach their glyphs through the
// font's Differences, or, as pdfTeX writes its fonts, through the program's own encoding.
#include "pdf/render/PDFRenderer.h"

#include "../support/TempFolder.h"
#include "reader_builder.h"
#include "render_compare.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

constexpr int kDpi = 50;

bool haveTool(const char *tool)
{
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

bool run(const std::string &cmd) { return std::system(("(" + cmd + ") >/dev/null 2>&1").c_str()) == 0; }

const char *kPostScript = R"(%!PS-Adobe-3.0
%%Pages: 2
%%EndComments
%%Page: 1 1
/Times-Roman findfont 24 scalefont setfont
72 720 moveto (Tallywise counting report) show
/Helvetica-Bold findfont 14 scalefont setfont
72 690 moveto (Denomination   Quantity   Amount) show
/Courier findfont 12 scalefont setfont
0 1 9 { /i exch def 72 660 i 20 mul sub moveto (EUR 2.00  ) show i 10 string cvs show } for
0.8 0.1 0.1 setrgbcolor 72 300 moveto 300 300 lineto 186 450 lineto closepath fill
0 0 0.7 setrgbcolor 4 setlinewidth [12 6] 0 setdash 72 250 moveto 500 250 lineto stroke
[] 0 setdash 0.1 0.6 0.1 0 setcmykcolor 350 320 80 0 360 arc fill
gsave 400 500 translate 100 100 scale 8 8 8 [8 0 0 -8 0 8]
{<00204060809fbfdf00204060809fbfdf00204060809fbfdf00204060809fbfdf00204060809fbfdf00204060809fbfdf00204060809fbfdf00204060809fbfdf>} image grestore
/pat 96 string def 0 1 95 { pat exch dup 4 idiv 2 mod 0 eq { 16#F0 } { 16#0F } ifelse put } for
/mono 32 string def 0 1 31 { mono exch dup 2 mod 0 eq { 16#F0 } { 16#3C } ifelse put } for
gsave 72 480 translate 160 120 scale 256 192 1 [256 0 0 -192 0 192] { mono } image grestore
/row 192 string def 0 1 191 { row exch dup 255 mul 191 idiv put } for
gsave 440 600 translate 100 100 scale 64 64 8 [64 0 0 -64 0 64] { row } false 3 colorimage grestore
/grey 96 string def 0 1 95 { grey exch dup 255 mul 95 idiv put } for
gsave 440 480 translate 100 100 scale 96 96 8 [96 0 0 -96 0 96] { grey } image grestore
gsave 0.6 0 0 setrgbcolor 260 480 translate 64 48 scale 32 24 true [32 0 0 -24 0 24] { pat } imagemask grestore
showpage
%%Page: 2 2
/Times-Italic findfont 18 scalefont setfont
90 rotate 100 -300 moveto (Rotated text on the second page) show
-90 rotate
0.5 setgray 100 100 400 200 rectfill
1 setgray /Helvetica findfont 30 scalefont setfont 150 180 moveto (White on grey) show
showpage
%%EOF
)";

const char *kGroff = R"(.TL
Counting report
.AU
Tallywise
.NH
Denominations
.PP
The scale counts coins, notes, rolls, bags and clips by weight and hands the counting to the
program, which shows it as a cash sheet with a subtotal per section and a grand total.
.TS
box;
l n n.
Coin	Quantity	Amount
2.00	10	20.00
1.00	25	25.00
0.50	40	20.00
.TE
.PP
\fBBold\fP, \fIitalic\fP and \f(CWconstant width\fP text, with accents: \[:a] \[:o] \['e].
)";

// A copy of Times with its own built-in encoding, as TeX fonts have: fi at 12, fl at 13, bullet
// at 15. Ghostscript embeds it with a /Differences encoding; the builtin documents drop that (or
// its base) with qpdf, so that the codes must go through the program's encoding.
const char *kLigatures = R"(%!PS-Adobe-3.0
%%Pages: 1
%%EndComments
%%Page: 1 1
/NimbusRoman-Regular findfont dup length dict begin
  { 1 index /FID ne { def } { pop pop } ifelse } forall
  /Encoding 256 array def 0 1 255 { Encoding exch /.notdef put } for
  Encoding 12 /fi put Encoding 13 /fl put Encoding 15 /bullet put Encoding 32 /space put
  Encoding 65 /T put Encoding 66 /e put Encoding 67 /x put Encoding 68 /t put
currentdict end /TallyText exch definefont pop
/TallyText findfont 40 scalefont setfont
740 -44 80 { 40 exch moveto (ABCD \014\015\017 \017\014\015 \014\017\015 \015\015\014) show } for
/NimbusSans-Bold findfont 40 scalefont setfont
40 40 moveto (\267 \256ve \267 \256fty \267 \256) show
showpage
%%EOF
)";

// A CMYK picture that Ghostscript keeps as a CMYK JPEG with an Adobe marker (samples not inverted):
// cyan to yellow across, a grey band of black below.
const char *kCmykImage = R"(%!PS-Adobe-3.0
%%Pages: 1
%%EndComments
%%Page: 1 1
/row 256 string def
0 1 63 { /i exch def row i 4 mul i 4 mul put row i 4 mul 1 add 0 put
  row i 4 mul 2 add 255 i 4 mul sub put row i 4 mul 3 add 0 put } for
gsave 100 400 translate 300 300 scale 64 64 8 [64 0 0 -64 0 64] { row } false 4 colorimage grestore
/band 256 string def 0 1 63 { 4 mul band exch 3 add 128 put } for
gsave 100 200 translate 300 100 scale 64 64 8 [64 0 0 -64 0 64] { band } false 4 colorimage grestore
showpage
%%EOF
)";

// groff's fi ligature and bullets in its embedded Type 1 fonts (gropdf -e).
const char *kGroffLigatures = R"(.nr PS 30
.nr VS 36
.LP
\(fi\(fl\(bu \(fi\(fl\(bu \(bu\(fi\(fl \(fl\(fi\(bu \(fi\(fl\(bu \(bu\(fi\(fl
\(fi\(fl\(bu \(fi\(fl\(bu \(bu\(fi\(fl \(fl\(fi\(bu \(fi\(fl\(bu \(bu\(fi\(fl
\(fi\(fl\(bu \(fi\(fl\(bu \(bu\(fi\(fl \(fl\(fi\(bu \(fi\(fl\(bu \(bu\(fi\(fl
\(fi\(fl\(bu \(fi\(fl\(bu \(bu\(fi\(fl \(fl\(fi\(bu \(fi\(fl\(bu \(bu\(fi\(fl
.IP \(bu
\fBof\(fi\&ce \(bu \(fi\&ne\fP \fIef\(fi\&cient \(bu\fP
)";

// Smooth shadings of every type and patterns as PostScript Level 3 writes them; Ghostscript turns
// them into PDF shadings (often with sampled functions), shading patterns and tiling patterns.
const char *kShadings = R"(%!PS-Adobe-3.0
%%Pages: 1
%%EndComments
%%Page: 1 1
gsave 40 600 220 150 rectclip
<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [60 0 240 0] /Extend [true true]
   /Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >> shfill grestore
gsave 300 600 260 150 rectclip
<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [400 660 10 430 680 70] /Extend [false true]
   /Function << /FunctionType 3 /Domain [0 1] /Bounds [0.5] /Encode [0 1 0 1]
     /Functions [<< /FunctionType 2 /Domain [0 1] /C0 [1 1 0] /C1 [0 0.6 0] /N 1 >>
                 << /FunctionType 2 /Domain [0 1] /C0 [0 0.6 0] /C1 [0.2 0 0.5] /N 1 >>] >> >> shfill grestore
gsave 40 400 220 150 rectclip
<< /ShadingType 4 /ColorSpace /DeviceRGB
   /DataSource [0 50 410 1 0 0  0 250 420 0 1 0  0 140 540 0 0 1  1 240 540 1 1 0] >> shfill grestore
gsave 300 400 260 150 rectclip
<< /ShadingType 5 /ColorSpace /DeviceGray /VerticesPerRow 3
   /DataSource [310 410 0  430 410 0.5  550 410 1  310 540 1  430 540 0.2  550 540 0] >> shfill grestore
gsave 40 200 220 150 rectclip
<< /ShadingType 6 /ColorSpace /DeviceRGB
   /DataSource [0 50 210 40 260 60 300 50 340 120 350 180 340 250 345 240 290 250 230 240 210 180 200 120 205
                1 0 0  0 1 0  0 0 1  1 1 0] >> shfill grestore
gsave 300 200 260 150 rectclip
<< /ShadingType 7 /ColorSpace /DeviceRGB
   /DataSource [0 310 210 320 270 300 300 310 340 380 350 440 340 540 345 530 290 540 230 540 210 440 200 380 205
                380 250 380 300 460 300 460 250
                0 1 1  1 0 1  1 1 0  0 0 0] >> shfill grestore
% A tiling pattern of small squares and a circle, and a shading pattern filling text.
<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 20 20] /XStep 20 /YStep 20
   /PaintProc { pop 0.9 0.3 0.1 setrgbcolor 0 0 10 10 rectfill 0.1 0.3 0.9 setrgbcolor 15 15 4 0 360 arc fill } >>
matrix makepattern setpattern 40 40 200 120 rectfill
<< /PatternType 2 /Shading << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [300 0 560 0]
   /Function << /FunctionType 2 /Domain [0 1] /C0 [0 0.5 0] /C1 [0.8 0 0.8] /N 1 >> >> >>
matrix makepattern setpattern
/Helvetica-Bold findfont 60 scalefont setfont 300 80 moveto (Shade) show
showpage
%%EOF
)";

// The font kind each ligature document must have, as pdffonts lists it (name type encoding emb).
struct FontKind {
    const char *document;
    const char *pdffontsLine;
};
const FontKind kLigatureFonts[] = {
    {"lig-t1-differences", "NimbusRoman-Regular +Type 1 +Custom +yes"},
    {"lig-t1-builtin", "NimbusRoman-Regular +Type 1 +Builtin +yes"},
    {"lig-t1-builtin-differences", "NimbusRoman-Regular +Type 1 +Custom +yes"},
    {"lig-cff-differences", "NimbusRoman-Regular +Type 1C +Custom +yes"},
    {"lig-cff-builtin", "NimbusRoman-Regular +Type 1C +Builtin +yes"},
    {"lig-cff-builtin-differences", "NimbusRoman-Regular +Type 1C +Custom +yes"},
    {"lig-groff", "Times-Roman +Type 1 +Custom +yes"},
};

struct Document {
    std::string name;
    std::string file;
};

class CorpusTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        folder = std::make_unique<testsupport::TempFolder>("tw_corpus");
        for (const char *tool : {"pdftoppm", "pdffonts", "ps2pdf", "groff", "pdftocairo", "qpdf", "fix-qdf"})
            if (!haveTool(tool))
                missing += std::string(tool) + " ";
        if (!missing.empty())
            return;
        const testsupport::TempFolder &f = *folder;
        f.Write("doc.ps", kPostScript);
        f.Write("doc.ms", kGroff);
        f.Write("lig.ps", kLigatures);
        f.Write("lig.ms", kGroffLigatures);
        f.Write("cmyk.ps", kCmykImage);
        f.Write("shadings.ps", kShadings);
        auto add = [&](const std::string &name, const std::string &cmd) {
            if (run(cmd))
                documents.push_back({name, f.File(name + ".pdf")});
            else
                failures += name + " ";
        };
        add("ps2pdf", "ps2pdf " + f.File("doc.ps") + " " + f.File("ps2pdf.pdf"));
        add("ps2pdf-1.3", "ps2pdf13 " + f.File("doc.ps") + " " + f.File("ps2pdf-1.3.pdf"));
        add("groff", "groff -ms -t -Tpdf " + f.File("doc.ms") + " > " + f.File("groff.pdf"));
        // Ghostscript's image filters: Flate, JPEG, CCITT group 4, RunLength, and plain content.
        const std::string ps = " " + f.File("doc.ps") + " ";
        add("gs-flate",
            "ps2pdf -dAutoFilterColorImages=false -dColorImageFilter=/FlateEncode -dAutoFilterGrayImages=false "
            "-dGrayImageFilter=/FlateEncode -dMonoImageFilter=/FlateEncode" +
                ps + f.File("gs-flate.pdf"));
        add("gs-dct", "ps2pdf -dAutoFilterColorImages=false -dColorImageFilter=/DCTEncode -dAutoFilterGrayImages=false "
                      "-dGrayImageFilter=/DCTEncode" +
                          ps + f.File("gs-dct.pdf"));
        add("gs-ccitt", "ps2pdf -dMonoImageFilter=/CCITTFaxEncode" + ps + f.File("gs-ccitt.pdf"));
        add("gs-runlength", "ps2pdf -dMonoImageFilter=/RunLengthEncode" + ps + f.File("gs-runlength.pdf"));
        add("gs-plain", "ps2pdf -dCompressPages=false" + ps + f.File("gs-plain.pdf"));
        add("cairo", "pdftocairo -pdf " + f.File("ps2pdf.pdf") + " " + f.File("cairo.pdf"));
        add("cairo-groff", "pdftocairo -pdf " + f.File("groff.pdf") + " " + f.File("cairo-groff.pdf"));
        add("qpdf-objstm", "qpdf --object-streams=generate " + f.File("groff.pdf") + " " + f.File("qpdf-objstm.pdf"));
        add("qpdf-rc4", "qpdf --allow-weak-crypto --encrypt '' owner 128 --use-aes=n -- " + f.File("ps2pdf.pdf") + " " +
                            f.File("qpdf-rc4.pdf"));
        add("qpdf-rc4-40", "qpdf --allow-weak-crypto --encrypt '' owner 40 -- " + f.File("groff.pdf") + " " +
                               f.File("qpdf-rc4-40.pdf"));
        add("qpdf-aes128",
            "qpdf --encrypt '' owner 128 --use-aes=y -- " + f.File("ps2pdf.pdf") + " " + f.File("qpdf-aes128.pdf"));
        add("qpdf-aes256", "qpdf --encrypt '' owner 256 -- " + f.File("groff.pdf") + " " + f.File("qpdf-aes256.pdf"));
        // Ligatures: PDF 1.1 makes Ghostscript embed Type 1 (FontFile), later levels CFF (FontFile3).
        for (const auto &[kind, level] : {std::pair<std::string, std::string>{"t1", "1.1"}, {"cff", "1.4"}}) {
            const std::string base = "lig-" + kind;
            add(base + "-differences", "ps2pdf -dCompatibilityLevel=" + level + " " + f.File("lig.ps") + " " +
                                           f.File(base + "-differences.pdf"));
            const std::string qdf = f.File(base + ".qdf");
            if (!run("qpdf --qdf --object-streams=disable " + f.File(base + "-differences.pdf") + " " + qdf)) {
                failures += base + ".qdf ";
                continue;
            }
            // Without /Encoding, as pdfTeX writes fonts with their own encoding.
            add(base + "-builtin",
                "sed '/^  \\/Encoding [0-9]* 0 R$/d' " + qdf + " | fix-qdf > " + f.File(base + "-builtin.pdf"));
            // Differences on the program's encoding (no BaseEncoding), fi and the bullet left to it.
            add(base + "-builtin-differences",
                "sed '/^  \\/BaseEncoding /d; s/^    12$/    13/; /^    \\/fi$/d; /^    15$/d; /^    \\/bullet$/d' " +
                    qdf + " | fix-qdf > " + f.File(base + "-builtin-differences.pdf"));
        }
        add("gs-shadings", "ps2pdf " + f.File("shadings.ps") + " " + f.File("gs-shadings.pdf"));
        add("cairo-shadings", "pdftocairo -pdf " + f.File("gs-shadings.pdf") + " " + f.File("cairo-shadings.pdf"));
        add("lig-groff", "groff -ms -Tpdf -P-e " + f.File("lig.ms") + " > " + f.File("lig-groff.pdf"));
    }
    static void TearDownTestSuite()
    {
        // TW_KEEP_CORPUS keeps the documents and renderings for a look, beside the temporary folder.
        if (folder && std::getenv("TW_KEEP_CORPUS")) {
            const std::filesystem::path kept = folder->Path().parent_path() / "tw_corpus_kept";
            std::error_code ec;
            std::filesystem::copy(
                folder->Path(), kept,
                std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing, ec);
            std::printf("corpus kept in %s\n", kept.c_str());
        }
        folder.reset();
    }

    static std::unique_ptr<testsupport::TempFolder> folder;
    static std::string missing, failures;
    static std::vector<Document> documents;
};

std::unique_ptr<testsupport::TempFolder> CorpusTest::folder;
std::string CorpusTest::missing, CorpusTest::failures;
std::vector<Document> CorpusTest::documents;

} // namespace

TEST_F(CorpusTest, LigatureDocumentsHaveTheirFontKind)
{
    if (!missing.empty())
        GTEST_SKIP() << "tools missing: " << missing;
    for (const FontKind &kind : kLigatureFonts) {
        const std::string file = folder->File(std::string(kind.document) + ".pdf");
        EXPECT_TRUE(run("pdffonts '" + file + "' | grep -Eq '" + kind.pdffontsLine + "'"))
            << kind.document << ": no font \"" << kind.pdffontsLine << "\"";
    }
}

TEST_F(CorpusTest, EveryPageRendersCloseToPoppler)
{
    if (!missing.empty())
        GTEST_SKIP() << "tools missing: " << missing;
    EXPECT_EQ(failures, "") << "producers that failed to make their document";
    ASSERT_GE(documents.size(), 10u);
    for (const Document &doc : documents) {
        std::ifstream in(doc.file, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::unique_ptr<TPDFReader> reader;
        try {
            reader = std::make_unique<TPDFReader>(bytes);
        } catch (const std::exception &e) {
            ADD_FAILURE() << doc.name << ": " << e.what();
            continue;
        }
        ASSERT_GE(reader->PageCount(), 1) << doc.name;
        TPDFRenderer renderer;
        renderer.SetDocument(reader.get());
        for (int page = 0; page < reader->PageCount() && page < 3; ++page) {
            QImage ours;
            try {
                ours = renderer.RenderPage(page, kDpi, 2);
            } catch (const std::exception &e) {
                ADD_FAILURE() << doc.name << " page " << page + 1 << ": " << e.what();
                continue;
            }
            const QImage reference = popplerPage(doc.file, page + 1, kDpi, folder->Path().string());
            ASSERT_FALSE(reference.isNull()) << doc.name;
            const PageDifference d = comparePages(ours, reference);
            if (std::getenv("TW_KEEP_CORPUS")) {
                ours.save(
                    QString::fromStdString(folder->File(doc.name + "_" + std::to_string(page + 1) + "_ours.png")));
                std::printf("%-14s page %d: mean %.2f far %.3f%%\n", doc.name.c_str(), page + 1, d.meanDifference,
                            100 * d.farShare);
            }
            EXPECT_TRUE(d.sizeMatches) << doc.name << " page " << page + 1 << ": " << ours.width() << "x"
                                       << ours.height() << " vs " << reference.width() << "x" << reference.height();
            EXPECT_LE(d.meanDifference, 6.0) << doc.name << " page " << page + 1;
            EXPECT_LE(d.farShare, 0.03) << doc.name << " page " << page + 1;
        }
    }
}

TEST_F(CorpusTest, EncryptedCopiesRenderLikeTheirOriginals)
{
    // AES-128 and AES-256 (revisions 5 and 6) copies made by qpdf with a user and an owner
    // password open with either and draw every page exactly as the unencrypted original.
    if (!missing.empty())
        GTEST_SKIP() << "tools missing: " << missing;
    auto readAll = [](const std::string &file) {
        std::ifstream in(file, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    for (const char *original : {"ps2pdf", "groff"}) {
        const std::string source = folder->File(std::string(original) + ".pdf");
        TPDFReader plain(readAll(source));
        TPDFRenderer plainRenderer;
        plainRenderer.SetDocument(&plain);
        for (const std::string encryption : {"128 --use-aes=y", "256", "256 --force-R5"}) {
            const std::string copy = folder->File("encrypted.pdf");
            ASSERT_TRUE(run("qpdf --encrypt usr own " + encryption + " -- " + source + " " + copy)) << encryption;
            const std::string bytes = readAll(copy);
            for (const char *password : {"usr", "own"}) {
                SCOPED_TRACE(std::string(original) + ", " + encryption + ", password " + password);
                std::unique_ptr<TPDFReader> reader;
                ASSERT_NO_THROW(reader = std::make_unique<TPDFReader>(bytes, password));
                ASSERT_TRUE(reader->Encrypted());
                ASSERT_EQ(reader->PageCount(), plain.PageCount());
                TPDFRenderer renderer;
                renderer.SetDocument(reader.get());
                for (int page = 0; page < plain.PageCount(); ++page) {
                    const QImage ours = renderer.RenderPage(page, kDpi, 2);
                    EXPECT_TRUE(ours == plainRenderer.RenderPage(page, kDpi, 2)) << "page " << page + 1;
                }
            }
        }
    }
}

namespace {

// A one-page document of 200 x 150 points showing one image XObject over most of the page.
std::string imageDocument(const std::string &imageDictionary, const std::string &data)
{
    PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 150] /Contents 4 0 R "
                "/Resources << /XObject << /Im 5 0 R >> >> >>");
    const std::string content = "q 160 0 0 120 20 15 cm /Im Do Q";
    b.Object(4, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
    b.Object(5, "<< /Type /XObject /Subtype /Image " + imageDictionary + " /Length " + std::to_string(data.size()) +
                    " >>\nstream\n" + data + "\nendstream");
    return b.Finish();
}

// Bits written most significant first, padded with zeros to whole bytes.
struct BitWriter {
    std::string bytes;
    int used = 8;
    void Put(const char *bits)
    {
        for (; *bits; ++bits) {
            if (used == 8) {
                bytes += '\0';
                used = 0;
            }
            if (*bits == '1')
                bytes.back() = static_cast<char>(bytes.back() | (0x80 >> used));
            ++used;
        }
    }
};

std::string be32(uint32_t v)
{
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// An embedded JBIG2 stream of a 64 x 40 page: page information, one immediate lossless generic
// region coded with MMR (CCITT group 4) holding a black 10 x 10 square at column 10, row 5 from
// the top, and the end of the page.
std::string jbig2Square()
{
    BitWriter g4;
    for (int row = 0; row < 40; ++row) {
        if (row == 5)
            g4.Put("001"
                   "00111"
                   "0000100"
                   "1"); // horizontal: white 10, black 10; then V0 to the end
        else if (row > 5 && row < 15)
            g4.Put("111"); // V0 three times: the square's edges and the end, as in the row above
        else if (row == 15)
            g4.Put("0001"
                   "1"); // pass over the square, then V0 to the end
        else
            g4.Put("1"); // V0: white as the row above
    }
    g4.Put("000000000001000000000001"); // end of facsimile block
    auto segment = [](uint32_t number, uint8_t type, const std::string &data) {
        return be32(number) + static_cast<char>(type) + '\0' + '\1' + be32(static_cast<uint32_t>(data.size())) + data;
    };
    const std::string page = be32(64) + be32(40) + be32(0) + be32(0) + '\0' + std::string(2, '\0');
    const std::string region = be32(64) + be32(40) + be32(0) + be32(0) + '\0' + '\1' + g4.bytes;
    return segment(0, 48, page) + segment(1, 39, region) + segment(2, 49, "");
}

} // namespace

TEST_F(CorpusTest, AdobeCmykJpegIsDrawnAsStored)
{
    // Ghostscript keeps a CMYK picture as a CMYK JPEG with an Adobe marker and samples as they are;
    // a PDF says that samples are inverted only with a Decode array. Both are drawn as poppler
    // draws them, not as a negative. The measure's mean is looser here (10 instead of 6): a page
    // of saturated CMYK shows the difference between the plain complement conversion and poppler's
    // ink model (about 8), while a negative differs far more: its picture, a quarter of the page,
    // is far everywhere.
    if (!missing.empty())
        GTEST_SKIP() << "tools missing: " << missing;
    const testsupport::TempFolder &f = *folder;
    const std::string plain = f.File("gs-dct-cmyk.pdf"), inverted = f.File("gs-dct-cmyk-decode.pdf");
    ASSERT_TRUE(run("ps2pdf -sColorConversionStrategy=LeaveColorUnchanged -dAutoFilterColorImages=false "
                    "-dColorImageFilter=/DCTEncode " +
                    f.File("cmyk.ps") + " " + plain));
    ASSERT_TRUE(run("qpdf --qdf --object-streams=disable " + plain +
                    " - | sed 's|^  /Filter /DCTDecode$|&\\n  /Decode [1 0 1 0 1 0 1 0]|' | fix-qdf > " + inverted));
    ASSERT_TRUE(run("grep -aq 'Decode \\[1 0 1 0' " + inverted));
    for (const std::string &file : {plain, inverted}) {
        SCOPED_TRACE(file);
        std::ifstream in(file, std::ios::binary);
        TPDFReader reader(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
        TPDFRenderer renderer;
        renderer.SetDocument(&reader);
        const QImage ours = renderer.RenderPage(0, kDpi, 2);
        const PageDifference d = comparePages(ours, popplerPage(file, 1, kDpi, f.Path().string()));
        EXPECT_TRUE(d.sizeMatches);
        EXPECT_LE(d.meanDifference, 10.0);
        EXPECT_LE(d.farShare, 0.03);
    }
}

TEST_F(CorpusTest, JpegTwoThousandAndJbig2PicturesRenderCloseToPoppler)
{
    // JPEG 2000 (JP2 files and bare code streams from ImageMagick, colour and grey, with and without
    // a ColorSpace entry) and JBIG2 (as a grey image and as a stencil mask) are drawn, not refused.
    if (!missing.empty())
        GTEST_SKIP() << "tools missing: " << missing;
    if (!haveTool("convert"))
        GTEST_SKIP() << "ImageMagick is not installed";
    const testsupport::TempFolder &f = *folder;
    auto readAll = [](const std::string &file) {
        std::ifstream in(file, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    struct Picture {
        std::string name, convert, dictionary;
    };
    const Picture pictures[] = {
        {"jp2-rgb", "-size 96x64 gradient:red-blue -draw 'fill green rectangle 10,10 40,30' jp2:",
         "/Width 96 /Height 64 /BitsPerComponent 8 /Filter /JPXDecode"},
        {"jp2-rgb-space", "-size 96x64 gradient:yellow-navy jp2:",
         "/Width 96 /Height 64 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /JPXDecode"},
        {"jp2-grey", "-size 96x64 gradient:white-black -colorspace Gray jp2:",
         "/Width 96 /Height 64 /BitsPerComponent 8 /Filter /JPXDecode"},
        {"j2k-rgb",
         "-size 96x64 gradient:orange-purple j2k:", "/Width 96 /Height 64 /BitsPerComponent 8 /Filter /JPXDecode"},
    };
    std::vector<std::pair<std::string, std::string>> made; // name, file
    for (const Picture &p : pictures) {
        const std::string picture = f.File(p.name + ".img");
        ASSERT_TRUE(run("convert " + p.convert + picture)) << p.name;
        f.Write(p.name + ".pdf", imageDocument(p.dictionary, readAll(picture)));
        made.emplace_back(p.name, f.File(p.name + ".pdf"));
    }
    const std::string jbig2 = jbig2Square();
    f.Write(
        "jbig2-grey.pdf",
        imageDocument("/Width 64 /Height 40 /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /JBIG2Decode", jbig2));
    made.emplace_back("jbig2-grey", f.File("jbig2-grey.pdf"));
    f.Write("jbig2-mask.pdf", imageDocument("/Width 64 /Height 40 /ImageMask true /Filter /JBIG2Decode", jbig2));
    made.emplace_back("jbig2-mask", f.File("jbig2-mask.pdf"));

    for (const auto &[name, file] : made) {
        SCOPED_TRACE(name);
        TPDFReader reader(readAll(file));
        TPDFRenderer renderer;
        renderer.SetDocument(&reader);
        QImage ours;
        ASSERT_NO_THROW(ours = renderer.RenderPage(0, 72, 2));
        const QImage reference = popplerPage(file, 1, 72, f.Path().string());
        ASSERT_FALSE(reference.isNull());
        const PageDifference d = comparePages(ours, reference);
        EXPECT_TRUE(d.sizeMatches);
        EXPECT_LE(d.meanDifference, 6.0);
        EXPECT_LE(d.farShare, 0.03);
        if (name.rfind("jbig2", 0) == 0) {
            // The square: image columns 10..19 of 64 and rows 5..14 of 40 over 160 x 120 points
            // from (20, 15): x 45..70, y from the top 15 + 15 .. 15 + 45. The centre is black, the
            // rest white (the mask leaves the page white around it).
            EXPECT_LT(qGray(ours.pixel(57, 37)), 32);
            EXPECT_GT(qGray(ours.pixel(120, 37)), 224);
            EXPECT_GT(qGray(ours.pixel(57, 100)), 224);
        }
    }
}

// One page of 300 x 300 points: content, resources and extra objects from 5 on.
std::string handWritten(const std::string &content, const std::string &resources,
                        const std::vector<std::string> &objects)
{
    PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R /Resources << " + resources +
                    " >> >>");
    b.Object(4, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
    for (std::size_t i = 0; i < objects.size(); ++i)
        b.Object(5 + static_cast<int>(i), objects[i]);
    return b.Finish();
}

// A stream object of a dictionary's entries and its content, the length counted.
std::string stream(const std::string &entries, const std::string &content)
{
    return "<< " + entries + " /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream";
}

std::string formXObject(const std::string &content, const std::string &extra)
{
    return stream("/Type /XObject /Subtype /Form /BBox [0 0 300 300] " + extra, content);
}

TEST_F(CorpusTest, TransparencyAndPatternsRenderCloseToPoppler)
{
    // Written by hand as other producers write them: every blend mode, soft masks of both kinds
    // (one hiding the word "Hidden" where its gradient is dark), groups under an opacity, a blue
    // box inside a non-isolated group drawn in Multiply, and tiling patterns turned and coloured.
    if (!missing.empty())
        GTEST_SKIP() << "tools missing: " << missing;
    struct Case {
        std::string name, content, resources;
        std::vector<std::string> objects;
    };
    std::string blendContent = "0.9 0.5 0.1 rg 0 0 300 300 re f 0.1 0.3 0.9 rg 0 150 300 150 re f\n";
    std::string blendResources = "/ExtGState <<";
    const char *modes[] = {"Normal",     "Multiply",   "Screen",    "Overlay",   "Darken",     "Lighten",
                           "ColorDodge", "ColorBurn",  "HardLight", "SoftLight", "Difference", "Exclusion",
                           "Hue",        "Saturation", "Color",     "Luminosity"};
    for (int i = 0; i < 16; ++i) {
        blendResources += std::string(" /B") + std::to_string(i) + " << /BM /" + modes[i] + " >>";
        blendContent += "q /B" + std::to_string(i) + " gs 0.2 0.8 0.4 rg " + std::to_string(10 + (i % 4) * 72) + " " +
                        std::to_string(10 + (i / 4) * 72) + " 60 60 re f Q\n";
    }
    blendResources += " >>";
    const std::string gradient = "<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 300 0] /Function << "
                                 "/FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >> >>";
    const Case cases[] = {
        {"blend-modes", blendContent, blendResources, {}},
        {"soft-mask-luminosity",
         "0 0 1 rg 20 20 260 100 re f q /M gs 1 0 0 rg 20 150 260 120 re f "
         "BT /F 60 Tf 30 40 Td 0 g (Hidden) Tj ET Q",
         "/Font << /F 7 0 R >> /ExtGState << /M << /SMask << /S /Luminosity /G 5 0 R >> >> >>",
         {formXObject("/S sh",
                      "/Group << /S /Transparency /CS /DeviceGray >> /Resources << /Shading << /S 6 0 R >> >>"),
          gradient, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >>"}},
        {"soft-mask-alpha",
         "0.9 0.9 0.2 rg 0 0 300 300 re f /M gs 0 0 1 rg 20 20 260 260 re f",
         "/ExtGState << /M << /SMask << /S /Alpha /G 5 0 R >> >> >>",
         {formXObject("/A gs 0 g 50 50 200 200 re f",
                      "/Group << /S /Transparency >> /Resources << /ExtGState << /A << /ca 0.4 >> >> >>")}},
        {"group-opacity",
         "0.9 0.9 0.9 rg 0 0 300 300 re f /H gs /G Do",
         "/XObject << /G 5 0 R >> /ExtGState << /H << /ca 0.5 /CA 0.5 >> >>",
         {formXObject("0 0 1 rg 30 30 150 150 re f 1 0 0 rg 120 120 150 150 re f",
                      "/Group << /S /Transparency /I true >>")}},
        {"group-multiply",
         "1 1 0 rg 0 0 300 150 re f /G Do",
         "/XObject << /G 5 0 R >>",
         {formXObject("/M gs 0 0 1 rg 50 50 200 200 re f",
                      "/Group << /S /Transparency >> /Resources << /ExtGState << /M << /BM /Multiply >> >> >>")}},
        {"shading-function-based",
         "q 20 20 260 260 re W n /S sh Q",
         "/Shading << /S << /ShadingType 1 /ColorSpace /DeviceRGB /Domain [0 1 0 1] /Matrix [260 0 0 260 20 20] "
         "/Function 5 0 R >> >>",
         {stream("/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1]", "{ 2 copy mul 3 1 roll }")}},
        {"shading-radial-cone",
         "/S sh",
         "/Shading << /S << /ShadingType 3 /ColorSpace /DeviceRGB /Coords [100 100 20 200 180 60] /Extend [true true] "
         "/Function << /FunctionType 2 /Domain [0 1] /C0 [0.9 0.2 0.1] /C1 [0.1 0.3 0.9] /N 1.5 >> >> >>",
         {}},
        {"tiling-patterns",
         "/Pattern cs /P scn 10 10 280 130 re f /UP cs 0.8 0.1 0.1 /U scn 10 160 130 130 re f "
         "/Pattern CS /U2 SCN 12 w 170 170 m 280 280 l S",
         "/Pattern << /P 5 0 R /U 6 0 R /U2 7 0 R >> /ColorSpace << /UP [/Pattern /DeviceRGB] >>",
         // Cells of whole device pixels (36 points at 50 dpi) placed so that whole cells also meet
         // the top of the page: poppler's Splash blends partial pixels at cell edges and places
         // tiles from the top of the page, while Ghostscript, cairo and we start them at the
         // pattern space's origin. (The exact placement is checked pixel by pixel elsewhere.)
         {stream("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 36 36] /XStep 36 /YStep 36 "
                 "/Matrix [1 0 0 1 0 12] /Resources << >>",
                 "0 0.5 0 rg 0 0 18 18 re f 1 0.6 0 rg 18 18 18 18 re f"),
          stream("/PatternType 1 /PaintType 2 /TilingType 1 /BBox [0 0 36 36] /XStep 36 /YStep 36 "
                 "/Matrix [1 0 0 1 0 12] /Resources << >>",
                 "0 0 18 36 re f"),
          "<< /PatternType 2 /Shading " + gradient + " >>"}},
    };
    const testsupport::TempFolder &f = *folder;
    for (const Case &c : cases) {
        const std::string file = f.File(c.name + ".pdf");
        f.Write(c.name + ".pdf", handWritten(c.content, c.resources, c.objects));
        std::ifstream in(file, std::ios::binary);
        TPDFReader reader(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
        TPDFRenderer renderer;
        renderer.SetDocument(&reader);
        const QImage ours = renderer.RenderPage(0, kDpi, 2);
        const QImage reference = popplerPage(file, 1, kDpi, f.Path().string());
        ASSERT_FALSE(reference.isNull()) << c.name;
        const PageDifference d = comparePages(ours, reference);
        if (std::getenv("TW_KEEP_CORPUS")) {
            ours.save(QString::fromStdString(f.File(c.name + "_ours.png")));
            std::printf("%-22s mean %.2f far %.3f%%\n", c.name.c_str(), d.meanDifference, 100 * d.farShare);
        }
        EXPECT_EQ(renderer.Diagnostics(), std::vector<std::string>()) << c.name;
        EXPECT_TRUE(d.sizeMatches) << c.name;
        EXPECT_LE(d.meanDifference, 6.0) << c.name;
        EXPECT_LE(d.farShare, 0.03) << c.name;
    }
}

TEST_F(CorpusTest, CalibratedColoursRenderCloseToPoppler)
{
    // CalGray and CalRGB patches (gamma 1 and 2.2, D50 and D65 white points) as poppler draws them
    // with its colour management.
    if (!missing.empty())
        GTEST_SKIP() << "tools missing: " << missing;
    PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << /ColorSpace << "
                "/G1 [/CalGray << /WhitePoint [0.9642 1 0.8249] >>] "
                "/G2 [/CalGray << /WhitePoint [0.9642 1 0.8249] /Gamma 2.2 >>] "
                "/R1 [/CalRGB << /WhitePoint [0.9505 1 1.089] /Matrix [0.4124 0.2126 0.0193 0.3576 0.7152 0.1192 "
                "0.1805 0.0722 0.9505] >>] "
                "/R2 [/CalRGB << /WhitePoint [0.9642 1 0.8249] /Gamma [2.2 2.2 2.2] /Matrix [0.6097 0.3111 0.0195 "
                "0.2053 0.6257 0.0609 0.1492 0.0632 0.7446] >>] >> >> >>");
    std::string content;
    const char *patches[] = {"/G1 cs 0.5 sc",         "/G2 cs 0.5 sc",         "/G1 cs 0.1 sc",
                             "/R1 cs 0.5 0.5 0.5 sc", "/R1 cs 0.9 0.2 0.1 sc", "/R2 cs 0.2 0.6 0.9 sc",
                             "/R2 cs 0.8 0.8 0.1 sc", "/R2 cs 0.4 0.1 0.5 sc"};
    for (int i = 0; i < 8; ++i)
        content += std::string(patches[i]) + " " + std::to_string(10 + (i % 4) * 46) + " " +
                   std::to_string(30 + (i / 4) * 80) + " 40 70 re f\n";
    b.Object(4, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream");
    const testsupport::TempFolder &f = *folder;
    f.Write("calibrated.pdf", b.Finish());
    std::ifstream in(f.File("calibrated.pdf"), std::ios::binary);
    TPDFReader reader(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
    TPDFRenderer renderer;
    renderer.SetDocument(&reader);
    const PageDifference d = comparePages(renderer.RenderPage(0, kDpi, 2),
                                          popplerPage(f.File("calibrated.pdf"), 1, kDpi, f.Path().string()));
    EXPECT_TRUE(d.sizeMatches);
    EXPECT_LE(d.meanDifference, 6.0);
    EXPECT_LE(d.farShare, 0.03);
}

TEST_F(CorpusTest, NarrowFontDrawnByAWiderSubstituteRendersCloseToPoppler)
{
    // A TrueType font that is not embedded, with widths narrower than the installed face that
    // draws it: the glyphs sit at the document's widths and are condensed to fit them, so words
    // keep their spaces. Each "m" is 500 units wide and each space 250.
    if (!missing.empty())
        GTEST_SKIP() << "tools missing: " << missing;
    std::string widths;
    for (int c = 32; c <= 126; ++c)
        widths += c == ' ' ? "250 " : (c >= 'a' && c <= 'z') ? "500 " : "650 ";
    PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 150] /Contents 4 0 R "
                "/Resources << /Font << /F1 5 0 R >> >> >>");
    const std::string content = "BT /F1 24 Tf 20 100 Td (The quick brown fox jumps over the lazy dog) Tj "
                                "ET BT /F1 40 Tf 20 30 Td (mm mm mm mm) Tj ET";
    b.Object(4, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
    b.Object(5, "<< /Type /Font /Subtype /TrueType /BaseFont /Verdana /FirstChar 32 /LastChar 126 /Widths [" + widths +
                    "] /FontDescriptor 6 0 R >>");
    b.Object(6, "<< /Type /FontDescriptor /FontName /Verdana /Flags 32 /FontBBox [0 -200 1000 900] /ItalicAngle 0 "
                "/Ascent 900 /Descent -200 /CapHeight 700 /StemV 80 >>");
    const testsupport::TempFolder &f = *folder;
    f.Write("substitute.pdf", b.Finish());
    std::ifstream in(f.File("substitute.pdf"), std::ios::binary);
    TPDFReader reader(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
    TPDFRenderer renderer;
    renderer.SetDocument(&reader);
    const QImage ours = renderer.RenderPage(0, 72, 2);
    if (std::getenv("TW_KEEP_CORPUS"))
        ours.save(QString::fromStdString(f.File("substitute_ours.png")));
    const PageDifference d = comparePages(ours, popplerPage(f.File("substitute.pdf"), 1, 72, f.Path().string()));
    EXPECT_TRUE(d.sizeMatches);
    EXPECT_LE(d.meanDifference, 6.0);
    EXPECT_LE(d.farShare, 0.03);
    // The spaces of the second line (40 points from x = 20: "mm" is 40 points, a space 10) stay
    // clear of ink across the height of the glyphs.
    for (int word = 0; word < 3; ++word) {
        const int spaceStart = 20 + word * 50 + 40;
        for (int x = spaceStart + 2; x <= spaceStart + 8; ++x)
            for (int y = 150 - 30 - 25; y <= 150 - 30; ++y)
                ASSERT_GT(qGray(ours.pixel(x, y)), 200) << "ink in the space after word " << word + 1 << " at " << x;
    }
}

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
