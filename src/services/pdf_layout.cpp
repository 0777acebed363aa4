#include "services/pdf_layout.h"

#include <fribidi.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <hpdf.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QList>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>

namespace tankora::pdf {

PdfError::PdfError(unsigned long code, unsigned long detail)
    : std::runtime_error("PDF writer error 0x" +
                         QByteArray::number(qulonglong(code), 16).toUpper().toStdString() + " (" +
                         std::to_string(detail) + ")"),
      code_(code),
      detail_(detail) {}

// ---- Text encoding ----------------------------------------------------------

namespace {

// Windows-1252 bytes 0x80..0x9F and the characters they stand for; 0 where unused.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

char winAnsiByte(char32_t c) {
    if (c == U'\n') return '\n';
    if (c < 0x20 || c == 0x7F) return ' ';
    if (c < 0x7F) return char(c);
    if (c >= 0xA0 && c <= 0xFF) return char(c);
    for (int i = 0; i < int(kCp1252High.size()); ++i) {
        if (kCp1252High[i] != 0 && kCp1252High[i] == c) return char(0x80 + i);
    }
    return '?';
}

// Whether Helvetica, in Windows-1252, has `c` (after the blanks a control becomes).
bool winAnsiHas(char32_t c) {
    return c == U'?' || winAnsiByte(c) != '?';
}

// ---- The outline faces: Arabic script, then signs Helvetica lacks ------------------
//
// Helvetica shows Windows-1252 only. Urdu names are set in the Noto Naskh Arabic face,
// already joined (Arabic presentation forms, by FriBidi) and in visual order, because
// libharu places characters one after the other by their codes and shapes nothing.
// What neither has (the rupee sign U+20A8, a Turkish "ş", an arrow) is taken from the
// next face in line that has it: Noto Sans, then DejaVu Sans.

constexpr char32_t kReplacement = 0xFFFD;

// A family's files for the four faces (regular, bold, oblique, bold oblique) and the
// folder Debian puts them in. An oblique the family lacks is its upright of that weight.
struct Family {
    std::array<const char*, 4> files;
    const char* debianDir;
};
constexpr std::array<Family, 3> kFamilies = {{
    {{"NotoNaskhArabic-Regular.ttf", "NotoNaskhArabic-Bold.ttf", nullptr, nullptr}, "noto"},
    {{"NotoSans-Regular.ttf", "NotoSans-Bold.ttf", "NotoSans-Italic.ttf", "NotoSans-BoldItalic.ttf"}, "noto"},
    {{"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSans-Oblique.ttf", "DejaVuSans-BoldOblique.ttf"},
     "dejavu"},
}};

// The file of one face: beside the program first (a bundled copy), else where Debian
// puts it. Empty when there is none: the next family is asked instead.
QString faceFile(const Family& fam, int face) {
    QStringList dirs;
    if (QCoreApplication::instance()) dirs << QCoreApplication::applicationDirPath() + QStringLiteral("/fonts");
    const QString debian = QString::fromLatin1(fam.debianDir);
    dirs << QStringLiteral("/usr/share/fonts/truetype/") + debian
         << QStringLiteral("/usr/local/share/fonts/truetype/") + debian;
    for (const char* name : {fam.files[face], fam.files[face & 1]}) {
        if (!name) continue;
        for (const QString& d : dirs) {
            const QString path = d + u'/' + QString::fromLatin1(name);
            if (QFile::exists(path)) return path;
        }
    }
    return {};
}

// A face's file and the characters of the Basic Multilingual Plane its cmap maps to a
// glyph (libharu's UTF-8 encoder reaches no further).
struct FaceFile {
    QString path;
    std::vector<bool> has = std::vector<bool>(0x10000, false);
    bool covers(char32_t c) const { return !path.isEmpty() && c < 0x10000 && has[c]; }
};

FaceFile readFace(const QString& path) {
    FaceFile f;
    if (path.isEmpty()) return f;
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib) != 0) return f;
    FT_Face face = nullptr;
    if (FT_New_Face(lib, QFile::encodeName(path).constData(), 0, &face) == 0) {
        FT_UInt glyph = 0;
        for (FT_ULong c = FT_Get_First_Char(face, &glyph); glyph != 0; c = FT_Get_Next_Char(face, c, &glyph))
            if (c < 0x10000) f.has[c] = true;
        FT_Done_Face(face);
        f.path = path;
    }
    FT_Done_FreeType(lib);
    return f;
}

// Every family's four faces, read once and shared by all threads; a file two faces
// share is read once.
const FaceFile& outlineFace(int family, int face) {
    static const auto all = [] {
        std::vector<std::array<std::shared_ptr<const FaceFile>, 4>> out(kFamilies.size());
        std::vector<std::shared_ptr<const FaceFile>> read;
        for (size_t fam = 0; fam < kFamilies.size(); ++fam)
            for (int f = 0; f < 4; ++f) {
                const QString path = faceFile(kFamilies[fam], f);
                auto same =
                    std::find_if(read.begin(), read.end(), [&](const auto& r) { return r->path == path; });
                if (path.isEmpty() || same == read.end()) {
                    read.push_back(std::make_shared<const FaceFile>(readFace(path)));
                    same = read.end() - 1;
                }
                out[fam][f] = *same;
            }
        return out;
    }();
    return *all[size_t(family)][face];
}

// Invisible characters that only steer joining or direction: they take no room.
bool invisible(char32_t c) {
    return c == 0x200B || c == 0x200C || c == 0x200D || c == 0x200E || c == 0x200F || c == 0xFEFF ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || (c >= 0xFE00 && c <= 0xFE0F);
}

// Where a character is drawn from: Helvetica, one of the outline faces (`family` in
// kFamilies), or the drawn mark of a character no font here has.
struct Source {
    enum Kind { base, outline, mark } kind = base;
    int family = 0;
    bool operator==(const Source&) const = default;
};

constexpr std::array<Face, 4> kFaces = {Face::regular, Face::bold, Face::oblique, Face::boldOblique};

Source sourceOf(char32_t c, Face face) {
    if (winAnsiHas(c)) return {Source::base};
    if (c != kReplacement)
        for (int fam = 0; fam < int(kFamilies.size()); ++fam)
            if (outlineFace(fam, int(face)).covers(c)) return {Source::outline, fam};
    return {Source::mark};
}

