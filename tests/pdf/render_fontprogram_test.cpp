// The glyph names of embedded Type 1 and CFF programs: the built-in encoding and the glyph numbers
// must agree with the numbering FreeType (through QRawFont) gives the same program. Checked on
// programs built here (with their widths telling the glyphs apart) and on the fonts Ghostscript
// embeds; damaged programs give empty names, never a crash (sanitizer build).
#include "pdf/render/FontProgramNames.h"
#include "pdf/render/PDFResources.h"

#include "../support/TempFolder.h"

#include <QGuiApplication>
#include <QRawFont>

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>

using pdfenc::FontProgramNames;

namespace {

// A width must fit the two-byte charstring number that charString writes. Because every width
// differs, an advance identifies its glyph.
struct Glyph {
    std::string name;
    int width; // 108..1131, told apart through the advance
};

// Type 1 encryption (eexec key 55665, charstring key 4330) with four leading zero bytes.
std::string encrypt(const std::string &plain, std::uint16_t r)
{
    std::string out;
    for (char ch : std::string(4, '\0') + plain) {
        const auto c = static_cast<unsigned char>(static_cast<unsigned char>(ch) ^ (r >> 8));
        out.push_back(static_cast<char>(c));
        r = static_cast<std::uint16_t>((c + r) * 52845u + 22719u);
    }
    return out;
}

// "0 width hsbw endchar": an empty glyph with its advance.
std::string charString(int width)
{
    // Byte 139 is the number 0. Widths go into the 247..250 two-byte form. For example, 300 gives
    // 300 - 108 = 192, so the bytes are 247 and 192, which decode as (247 - 247) * 256 + 192 + 108
    // = 300. The result is 5 plain bytes plus the four leading zeros, 9 bytes in all.
    std::string cs;
    cs.push_back(static_cast<char>(139)); // 0
    cs.push_back(static_cast<char>(247 + (width - 108) / 256));
    cs.push_back(static_cast<char>((width - 108) % 256));
    cs.push_back(13); // hsbw
    cs.push_back(14); // endchar
    return encrypt(cs, 4330);
}

// Binary writes the raw ciphertext. Hex writes two digits per byte with a newline after every 32
// bytes. Pfb wraps the binary form in segments.
enum class Eexec { Binary, Hex, Pfb };

// Builds a complete font: a clear header holding the caller's encoding text, the eexec-encrypted
// private part, then the zero trailer. CharStrings entries follow the order of glyphs, and that
// order is what the FreeType numbering checks rely on.
std::string type1Program(const std::vector<Glyph> &glyphs, const std::string &encoding, Eexec form)
{
    const std::string clear =
        "%!PS-AdobeFont-1.0: TallyTest 001.000\n11 dict begin\n"
        "/FontInfo 1 dict dup begin /FullName (Tally Test) readonly def end readonly def\n"
        "/FontName /TallyTest def\n/PaintType 0 def\n/FontType 1 def\n"
        "/FontMatrix [0.001 0 0 0.001 0 0] readonly def\n/FontBBox {0 0 1000 1000} readonly def\n" +
        encoding + "currentdict end\ncurrentfile eexec\n";
    // lenIV 4 matches the four leading bytes that encrypt adds. The CharStrings dict is sized to
    // glyphs.size().
    std::string priv = "dup /Private 8 dict dup begin\n/RD {string currentfile exch readstring pop} executeonly def\n"
                       "/ND {noaccess def} executeonly def\n/NP {noaccess put} executeonly def\n/lenIV 4 def\n"
                       "/password 5839 def\n/MinFeature {16 16} def\n/BlueValues [] def\n/Subrs 0 array\nND\n"
                       "2 index /CharStrings " +
                       std::to_string(glyphs.size()) + " dict dup begin\n";
    for (const Glyph &g : glyphs) {
        const std::string cs = charString(g.width);
        // RD is preceded by the byte count of the encrypted charstring, so the binary data can be
        // read without a terminator.
        priv += "/" + g.name + " " + std::to_string(cs.size()) + " RD " + cs + " ND\n";
    }
    priv += "end\nend\nreadonly put\nnoaccess put\ndup /FontName get exch definefont pop\nmark currentfile closefile\n";
    std::string cipher = encrypt(priv, 55665);
    if (form == Eexec::Hex) {
        std::string hex;
        static const char digits[] = "0123456789ABCDEF";
        for (std::size_t i = 0; i < cipher.size(); ++i) {
            hex.push_back(digits[static_cast<unsigned char>(cipher[i]) >> 4]);
            hex.push_back(digits[static_cast<unsigned char>(cipher[i]) & 15]);
            if (i % 32 == 31)
                hex.push_back('\n');
        }
        cipher = hex;
    }
    // Eight lines of 64 zeros (512 characters) come before cleartomark.
    std::string trailer;
    for (int i = 0; i < 8; ++i)
        trailer += std::string(64, '0') + "\n";
    trailer += "cleartomark\n";
    if (form != Eexec::Pfb)
        return clear + cipher + "\n" + trailer;
    // Each PFB segment is 0x80, a type (1 clear text, 2 binary), then a 4-byte little-endian
    // length. For example, 300 gives 0x2C 0x01 0 0. "\x80\x03" marks the end of the file.
    auto segment = [](int type, const std::string &data) {
        std::string s = {'\x80', static_cast<char>(type)};
        for (int i = 0; i < 4; ++i)
            s.push_back(static_cast<char>(data.size() >> (8 * i) & 0xff));
        return s + data;
    };
    return segment(1, clear) + segment(2, cipher) + segment(1, trailer) + "\x80\x03";
}

QRawFont rawFont(const std::string &program)
{
    QRawFont font;
    // At pixel size 1000 without hinting, a FontMatrix of 0.001 makes pixel advances equal
    // charstring widths: 300 * 0.001 * 1000 = 300. Hence the 0.5 tolerance later.
    font.loadFromData(QByteArray(program.data(), static_cast<qsizetype>(program.size())), 1000, QFont::PreferNoHinting);
    return font;
}

const std::string kStandard = "/Encoding StandardEncoding def\n";
// kOwn fills all 256 slots with .notdef and then puts fi at 12, bullet at 15 and A at 65.
const std::string kOwn = "/Encoding 256 array\n0 1 255 {1 index exch /.notdef put} for\n"
                         "dup 12 /fi put\ndup 15 /bullet put\ndup 65 /A put\nreadonly def\n";

struct Type1Case {
    const char *what;
    std::vector<Glyph> glyphs;
    std::string encoding;
    Eexec form;
};

const Type1Case kType1Cases[] = {
    {".notdef first, binary", {{".notdef", 250}, {"A", 300}, {"fi", 400}, {"bullet", 500}}, kOwn, Eexec::Binary},
    {".notdef first, hex", {{".notdef", 250}, {"A", 300}, {"fi", 400}, {"bullet", 500}}, kOwn, Eexec::Hex},
    {".notdef first, PFB segments", {{".notdef", 250}, {"A", 300}, {"fi", 400}, {"bullet", 500}}, kOwn, Eexec::Pfb},
    // FreeType swaps .notdef with the first glyph ...
    {".notdef third", {{"A", 300}, {"fi", 400}, {".notdef", 250}, {"bullet", 500}}, kOwn, Eexec::Binary},
    // ... and without one moves the first glyph to the end.
    {"no .notdef", {{"A", 300}, {"fi", 400}, {"bullet", 500}}, kStandard, Eexec::Binary},
};

} // namespace