// `text` ready to be set: NFC (a letter with a separate accent finds its glyph), a line
// feed kept, other control characters as blanks, and every character cluster that holds
// something no font here has (an emoji with its joiners and modifiers) as one U+FFFD.
QString cleanText(const QString& text) {
    QString nfc = text.normalized(QString::NormalizationForm_C);
    bool plain = true;
    for (QChar& ch : nfc) {
        const char16_t u = ch.unicode();
        if (u == u'\n') continue;
        if (u < 0x20 || u == 0x7F) ch = u' ';
        else if (u >= 0x80) plain = false;
    }
    if (plain) return nfc;
    QString out;
    out.reserve(nfc.size());
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, nfc);
    qsizetype from = 0;
    for (qsizetype to = graphemes.toNextBoundary(); to != -1; to = graphemes.toNextBoundary()) {
        const QStringView cluster = QStringView(nfc).mid(from, to - from);
        bool shown = true;
        for (char32_t c : cluster.toUcs4())
            if (!invisible(c) && std::all_of(kFaces.begin(), kFaces.end(),
                                             [c](Face f) { return sourceOf(c, f).kind == Source::mark; }))
                shown = false;
        if (shown) out += cluster;
        else out += QChar(char16_t(kReplacement));
        from = to;
    }
    return out;
}

// Whether the text holds a character outside Helvetica's code page, so it needs the
// bidirectional and joining pass.
bool needsUnicodePass(QStringView text) {
    for (QChar ch : text)
        if (ch.unicode() >= 0x80 && !winAnsiHas(ch.unicode())) return true;
    return false;
}

}  // namespace

// ---- The surface: one libharu document, its fonts and its current page ---------

class Surface {
  public:
    Surface() {
        doc_ = HPDF_New(&Surface::onError, this);
        if (!doc_) throw PdfError(HPDF_FAILD_TO_ALLOC_MEM, 0);
        // Pages made from here on get compressed content streams.
        HPDF_SetCompressionMode(doc_, HPDF_COMP_ALL);
        static constexpr std::array<const char*, 4> names = {"Helvetica", "Helvetica-Bold",
                                                             "Helvetica-Oblique", "Helvetica-BoldOblique"};
        for (int i = 0; i < 4; ++i) fonts_[i] = HPDF_GetFont(doc_, names[i], "WinAnsiEncoding");
        // The Naskh face and the document information take their text as UTF-8.
        HPDF_UseUTFEncodings(doc_);
        check();
    }
    ~Surface() {
        HPDF_Free(doc_);
        for (auto& [path, o] : outlines_) {
            if (o.face) FT_Done_Face(o.face);
            if (o.lib) FT_Done_FreeType(o.lib);
        }
    }
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    // libharu reports through the handler and then returns; we throw here, outside its
    // C frames, so no exception ever unwinds through the library.
    void check() const {
        if (error_ != HPDF_OK) throw PdfError(error_, detail_);
    }

    // One piece of a line in visual order, in one style from one source: Windows-1252
    // bytes for Helvetica, UTF-8 for an outline face, or as many bytes as marks.
    struct Run {
        Source source{};
        Style style;
        QByteArray bytes;
        double width = 0;
    };

    // The runs of `parts` (texts cleaned by cleanText, in logical order, each in its
    // style) as they stand on one line, left to right.
    std::vector<Run> runs(const std::vector<std::pair<QStringView, Style>>& parts) const;

    // The width of a cleaned text on its own.
    double width(QStringView text, const Style& st) const {
        if (text.isEmpty()) return 0;
        double w = 0;
        for (const Run& r : runs({{text, st}})) w += r.width;
        return w;
    }

    void setInfo(const QString& title, const QString& author) {
        // Document information goes out as Unicode, so a name the page shows with a
        // mark still reads right in the viewer's title bar.
        HPDF_SetCurrentEncoder(doc_, "UTF-8");
        auto clean = [](const QString& s) {
            QString c = s;
            for (QChar& ch : c)
                if (ch.unicode() < 0x20) ch = u' ';
            return c.toUtf8();
        };
        if (!title.isEmpty()) HPDF_SetInfoAttr(doc_, HPDF_INFO_TITLE, clean(title).constData());
        if (!author.isEmpty()) HPDF_SetInfoAttr(doc_, HPDF_INFO_AUTHOR, clean(author).constData());
        check();
    }

    void newPage(double w, double h) {
        page_ = HPDF_AddPage(doc_);
        check();
        HPDF_Page_SetWidth(page_, HPDF_REAL(w));
        HPDF_Page_SetHeight(page_, HPDF_REAL(h));
        pageHeight_ = h;
        check();
    }

    // `baseline` measured down from the page's top edge.
    void runAt(double x, double baseline, const Run& r) {
        if (r.bytes.isEmpty()) return;
        const Style& st = r.style;
        if (r.source.kind == Source::mark) {
            // A box where a glyph would stand, as a screen shows a character its fonts lack.
            const double w = st.size * kMarkWidth;
            for (qsizetype i = 0; i < r.bytes.size(); ++i)
                strokeRect(x + i * w + st.size * 0.08, baseline - st.size * 0.7, w - st.size * 0.16,
                           st.size * 0.7, st.size * 0.06, st.color);
            return;
        }
        HPDF_Page_SetRGBFill(page_, HPDF_REAL(st.color.r), HPDF_REAL(st.color.g), HPDF_REAL(st.color.b));
        const bool outline = r.source.kind == Source::outline;
        if (outline) drawOutlines(x, baseline, r);
        HPDF_Page_BeginText(page_);
        HPDF_Page_SetFontAndSize(page_, font(r.source, st.face), HPDF_REAL(st.size));
        // The outline faces' glyphs are drawn as paths above; their text lies under them
        // unseen, in the same places, so the page can still be searched and copied.
        if (outline) HPDF_Page_SetTextRenderingMode(page_, HPDF_INVISIBLE);
        HPDF_Page_TextOut(page_, HPDF_REAL(x), HPDF_REAL(pageHeight_ - baseline), r.bytes.constData());
        if (outline) HPDF_Page_SetTextRenderingMode(page_, HPDF_FILL);
        HPDF_Page_EndText(page_);
        check();
    }

    void fillRect(double x, double top, double w, double h, Rgb c) {
        HPDF_Page_SetRGBFill(page_, HPDF_REAL(c.r), HPDF_REAL(c.g), HPDF_REAL(c.b));
        HPDF_Page_Rectangle(page_, HPDF_REAL(x), HPDF_REAL(pageHeight_ - top - h), HPDF_REAL(w),
                            HPDF_REAL(h));
        HPDF_Page_Fill(page_);
        check();
    }