TEST(FontProgramNames, Type1GlyphNumbersAgreeWithFreeType)
{
    for (const Type1Case &c : kType1Cases) {
        const std::string program = type1Program(c.glyphs, c.encoding, c.form);
        const QRawFont font = rawFont(program);
        ASSERT_TRUE(font.isValid()) << c.what;
        const FontProgramNames names = FontProgramNames::FromType1(program);
        // The only kStandard case is the one without .notdef, so its expected count is 3 + 1 = 4.
        EXPECT_EQ(names.GlyphCount(), c.glyphs.size() + (c.encoding == kStandard ? 1 : 0)) << c.what;
        for (const Glyph &g : c.glyphs) {
            if (g.name == ".notdef")
                continue;
            // Unknown names give 0, so any real glyph must be nonzero. The advance FreeType
            // reports for that index must equal the width it was built with, which proves the two
            // numberings agree.
            const unsigned glyph = names.Glyph(g.name);
            ASSERT_NE(glyph, 0u) << c.what << ": " << g.name;
            const QList<QPointF> advance = font.advancesForGlyphIndexes(QList<quint32>{glyph});
            ASSERT_EQ(advance.size(), 1);
            EXPECT_NEAR(advance.front().x(), g.width, 0.5) << c.what << ": " << g.name << " is glyph " << glyph;
        }
        EXPECT_EQ(names.Glyph("nosuchglyph"), 0u) << c.what;
        // The built-in encoding: the program's own array, or the standard encoding.
        EXPECT_TRUE(names.HasEncoding()) << c.what;
        const bool own = c.encoding == kOwn;
        // Codes 0256 and 0267 are octal, where the standard encoding has fi and bullet. Code 66
        // gives "B" in the standard case although no B glyph was built, so EncodedName reports the
        // encoding alone. Code 256 lies outside 0..255.
        EXPECT_EQ(names.EncodedName(12), own ? "fi" : "") << c.what;
        EXPECT_EQ(names.EncodedName(15), own ? "bullet" : "") << c.what;
        EXPECT_EQ(names.EncodedName(0256), own ? "" : "fi") << c.what;
        EXPECT_EQ(names.EncodedName(0267), own ? "" : "bullet") << c.what;
        EXPECT_EQ(names.EncodedName(65), "A") << c.what;
        EXPECT_EQ(names.EncodedName(66), own ? "" : "B") << c.what;
        EXPECT_EQ(names.EncodedName(256), "") << c.what;
    }
}