    void strokeRect(double x, double top, double w, double h, double lineWidth, Rgb c) {
        HPDF_Page_SetLineWidth(page_, HPDF_REAL(lineWidth));
        HPDF_Page_SetRGBStroke(page_, HPDF_REAL(c.r), HPDF_REAL(c.g), HPDF_REAL(c.b));
        HPDF_Page_Rectangle(page_, HPDF_REAL(x), HPDF_REAL(pageHeight_ - top - h), HPDF_REAL(w),
                            HPDF_REAL(h));
        HPDF_Page_Stroke(page_);
        check();
    }

    void dashedLine(double x1, double x2, double y, double thickness, double dash, double dashGap) {
        const HPDF_UINT16 pattern[2] = {HPDF_UINT16(std::lround(dash)), HPDF_UINT16(std::lround(dashGap))};
        HPDF_Page_SetLineWidth(page_, HPDF_REAL(thickness));
        HPDF_Page_SetRGBStroke(page_, 0, 0, 0);
        HPDF_Page_SetDash(page_, pattern, 2, 0);
        HPDF_Page_MoveTo(page_, HPDF_REAL(x1), HPDF_REAL(pageHeight_ - y));
        HPDF_Page_LineTo(page_, HPDF_REAL(x2), HPDF_REAL(pageHeight_ - y));
        HPDF_Page_Stroke(page_);
        HPDF_Page_SetDash(page_, nullptr, 0, 0);
        check();
    }

    QByteArray save() {
        HPDF_SaveToStream(doc_);
        check();
        QByteArray out;
        out.resize(qsizetype(HPDF_GetStreamSize(doc_)));
        HPDF_ResetStream(doc_);
        qsizetype done = 0;
        while (done < out.size()) {
            HPDF_UINT32 len = HPDF_UINT32(out.size() - done);
            const HPDF_STATUS st =
                HPDF_ReadFromStream(doc_, reinterpret_cast<HPDF_BYTE*>(out.data() + done), &len);
            done += len;
            if (st == HPDF_STREAM_EOF || len == 0) break;
            check();
        }
        out.resize(done);
        return out;
    }

  private:
    static void onError(HPDF_STATUS error, HPDF_STATUS detail, void* user) {
        auto* self = static_cast<Surface*>(user);
        // Keep the first failure: later ones are usually its consequences.
        if (self->error_ == HPDF_OK) {
            self->error_ = error;
            self->detail_ = detail;
        }
    }
    // The advance of the drawn mark, in units of the text size.
    static constexpr double kMarkWidth = 0.6;

    // An outline face as FreeType reads it, for this document alone: its glyphs are
    // drawn as paths, because libharu's embedded copy of a TrueType face loses the
    // parts of composite glyphs (the dots of most Arabic letters).
    struct Outlines {
        FT_Library lib = nullptr;
        FT_Face face = nullptr;
    };
    FT_Face ftFace(Source src, Face f) const {
        const QString& path = outlineFace(src.family, int(f)).path;
        auto it = outlines_.find(path);
        if (it == outlines_.end()) {
            Outlines& o = outlines_[path];
            if (FT_Init_FreeType(&o.lib) == 0 &&
                FT_New_Face(o.lib, QFile::encodeName(path).constData(), 0, &o.face) != 0)
                o.face = nullptr;
            return o.face;
        }
        return it->second.face;
    }
    // Loads the glyph of `c` in font units; false when there is none.
    static bool loadGlyph(FT_Face f, char32_t c) {
        const FT_UInt gid = FT_Get_Char_Index(f, c);
        return gid != 0 && FT_Load_Glyph(f, gid, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0;
    }

    struct PathPen {
        HPDF_Page page;
        double x0, y0, k;  // the glyph's origin in page space, points per font unit
        double cx = 0, cy = 0;
        double px(const FT_Vector* v) const { return x0 + double(v->x) * k; }
        double py(const FT_Vector* v) const { return y0 + double(v->y) * k; }
    };
    static int moveTo(const FT_Vector* to, void* user) {
        auto* p = static_cast<PathPen*>(user);
        p->cx = p->px(to);
        p->cy = p->py(to);
        HPDF_Page_MoveTo(p->page, HPDF_REAL(p->cx), HPDF_REAL(p->cy));
        return 0;
    }
    static int lineTo(const FT_Vector* to, void* user) {
        auto* p = static_cast<PathPen*>(user);
        p->cx = p->px(to);
        p->cy = p->py(to);
        HPDF_Page_LineTo(p->page, HPDF_REAL(p->cx), HPDF_REAL(p->cy));
        return 0;
    }
    static int cubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
        auto* p = static_cast<PathPen*>(user);
        HPDF_Page_CurveTo(p->page, HPDF_REAL(p->px(c1)), HPDF_REAL(p->py(c1)), HPDF_REAL(p->px(c2)),
                          HPDF_REAL(p->py(c2)), HPDF_REAL(p->px(to)), HPDF_REAL(p->py(to)));
        p->cx = p->px(to);
        p->cy = p->py(to);
        return 0;
    }
    // A TrueType quadratic segment as the cubic that draws the same curve.
    static int conicTo(const FT_Vector* c, const FT_Vector* to, void* user) {
        auto* p = static_cast<PathPen*>(user);
        const double qx = p->px(c), qy = p->py(c), ex = p->px(to), ey = p->py(to);
        HPDF_Page_CurveTo(p->page, HPDF_REAL(p->cx + 2.0 / 3 * (qx - p->cx)), HPDF_REAL(p->cy + 2.0 / 3 * (qy - p->cy)),
                          HPDF_REAL(ex + 2.0 / 3 * (qx - ex)), HPDF_REAL(ey + 2.0 / 3 * (qy - ey)), HPDF_REAL(ex),
                          HPDF_REAL(ey));
        p->cx = ex;
        p->cy = ey;
        return 0;
    }

    void drawOutlines(double x, double baseline, const Run& r) {
        FT_Face f = ftFace(r.source, r.style.face);
        if (!f) return;
        static const FT_Outline_Funcs funcs = {&Surface::moveTo, &Surface::lineTo, &Surface::conicTo,
                                               &Surface::cubicTo, 0, 0};
        const double k = r.style.size / f->units_per_EM;
        double pen = x;
        bool any = false;
        for (char32_t c : QString::fromUtf8(r.bytes).toUcs4()) {
            if (!loadGlyph(f, c)) continue;
            if (f->glyph->outline.n_contours > 0) {
                PathPen p{page_, pen, pageHeight_ - baseline, k};
                FT_Outline_Decompose(&f->glyph->outline, &funcs, &p);
                any = true;
            }
            pen += double(f->glyph->metrics.horiAdvance) * k;
        }
        if (any) HPDF_Page_Fill(page_);
        check();
    }

    double runWidth(Source src, const QByteArray& bytes, const Style& st) const {
        if (bytes.isEmpty()) return 0;
        if (src.kind == Source::mark) return bytes.size() * kMarkWidth * st.size;
        if (src.kind == Source::outline) {
            FT_Face f = ftFace(src, st.face);
            if (!f) return 0;
            double units = 0;
            for (char32_t c : QString::fromUtf8(bytes).toUcs4())
                if (loadGlyph(f, c)) units += double(f->glyph->metrics.horiAdvance);
            return units * st.size / f->units_per_EM;
        }
        const HPDF_TextWidth tw = HPDF_Font_TextWidth(
            font(src, st.face), reinterpret_cast<const HPDF_BYTE*>(bytes.constData()), HPDF_UINT(bytes.size()));
        check();
        return tw.width * st.size / 1000.0;
    }

    // Helvetica in the face asked for; an outline face's file, loaded on first use (a
    // family without an oblique gives its upright).
    HPDF_Font font(Source src, Face f) const {
        if (src.kind != Source::outline) return fonts_[int(f)];
        const QString& file = outlineFace(src.family, int(f)).path;
        HPDF_Font& slot = ttFonts_[file];
        if (!slot) {
            const QByteArray path = QFile::encodeName(file);
            // Only the unseen text layer uses it: it need not travel with the file.
            const char* name = HPDF_LoadTTFontFromFile(doc_, path.constData(), HPDF_FALSE);
            check();
            slot = HPDF_GetFont(doc_, name, "UTF-8");
            check();
        }
        return slot;
    }

    HPDF_Doc doc_ = nullptr;
    std::array<HPDF_Font, 4> fonts_{};
    mutable std::map<QString, HPDF_Font> ttFonts_;
    mutable std::map<QString, Outlines> outlines_;
    HPDF_Page page_ = nullptr;
    double pageHeight_ = 0;
    HPDF_STATUS error_ = HPDF_OK;
    HPDF_STATUS detail_ = 0;
};

std::vector<Surface::Run> Surface::runs(const std::vector<std::pair<QStringView, Style>>& parts) const {
    std::vector<Run> out;
    auto push = [&](Source src, const Style& st, char32_t c) {
        if (out.empty() || !(out.back().source == src) || !(out.back().style.size == st.size) ||
            out.back().style.face != st.face || !(out.back().style.color == st.color))
            out.push_back({src, st, {}, 0});
        QByteArray& b = out.back().bytes;
        if (src.kind == Source::base)
            b.append(winAnsiByte(c));
        else if (src.kind == Source::outline)
            b.append(QString::fromUcs4(&c, 1).toUtf8());
        else
            b.append('x');
    };
    bool unicode = false;
    for (const auto& [text, st] : parts) unicode = unicode || needsUnicodePass(text);
    if (!unicode) {
        // Helvetica alone, left to right: no bidirectional pass needed.
        for (const auto& [text, st] : parts)
            for (char32_t c : text.toUcs4()) push({Source::base}, st, c);
    } else {
        std::vector<FriBidiChar> logical;
        std::vector<size_t> partOf;
        for (size_t p = 0; p < parts.size(); ++p)
            for (char32_t c : parts[p].first.toUcs4()) {
                logical.push_back(c);
                partOf.push_back(p);
            }
        const auto n = FriBidiStrIndex(logical.size());
        std::vector<FriBidiCharType> types(logical.size());
        std::vector<FriBidiBracketType> brackets(logical.size());
        std::vector<FriBidiLevel> levels(logical.size(), 0);
        std::vector<FriBidiArabicProp> joining(logical.size());
        fribidi_get_bidi_types(logical.data(), n, types.data());
        fribidi_get_bracket_types(logical.data(), n, types.data(), brackets.data());
        // The page reads left to right; an Urdu name in it reads right to left.
        FriBidiParType dir = FRIBIDI_PAR_LTR;
        if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), n, &dir, levels.data()) == 0)
            std::fill(levels.begin(), levels.end(), FriBidiLevel(0));
        fribidi_get_joining_types(logical.data(), n, joining.data());
        fribidi_join_arabic(types.data(), n, levels.data(), joining.data());
        std::vector<FriBidiChar> shaped = logical;
        fribidi_shape(FRIBIDI_FLAGS_DEFAULT | FRIBIDI_FLAGS_ARABIC, levels.data(), n, joining.data(),
                      shaped.data());
        // A joined form or ligature the face of the plain letter lacks: the plain letters,
        // so that a word is never pieced together from two faces.
        for (size_t i = 0; i < shaped.size(); ++i) {
            if (shaped[i] == logical[i] || shaped[i] == FRIBIDI_CHAR_FILL) continue;
            const Face face = parts[partOf[i]].second.face;
            const Source plain = sourceOf(logical[i], face);
            if (plain.kind == Source::outline && outlineFace(plain.family, int(face)).covers(shaped[i]))
                continue;
            shaped[i] = logical[i];
            if (i + 1 < shaped.size() && shaped[i + 1] == FRIBIDI_CHAR_FILL) shaped[i + 1] = logical[i + 1];
        }
        std::vector<FriBidiStrIndex> map(logical.size());
        for (size_t i = 0; i < map.size(); ++i) map[i] = FriBidiStrIndex(i);
        if (fribidi_reorder_line(FRIBIDI_FLAGS_DEFAULT, types.data(), n, 0, dir, levels.data(), shaped.data(),
                                 map.data()) == 0) {
            shaped = logical;
            for (size_t i = 0; i < map.size(); ++i) map[i] = FriBidiStrIndex(i);
        }
        for (size_t v = 0; v < shaped.size(); ++v) {
            const char32_t c = shaped[v];
            if (c == FRIBIDI_CHAR_FILL || invisible(c)) continue;
            const Style& st = parts[partOf[size_t(map[v])]].second;
            push(sourceOf(c, st.face), st, c);
        }
    }
    for (Run& r : out) r.width = runWidth(r.source, r.bytes, r.style);
    return out;
}

// ---- Lines of text ---------------------------------------------------------------