TEST(FontProgramNames, WithoutEncodingArrayHasNone)
{
    // With no encoding text, HasEncoding is false. A is glyph 1 because .notdef is built first.
    const std::string program = type1Program({{".notdef", 250}, {"A", 300}}, "", Eexec::Binary);
    const FontProgramNames names = FontProgramNames::FromType1(program);
    EXPECT_FALSE(names.HasEncoding());
    EXPECT_EQ(names.Glyph("A"), 1u);
}

namespace {

// The font programs Ghostscript embeds for a page of text with fi, fl and bullet: Type 1 at PDF 1.1,
// CFF at later levels; whole fonts (no subsets) so that every glyph is compared.
struct EmbeddedProgram {
    std::string what;
    std::string data;
    bool cff;
};

// Runs ps2pdf at two compatibility levels with subsetting off. It then collects the stream data
// under FontFile (Type 1) or FontFile3 (CFF) from every dictionary object. A missing tool or a
// failed conversion sets problem and returns nothing, so the test skips rather than fails.
std::vector<EmbeddedProgram> ghostscriptPrograms(std::string &problem)
{
    if (std::system("command -v ps2pdf >/dev/null 2>&1") != 0) {
        problem = "ps2pdf missing";
        return {};
    }
    testsupport::TempFolder folder("tw_fontprogram");
    // In the PostScript strings, octal escapes (doubled for C++) select codes 0256 and 0267, which
    // the test later checks as fi and bullet.
    folder.Write("text.ps", "%!PS\n/NimbusRoman-Regular findfont 20 scalefont setfont 72 700 moveto "
                            "(The \\256nal \\256gure \\267 of\\256ce \\267 \\257oor) show\n"
                            "/NimbusSans-Bold findfont 20 scalefont setfont 72 600 moveto (\\267 \\256ve) show\n"
                            "showpage\n");
    std::vector<EmbeddedProgram> programs;
    for (const std::string level : {"1.1", "1.4"}) {
        const std::string pdf = folder.File("text-" + level + ".pdf");
        if (std::system(("ps2pdf -dSubsetFonts=false -dCompatibilityLevel=" + level + " " + folder.File("text.ps") +
                         " " + pdf + " >/dev/null 2>&1")
                            .c_str()) != 0) {
            problem = "ps2pdf failed at level " + level;
            return {};
        }
        std::unique_ptr<TPDFReader> reader = TPDFReader::FromFile(pdf);
        for (int i = 0; i < reader->ObjectCount(); ++i) {
            int32_t number = 0, generation = 0;
            reader->ObjectNumber(i, number, generation);
            // Objects that are not dictionaries are skipped.
            auto *descriptor = dynamic_cast<TPDFDictionary *>(reader->Objects(number, generation));
            if (!descriptor)
                continue;
            for (const char *key : {"FontFile", "FontFile3"})
                if (auto *stream = reader->ResolveAs<TPDFDictionary>(descriptor->Find(key)))
                    programs.push_back({"level " + level + " object " + std::to_string(number),
                                        reader->StreamData(*stream), std::string(key) == "FontFile3"});
        }
    }
    return programs;
}

} // namespace