namespace {

// Line box of a text size: a little leading around Helvetica's ascent (718) and
// descent (207), with the baseline placed so the glyphs sit centred in the box.
double lineHeight(double size) {
    return size * 1.2;
}
double baselineOffset(double size) {
    return (lineHeight(size) - 0.925 * size) / 2 + 0.718 * size;
}

struct Piece {
    QString text;
    Style style;
    double width = 0;
    bool space = false;
};

struct Line {
    std::vector<Piece> pieces;
    double width = 0;   // without trailing blanks
    double height = 0;  // the tallest piece's line box
    double ascent = 0;  // baseline below the line's top
};

struct Token {
    QString text;
    Style style;
    enum Kind { word, space, newline } kind;
};

std::vector<Token> tokenize(const std::vector<Span>& spans) {
    std::vector<Token> out;
    for (const Span& sp : spans) {
        const QString b = cleanText(sp.text);
        qsizetype i = 0;
        while (i < b.size()) {
            if (b[i] == u'\n') {
                out.push_back({QStringLiteral("\n"), sp.style, Token::newline});
                ++i;
                continue;
            }
            const bool sp0 = b[i] == u' ';
            qsizetype j = i;
            while (j < b.size() && b[j] != u'\n' && (b[j] == u' ') == sp0) ++j;
            out.push_back({b.mid(i, j - i), sp.style, sp0 ? Token::space : Token::word});
            i = j;
        }
    }
    return out;
}

class LineBuilder {
  public:
    // `cut`: a word wider than the whole line is cut to fit; otherwise it stands whole
    // on a line of its own, wider than the width.
    LineBuilder(const Surface& s, double width, bool cut) : s_(s), width_(std::max(width, 1.0)), cut_(cut) {}

    void add(const Token& t) {
        switch (t.kind) {
            case Token::newline:
                touch(t.style);
                finish();
                break;
            case Token::space:
                if (!cur_.pieces.empty()) push({t.text, t.style, s_.width(t.text, t.style), true});
                break;
            case Token::word:
                addWord(t.text, t.style);
                break;
        }
    }

    std::vector<Line> done() {
        if (!cur_.pieces.empty() || lines_.empty()) finish();
        // A paragraph with no text at all takes no room.
        if (lines_.size() == 1 && lines_[0].pieces.empty() && lines_[0].height == 0) lines_.clear();
        return std::move(lines_);
    }

  private:
    void addWord(QString word, const Style& st) {
        double w = s_.width(word, st);
        if (cur_.pieces.empty() ? w <= width_ + 1e-6 : used_ + w <= width_ + 1e-6) {
            push({word, st, w, false});
            return;
        }
        if (!cur_.pieces.empty()) finish();
        // A word wider than the whole line is cut where it fills the line.
        while (cut_ && w > width_ + 1e-6 && word.size() > 1) {
            // Cut between characters, never inside a surrogate pair.
            auto next = [&](qsizetype k) { return k + (word[k].isHighSurrogate() && k + 1 < word.size() ? 2 : 1); };
            qsizetype n = next(0);
            while (n < word.size() && s_.width(QStringView(word).left(next(n)), st) <= width_ + 1e-6) n = next(n);
            const QString head = word.left(n);
            push({head, st, s_.width(head, st), false});
            finish();
            word = word.mid(n);
            w = s_.width(word, st);
        }
        push({word, st, w, false});
    }

    void push(Piece p) {
        touch(p.style);
        used_ += p.width;
        if (!p.space) cur_.width = used_;
        cur_.pieces.push_back(std::move(p));
    }

    void touch(const Style& st) {
        cur_.height = std::max(cur_.height, lineHeight(st.size));
        cur_.ascent = std::max(cur_.ascent, baselineOffset(st.size));
    }

    void finish() {
        while (!cur_.pieces.empty() && cur_.pieces.back().space) cur_.pieces.pop_back();
        lines_.push_back(std::move(cur_));
        cur_ = Line{};
        used_ = 0;
    }

    const Surface& s_;
    double width_;
    bool cut_;
    std::vector<Line> lines_;
    Line cur_;
    double used_ = 0;
};

std::vector<Line> layoutLines(const Surface& s, const std::vector<Span>& spans, double width,
                              bool cut = true) {
    LineBuilder lb(s, width, cut);
    for (const Token& t : tokenize(spans)) lb.add(t);
    return lb.done();
}

double linesHeight(const std::vector<Line>& lines) {
    double h = 0;
    for (const Line& l : lines) h += l.height;
    return h;
}

double unwrappedWidth(const Surface& s, const std::vector<Span>& spans) {
    double best = 0, cur = 0;
    for (const Token& t : tokenize(spans)) {
        if (t.kind == Token::newline) {
            best = std::max(best, cur);
            cur = 0;
        } else {
            cur += s.width(t.text, t.style);
        }
    }
    return std::max(best, cur);
}

double widestWord(const Surface& s, const std::vector<Span>& spans) {
    double best = 0;
    for (const Token& t : tokenize(spans))
        if (t.kind == Token::word) best = std::max(best, s.width(t.text, t.style));
    return best;
}

void drawLines(Surface& s, const std::vector<Line>& lines, double x, double top, double width, Align align) {
    double y = top;
    for (const Line& l : lines) {
        double lx = x;
        if (align == Align::center) lx = x + (width - l.width) / 2;
        if (align == Align::right) lx = x + width - l.width;
        // The whole line goes through one pass, so an Urdu name of several words reads
        // right to left as a whole within the left-to-right line.
        std::vector<std::pair<QStringView, Style>> parts;
        parts.reserve(l.pieces.size());
        for (const Piece& p : l.pieces) parts.emplace_back(p.text, p.style);
        for (const Surface::Run& r : s.runs(parts)) {
            if (r.source.kind != Source::base || r.bytes.trimmed().size() > 0) s.runAt(lx, y + l.ascent, r);
            lx += r.width;
        }
        y += l.height;
    }
}

// ---- Blocks ------------------------------------------------------------------------

class GapBlock : public Block {
  public:
    explicit GapBlock(double h) : h_(h) {}
    double height(const Surface&, double) const override { return h_; }
    double naturalWidth(const Surface&) const override { return 0; }
    void draw(Surface&, double, double, double) const override {}

  private:
    double h_;
};

class ParagraphBlock : public Block {
  public:
    ParagraphBlock(std::vector<Span> spans, Align align) : spans_(std::move(spans)), align_(align) {}
    double height(const Surface& s, double width) const override {
        return linesHeight(layoutLines(s, spans_, width));
    }
    double naturalWidth(const Surface& s) const override { return unwrappedWidth(s, spans_); }
    void draw(Surface& s, double x, double top, double width) const override {
        drawLines(s, layoutLines(s, spans_, width), x, top, width, align_);
    }

  private:
    std::vector<Span> spans_;
    Align align_;
};

class BarBlock : public Block {
  public:
    BarBlock(const QString& text, Style st, Rgb bg, double padV, Align align)
        : spans_{{text, st}}, bg_(bg), padV_(padV), align_(align) {}
    double height(const Surface& s, double width) const override {
        return linesHeight(layoutLines(s, spans_, inner(width))) + 2 * padV_;
    }
    double naturalWidth(const Surface& s) const override { return unwrappedWidth(s, spans_) + 2 * kSide; }
    void draw(Surface& s, double x, double top, double width) const override {
        const auto lines = layoutLines(s, spans_, inner(width));
        s.fillRect(x, top, width, linesHeight(lines) + 2 * padV_, bg_);
        drawLines(s, lines, x + kSide, top + padV_, inner(width), align_);
    }

  private:
    static constexpr double kSide = 2;
    static double inner(double width) { return std::max(width - 2 * kSide, 1.0); }
    std::vector<Span> spans_;
    Rgb bg_;
    double padV_;
    Align align_;
};

class RowBlock : public Block {
  public:
    RowBlock(const QString& label, const QString& value, Style st, double padTop, double padBottom)
        : label_(label), value_(value), style_(st), padTop_(padTop), padBottom_(padBottom) {}

    double height(const Surface& s, double width) const override {
        const Fit f = fit(s, width);
        return std::max(linesHeight(layoutLines(s, f.label, f.labelWidth)),
                        linesHeight(layoutLines(s, f.value, f.valueWidth))) +
               padTop_ + padBottom_;
    }
    double naturalWidth(const Surface& s) const override {
        return unwrappedWidth(s, spans(label_, style_)) + kSpacing + unwrappedWidth(s, spans(value_, style_));
    }
    void draw(Surface& s, double x, double top, double width) const override {
        const Fit f = fit(s, width);
        const auto l = layoutLines(s, f.label, f.labelWidth);
        const auto v = layoutLines(s, f.value, f.valueWidth);
        const double lh = linesHeight(l), vh = linesHeight(v), h = std::max(lh, vh);
        drawLines(s, l, x, top + padTop_ + (h - lh) / 2, f.labelWidth, Align::left);
        drawLines(s, v, x + width - f.valueWidth, top + padTop_ + (h - vh) / 2, f.valueWidth, Align::right);
    }

  private:
    static constexpr double kSpacing = 6;
    struct Fit {
        std::vector<Span> label, value;
        double labelWidth, valueWidth;
    };
    static std::vector<Span> spans(const QString& text, const Style& st) { return {{text, st}}; }

    // One line whenever the row fits at its size or somewhat smaller: a receipt number
    // split from its label, or "12.5" from its "kg", reads as something else. Text widths
    // grow in proportion to the size, so the size that just fits is one division away.
    Fit fit(const Surface& s, double width) const {
        const double text = naturalWidth(s) - kSpacing;
        const double room = width - kSpacing;
        Style st = style_;
        if (text > room + 1e-6 && room / text >= kRowMinScale)
            st.size = style_.size * room / text - 0.01;  // a hair below, against rounding
        Fit f{spans(label_, st), spans(value_, st), 0, 0};
        // A row that would need more than kRowMinScale off wraps at its own size. The
        // value keeps its natural width unless that would leave the label less than its
        // longest word; only then does the value wrap too, so nothing runs off the paper.
        const double valueNat = unwrappedWidth(s, f.value);
        const double labelMin = std::min(widestWord(s, f.label), width * 0.45);
        f.valueWidth = std::max(std::min(valueNat, width - kSpacing - labelMin), 1.0);
        f.labelWidth = std::max(width - kSpacing - f.valueWidth, 1.0);
        return f;
    }
    QString label_, value_;
    Style style_;
    double padTop_, padBottom_;
};

class RuleBlock : public Block {
  public:
    RuleBlock(double thickness, double dash, double dashGap, double band, double above, double below)
        : thickness_(thickness), dash_(dash), gap_(dashGap), band_(band), above_(above), below_(below) {}
    double height(const Surface&, double) const override { return above_ + band_ + below_; }
    double naturalWidth(const Surface&) const override { return 0; }
    void draw(Surface& s, double x, double top, double width) const override {
        s.dashedLine(x, x + width, top + above_ + band_ / 2, thickness_, dash_, gap_);
    }

  private:
    double thickness_, dash_, gap_, band_, above_, below_;
};

class ColumnsBlock : public Block {
  public:
    ColumnsBlock(std::vector<Cell> cells, Style st, double padTop, double padBottom)
        : cells_(std::move(cells)), style_(st), padTop_(padTop), padBottom_(padBottom) {
        for (const Cell& c : cells_) total_ += std::max(c.share, 0.0);
        if (total_ <= 0) total_ = 1;
    }
    double height(const Surface& s, double width) const override {
        return rowHeight(layout(s, width)) + padTop_ + padBottom_;
    }
    double naturalWidth(const Surface& s) const override {
        double w = 0;
        for (const Cell& c : cells_) w += unwrappedWidth(s, spans(c, style_.size)) + 2 * kSide;
        return w;
    }
    void draw(Surface& s, double x, double top, double width) const override {
        const std::vector<CellBox> cells = layout(s, width);
        const double h = rowHeight(cells);
        for (size_t i = 0; i < cells.size(); ++i) {
            // Cells sit centred on the line, so a smaller or wrapped one stays level with the rest.
            const CellBox& c = cells[i];
            drawLines(s, c.lines, x + c.x, top + padTop_ + (h - linesHeight(c.lines)) / 2, c.width,
                      cells_[i].align);
        }
    }

  private:
    // A hair of space between neighbouring cells, so their texts never touch; the
    // outer edges stay on the column's edges, in line with the rows above and below.
    static constexpr double kSide = 1;
    // The smallest size a cell's text is brought down to before a word is cut.
    static constexpr double kMinSize = 5;

    struct CellBox {
        std::vector<Line> lines;
        double x = 0, width = 0;     // the cell's text box within the column
        double left = 0, right = 0;  // where its text actually reaches
    };

    static double rowHeight(const std::vector<CellBox>& cells) {
        double h = 0;
        for (const CellBox& c : cells) h = std::max(h, linesHeight(c.lines));
        return h;
    }

    std::vector<Span> spans(const Cell& c, double size) const {
        Style st = style_;
        st.size = size;
        return {{c.text, st}};
    }