TEST(FontProgramNames, GhostscriptProgramsDrawTheGlyphsTheirNamesSay)
{
    std::string problem;
    const std::vector<EmbeddedProgram> programs = ghostscriptPrograms(problem);
    if (!problem.empty())
        GTEST_SKIP() << problem;
    // Two fonts at each of two levels gives four programs, and half of them must be CFF.
    ASSERT_EQ(programs.size(), 4u);
    int cff = 0;
    for (const EmbeddedProgram &p : programs) {
        cff += p.cff;
        const QRawFont font = rawFont(p.data);
        ASSERT_TRUE(font.isValid()) << p.what;
        const FontProgramNames names = p.cff ? FontProgramNames::FromCFF(p.data) : FontProgramNames::FromType1(p.data);
        EXPECT_GT(names.GlyphCount(), 200u) << p.what;
        EXPECT_EQ(names.EncodedName(0256), "fi") << p.what;
        EXPECT_EQ(names.EncodedName(0267), "bullet") << p.what;
        // Every glyph FreeType finds by Unicode has the outline and advance of the glyph of its name.
        int compared = 0;
        for (const char *name : {"A", "T", "a", "e", "f", "i", "fi", "fl", "bullet", "endash", "Aacute", "zcaron",
                                 "ydieresis", "space", "quotedblleft", "Euro"}) {
            // FreeType's glyph for the name's Unicode value is the reference. If it has none
            // (empty or index 0), the name lookup must also give 0. Otherwise both indexes must
            // give the same outline and advance.
            const char32_t unicode = PDFGlyphNameToUnicode(name);
            ASSERT_NE(unicode, 0u) << name;
            const QList<quint32> byUnicode = font.glyphIndexesForString(QString::fromUcs4(&unicode, 1));
            const unsigned byName = names.Glyph(name);
            if (byUnicode.isEmpty() || byUnicode.front() == 0) {
                EXPECT_EQ(byName, 0u) << p.what << ": " << name;
                continue;
            }
            ASSERT_NE(byName, 0u) << p.what << ": " << name;
            EXPECT_EQ(font.pathForGlyph(byName), font.pathForGlyph(byUnicode.front())) << p.what << ": " << name;
            EXPECT_EQ(font.advancesForGlyphIndexes(QList<quint32>{byName}),
                      font.advancesForGlyphIndexes(QList<quint32>{byUnicode.front()}))
                << p.what << ": " << name;
            ++compared;
        }
        // At least 14 of the 16 names must actually be compared, so a font that maps few
        // characters cannot pass.
        EXPECT_GE(compared, 14) << p.what;
    }
    EXPECT_EQ(cff, 2);
}

TEST(FontProgramNames, DamagedProgramsGiveNamesOrNothing)
{
    // Cut and flipped copies of a built program and of a CFF header: read or refused, never a crash.
    const std::string type1 =
        type1Program({{".notdef", 250}, {"A", 300}, {"fi", 400}, {"bullet", 500}}, kOwn, Eexec::Binary);
    const std::string pfb = type1Program({{".notdef", 250}, {"A", 300}}, kOwn, Eexec::Pfb);
    const std::string cffHeader = std::string("\x01\x00\x04\x01\x00\x01\x01\x01\x41\x00\x01\x01\x01\x06", 14);
    // Each bad input fed to either parser must give no glyphs, and code 300 must stay unnamed.
    for (const std::string &bad : {std::string(), std::string("garbage"), std::string("\x80\x01\xff\xff\xff\x7f", 6),
                                   std::string("/Encoding 256 array dup 300 /A put dup 12 /B put def"),
                                   std::string("eexec"), std::string("/CharStrings 5 dict begin /A 99999 RD x"),
                                   cffHeader, std::string("\x01\x00\x04\x04\xff\xff\x04", 7)}) {
        const FontProgramNames a = FontProgramNames::FromType1(bad);
        const FontProgramNames b = FontProgramNames::FromCFF(bad);
        EXPECT_EQ(a.GlyphCount() + b.GlyphCount(), 0u);
        EXPECT_EQ(a.EncodedName(300), "");
    }
    // The out-of-range put at 300 is dropped while the valid put at 12 still names B.
    EXPECT_EQ(FontProgramNames::FromType1("/Encoding 256 array dup 300 /A put dup 12 /B put def").EncodedName(12), "B");
    std::size_t read = 0;
    for (const std::string &program : {type1, pfb}) {
        // The copies are cut every 7 bytes, and single bytes are flipped by XOR 0x5a every 5
        // bytes. Only crashes fail here; read just sums the glyph counts.
        for (std::size_t cut = 0; cut < program.size(); cut += 7)
            read += FontProgramNames::FromType1(program.substr(0, cut)).GlyphCount();
        for (std::size_t at = 0; at < program.size(); at += 5) {
            std::string flipped = program;
            flipped[at] = static_cast<char>(flipped[at] ^ 0x5a);
            read += FontProgramNames::FromType1(flipped).GlyphCount() + FontProgramNames::FromCFF(flipped).GlyphCount();
        }
    }
    EXPECT_GT(read, 0u); // most flips leave the glyph order readable
}

int main(int argc, char **argv)
{
    // QRawFont needs the GUI application, and the offscreen platform must be chosen before that
    // application is constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