    static void reach(CellBox& p, Align a) {
        p.left = p.x + p.width;
        p.right = p.x;
        for (const Line& l : p.lines) {
            if (l.width <= 0) continue;
            double lx = p.x;
            if (a == Align::center) lx = p.x + (p.width - l.width) / 2;
            if (a == Align::right) lx = p.x + p.width - l.width;
            p.left = std::min(p.left, lx);
            p.right = std::max(p.right, lx + l.width);
        }
    }

    // What of a cell cannot be broken: its longest word, or all of a whole cell's text.
    double unbreakable(const Surface& s, const Cell& c, double size) const {
        const auto sp = spans(c, size);
        return c.whole ? unwrappedWidth(s, sp) : widestWord(s, sp);
    }

    // Each cell wraps within its share of the width. A word wider than its cell (a long
    // head in a narrow column, a big amount on the 58 mm roll), or a whole cell's text
    // ("125.75 kg"), may reach into the space its neighbours leave empty on this line;
    // where they leave none, the cell's text is made smaller until it fits, and only
    // below kMinSize is it broken. A number broken in two could be read as another number.
    std::vector<CellBox> layout(const Surface& s, double width) const {
        const size_t n = cells_.size();
        std::vector<CellBox> out(n);
        std::vector<bool> tooWide(n, false);
        double cx = 0;
        for (size_t i = 0; i < n; ++i) {
            const double cellW = width * std::max(cells_[i].share, 0.0) / total_;
            const double padL = i == 0 ? 0 : kSide, padR = i + 1 == n ? 0 : kSide;
            CellBox& p = out[i];
            p.x = cx + padL;
            p.width = std::max(cellW - padL - padR, 1.0);
            p.lines = layoutLines(s, spans(cells_[i], style_.size), p.width);
            tooWide[i] = unbreakable(s, cells_[i], style_.size) > p.width + 1e-6;
            reach(p, cells_[i].align);
            cx += cellW;
        }
        for (size_t i = 0; i < n; ++i) {
            if (!tooWide[i]) continue;
            const Cell& c = cells_[i];
            CellBox whole = out[i];
            whole.lines = layoutLines(s, spans(c, style_.size),
                                      c.whole ? unbreakable(s, c, style_.size) + 1 : whole.width, false);
            reach(whole, cells_[i].align);
            bool free = whole.left >= -1e-6 && whole.right <= width + 1e-6;
            for (size_t j = 0; j < n && free; ++j) {
                if (j == i || out[j].right <= out[j].left) continue;
                free = whole.right + kSide <= out[j].left || whole.left >= out[j].right + kSide;
            }
            if (free) {
                out[i] = std::move(whole);
                continue;
            }
            const double size =
                std::max(kMinSize, style_.size * out[i].width / unbreakable(s, c, style_.size) - 0.05);
            const bool fits = unbreakable(s, c, size) <= out[i].width + 1e-6;
            out[i].lines = layoutLines(s, spans(c, size), c.whole && fits ? out[i].width + 1 : out[i].width);
            reach(out[i], cells_[i].align);
        }
        return out;
    }

    std::vector<Cell> cells_;
    Style style_;
    double padTop_, padBottom_;
    double total_ = 0;
};

class StackBlock : public Block {
  public:
    explicit StackBlock(std::vector<BlockPtr> blocks) : blocks_(std::move(blocks)) {}
    double height(const Surface& s, double width) const override {
        double h = 0;
        for (const BlockPtr& b : blocks_) h += b->height(s, width);
        return h;
    }
    double naturalWidth(const Surface& s) const override {
        double w = 0;
        for (const BlockPtr& b : blocks_) w = std::max(w, b->naturalWidth(s));
        return w;
    }
    void draw(Surface& s, double x, double top, double width) const override {
        for (const BlockPtr& b : blocks_) {
            b->draw(s, x, top, width);
            top += b->height(s, width);
        }
    }

  private:
    std::vector<BlockPtr> blocks_;
};

class BesideBlock : public Block {
  public:
    BesideBlock(BlockPtr left, BlockPtr right, double spacing)
        : left_(std::move(left)), right_(std::move(right)), spacing_(spacing) {}
    double height(const Surface& s, double width) const override {
        const double rw = rightWidth(s, width);
        return std::max(left_->height(s, std::max(width - rw - spacing_, 1.0)), right_->height(s, rw));
    }
    double naturalWidth(const Surface& s) const override {
        return left_->naturalWidth(s) + spacing_ + right_->naturalWidth(s);
    }
    void draw(Surface& s, double x, double top, double width) const override {
        const double rw = rightWidth(s, width);
        left_->draw(s, x, top, std::max(width - rw - spacing_, 1.0));
        right_->draw(s, x + width - rw, top, rw);
    }

  private:
    // The right side may not take more than half, so the left never vanishes.
    double rightWidth(const Surface& s, double width) const {
        return std::max(std::min(right_->naturalWidth(s), width / 2), 1.0);
    }
    BlockPtr left_, right_;
    double spacing_;
};

// ---- Tables --------------------------------------------------------------------------

struct TableGeometry {
    std::vector<double> widths;  // column widths
    double total = 0;
};

TableGeometry geometry(const Table& t, double width) {
    TableGeometry g;
    double sum = 0;
    for (double sh : t.shares) sum += std::max(sh, 0.0);
    if (sum <= 0) sum = 1;
    for (double sh : t.shares) g.widths.push_back(width * std::max(sh, 0.0) / sum);
    g.total = width;
    return g;
}

std::vector<std::vector<Line>> rowLines(const Surface& s, const Table& t, const TableGeometry& g,
                                        const std::vector<QString>& cells, const Style& st) {
    std::vector<std::vector<Line>> out;
    for (size_t i = 0; i < g.widths.size(); ++i) {
        const QString text = i < cells.size() ? cells[i] : QString();
        out.push_back(layoutLines(s, {{text, st}}, std::max(g.widths[i] - 2 * t.cellPad, 1.0)));
    }
    return out;
}

double rowHeight(const Table& t, const std::vector<std::vector<Line>>& lines, const Style& st) {
    double h = lineHeight(st.size);
    for (const auto& l : lines) h = std::max(h, linesHeight(l));
    return h + 2 * t.cellPadV;
}

double tableRowHeight(const Surface& s, const Table& t, const TableGeometry& g, int row) {
    const bool head = row < 0;
    const Style& st = head ? t.headStyle : t.cellStyle;
    return rowHeight(t, rowLines(s, t, g, head ? t.head : t.rows[size_t(row)], st), st);
}

void drawTableRow(Surface& s, const Table& t, const TableGeometry& g, int row, double x, double top) {
    const bool head = row < 0;
    const Style& st = head ? t.headStyle : t.cellStyle;
    const auto lines = rowLines(s, t, g, head ? t.head : t.rows[size_t(row)], st);
    const double h = rowHeight(t, lines, st);
    if (head) s.fillRect(x, top, g.total, h, t.headFill);
    double cx = x;
    for (size_t i = 0; i < g.widths.size(); ++i) {
        const double inner = std::max(g.widths[i] - 2 * t.cellPad, 1.0);
        const Align a = i < t.aligns.size() ? t.aligns[i] : Align::left;
        drawLines(s, lines[i], cx + t.cellPad, top + (h - linesHeight(lines[i])) / 2, inner, a);
        s.strokeRect(cx, top, g.widths[i], h, t.border, kBlack);
        cx += g.widths[i];
    }
}

// ---- Pages -----------------------------------------------------------------------------

struct Placed {
    BlockPtr block;                // a block, or
    const Table* table = nullptr;  // a row of a table (-1: its head)
    int row = 0;
    double top = 0;
};

struct PageOut {
    std::vector<Placed> items;
    double end = 0;  // where the content stops
};

}  // namespace

BlockPtr gap(double height) {
    return std::make_shared<GapBlock>(height);
}
BlockPtr paragraph(std::vector<Span> spans, Align align) {
    return std::make_shared<ParagraphBlock>(std::move(spans), align);
}
BlockPtr text(const QString& text, Style style, Align align) {
    return paragraph({{text, style}}, align);
}
BlockPtr bar(const QString& text, Style style, Rgb background, double padV, Align align) {
    return std::make_shared<BarBlock>(text, style, background, padV, align);
}
BlockPtr row(const QString& label, const QString& value, Style style, double padTop, double padBottom) {
    return std::make_shared<RowBlock>(label, value, style, padTop, padBottom);
}
BlockPtr dashedRule(double thickness, double dash, double dashGap, double band, double spaceAbove,
                    double spaceBelow) {
    return std::make_shared<RuleBlock>(thickness, dash, dashGap, band, spaceAbove, spaceBelow);
}
BlockPtr columns(std::vector<Cell> cells, Style style, double padTop, double padBottom) {
    return std::make_shared<ColumnsBlock>(std::move(cells), style, padTop, padBottom);
}
BlockPtr stack(std::vector<BlockPtr> blocks) {
    return std::make_shared<StackBlock>(std::move(blocks));
}
BlockPtr beside(BlockPtr left, BlockPtr right, double spacing) {
    return std::make_shared<BesideBlock>(std::move(left), std::move(right), spacing);
}

double textWidth(const QString& text, const Style& style) {
    Surface s;
    return s.width(cleanText(text), style);
}

QByteArray render(const Document& doc) {
    Surface s;
    s.setInfo(doc.title, doc.author);

    const PageFormat& pf = doc.page;
    const double printable = std::max(pf.printableWidth(), 1.0);
    const double colW = doc.columnWidth > 0 ? std::min(doc.columnWidth, printable) : printable;
    const double colX = pf.margins.left + (printable - colW) / 2;

    double headerH = 0;
    for (const BlockPtr& b : doc.pageHeader) headerH += b->height(s, colW);
    // The footer's height is taken with the widest page numbers it can show.
    double footerH = 0;
    if (doc.pageFooter) {
        footerH = std::max(doc.pageFooter(1, 1)->height(s, colW), doc.pageFooter(999, 999)->height(s, colW));
    }
    const double footerRoom = doc.pageFooter ? footerH + doc.footerGap : 0;
    const double pageH = pf.roll() ? kMaxPageSide : pf.height;
    const double bottom = pageH - pf.margins.bottom - footerRoom;
    const double start = pf.margins.top + headerH;

    std::vector<PageOut> pages(1);
    double y = start;
    auto newPage = [&] {
        pages.back().end = y;
        pages.emplace_back();
        y = start;
    };
    // Whether the current page holds anything below its header: a block taller than a
    // whole page is placed anyway rather than pushing pages forever.
    auto pageHasBody = [&] { return !pages.back().items.empty(); };

    for (const Item& item : doc.body) {
        if (const BlockPtr* bp = std::get_if<BlockPtr>(&item)) {
            const double h = (*bp)->height(s, colW);
            if (y + h > bottom + 1e-6 && pageHasBody()) newPage();
            pages.back().items.push_back({*bp, nullptr, 0, y});
            y += h;
            continue;
        }
        const Table& t = std::get<Table>(item);
        const TableGeometry g = geometry(t, colW);
        const double headH = tableRowHeight(s, t, g, -1);
        auto placeHead = [&] {
            pages.back().items.push_back({nullptr, &t, -1, y});
            y += headH;
        };
        const double firstH = t.rows.empty() ? 0 : tableRowHeight(s, t, g, 0);
        if (y + headH + firstH > bottom + 1e-6 && pageHasBody()) newPage();
        placeHead();
        for (int r = 0; r < int(t.rows.size()); ++r) {
            const double rh = tableRowHeight(s, t, g, r);
            if (y + rh > bottom + 1e-6 && y > start + headH + 1e-6) {
                newPage();
                placeHead();
            }
            pages.back().items.push_back({nullptr, &t, r, y});
            y += rh;
        }
    }
    pages.back().end = y;

    const int count = int(pages.size());
    for (int p = 0; p < count; ++p) {
        const PageOut& po = pages[size_t(p)];
        // A roll is cut right after its content (and its footer, when there is one).
        const double height =
            pf.roll() ? std::min(po.end + footerRoom + pf.margins.bottom, kMaxPageSide) : pf.height;
        s.newPage(pf.width, height);
        double hy = pf.margins.top;
        for (const BlockPtr& b : doc.pageHeader) {
            b->draw(s, colX, hy, colW);
            hy += b->height(s, colW);
        }
        for (const Placed& it : po.items) {
            if (it.block) {
                it.block->draw(s, colX, it.top, colW);
            } else {
                drawTableRow(s, *it.table, geometry(*it.table, colW), it.row, colX, it.top);
            }
        }
        if (doc.pageFooter) {
            const BlockPtr f = doc.pageFooter(p + 1, count);
            const double fh = f->height(s, colW);
            const double ftop = pf.roll() ? po.end + doc.footerGap : height - pf.margins.bottom - fh;
            f->draw(s, colX, ftop, colW);
        }
    }
    return s.save();
}

}  // namespace tankora::pdf
