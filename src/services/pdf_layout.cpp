#include "services/pdf_layout.h"
#include "core/build_dirs.h"

#include <fribidi.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include <hpdf.h>
// libharu's own object layer: the fonts and glyph forms it has no call for are made with it.
#include <hpdf_doc.h>
#include <hpdf_objects.h>
#include <hpdf_pages.h>
#include <hpdf_streams.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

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
// joined (Arabic presentation forms, by FriBidi) and in visual order, because glyphs are
// placed one after the other and nothing else shapes them. What neither has (the rupee
// sign U+20A8, a Turkish "ş", an arrow, an emoji) is taken from the next face in line
// that has it: Noto Sans, then DejaVu Sans.

constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kLrm = 0x200E;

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

// Where a face file is looked for, in order: fonts/ beside the program (the copies the
// build puts there, which travel with the program), the build's own copy for programs
// that run from elsewhere in the build (tests), then Debian's folder for the family.
QStringList faceFolders(const char* debianDir) {
    QStringList dirs;
    if (QCoreApplication::instance())
        dirs << QCoreApplication::applicationDirPath() + QStringLiteral("/fonts");
    dirs << QString::fromUtf8(build_dirs::fontDir());
    const QString debian = QString::fromLatin1(debianDir);
    dirs << QStringLiteral("/usr/share/fonts/truetype/") + debian
         << QStringLiteral("/usr/local/share/fonts/truetype/") + debian;
    return dirs;
}

QString findFace(const QString& name, const char* debianDir) {
    for (const QString& d : faceFolders(debianDir)) {
        const QString path = d + u'/' + name;
        if (QFile::exists(path)) return path;
    }
    return {};
}

// The file of one face; empty when there is none: the next family is asked instead.
QString faceFile(const Family& fam, int face) {
    for (const char* name : {fam.files[face], fam.files[face & 1]}) {
        if (!name) continue;
        const QString path = findFace(QString::fromLatin1(name), fam.debianDir);
        if (!path.isEmpty()) return path;
    }
    return {};
}

std::atomic<int> g_faceFilesRead{0};

// Writes `v` with at most `decimals` decimals and no trailing zeros.
void appendNum(QByteArray& out, double v, int decimals) {
    QByteArray n = QByteArray::number(v, 'f', decimals);
    if (n.contains('.')) {
        while (n.endsWith('0')) n.chop(1);
        if (n.endsWith('.')) n.chop(1);
    }
    if (n == "-0") n = "0";
    out += n;
}

// One face file, opened once per process and shared by every document and thread: its
// character map, its metrics and every glyph asked for so far (advance and outline), so
// that a document only looks things up.
class FaceData {
  public:
    struct Glyph {
        double advance = 0;         // font units
        QByteArray path;            // PDF path operators in font units; empty: no ink
        std::array<long, 4> box{};  // xMin, yMin, xMax, yMax in font units
    };

    explicit FaceData(const QString& path) {
        if (path.isEmpty() || FT_Init_FreeType(&lib_) != 0) return;
        if (FT_New_Face(lib_, QFile::encodeName(path).constData(), 0, &face_) != 0) {
            face_ = nullptr;
            return;
        }
        ++g_faceFilesRead;
        path_ = path;
        has_.assign(0x110000, false);
        FT_UInt g = 0;
        for (FT_ULong c = FT_Get_First_Char(face_, &g); g != 0; c = FT_Get_Next_Char(face_, c, &g))
            if (c < has_.size()) has_[c] = true;
        upem_ = face_->units_per_EM > 0 ? face_->units_per_EM : 1000;
        const char* ps = FT_Get_Postscript_Name(face_);
        psName_ = ps ? QByteArray(ps) : QFileInfo(path).completeBaseName().toLatin1();
        auto per1000 = [&](double v) { return long(std::lround(v * 1000 / upem_)); };
        ascent_ = per1000(face_->ascender);
        descent_ = per1000(face_->descender);
        bbox_ = {per1000(face_->bbox.xMin), per1000(face_->bbox.yMin), per1000(face_->bbox.xMax),
                 per1000(face_->bbox.yMax)};
        capHeight_ = ascent_;
        if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face_, FT_SFNT_OS2));
            os2 && os2->version >= 2 && os2->sCapHeight > 0)
            capHeight_ = per1000(os2->sCapHeight);
        if (auto* post = static_cast<TT_Postscript*>(FT_Get_Sfnt_Table(face_, FT_SFNT_POST)))
            italicAngle_ = double(post->italicAngle) / 65536.0;
        italic_ = (face_->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
        bold_ = (face_->style_flags & FT_STYLE_FLAG_BOLD) != 0;
    }
    ~FaceData() {
        if (face_) FT_Done_Face(face_);
        if (lib_) FT_Done_FreeType(lib_);
    }
    FaceData(const FaceData&) = delete;
    FaceData& operator=(const FaceData&) = delete;

    const QString& path() const { return path_; }
    bool covers(char32_t c) const { return c < has_.size() && has_[c]; }
    double unitsPerEm() const { return upem_; }
    const QByteArray& psName() const { return psName_; }
    long ascent() const { return ascent_; }
    long descent() const { return descent_; }
    long capHeight() const { return capHeight_; }
    const std::array<long, 4>& bbox() const { return bbox_; }
    double italicAngle() const { return italicAngle_; }
    bool italic() const { return italic_; }
    bool bold() const { return bold_; }

    // The glyph of `c`, 0 when the face has none.
    unsigned glyphOf(char32_t c) const {
        std::lock_guard lock(m_);
        auto it = gids_.find(c);
        if (it == gids_.end()) it = gids_.emplace(c, face_ ? FT_Get_Char_Index(face_, c) : 0).first;
        return it->second;
    }

    // Glyph `gid`, read from the file the first time it is asked for.
    const Glyph& glyph(unsigned gid) const {
        std::lock_guard lock(m_);
        auto it = glyphs_.find(gid);
        if (it != glyphs_.end()) return *it->second;
        auto g = std::make_unique<Glyph>();
        if (face_ &&
            FT_Load_Glyph(face_, gid, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0) {
            g->advance = double(face_->glyph->metrics.horiAdvance);
            FT_Outline& o = face_->glyph->outline;
            if (o.n_contours > 0) {
                static const FT_Outline_Funcs funcs = {
                    &FaceData::moveTo, &FaceData::lineTo, &FaceData::conicTo, &FaceData::cubicTo, 0, 0};
                Pen p{&g->path};
                FT_Outline_Decompose(&o, &funcs, &p);
                FT_BBox cb;
                FT_Outline_Get_CBox(&o, &cb);
                g->box = {long(cb.xMin), long(cb.yMin), long(cb.xMax), long(cb.yMax)};
            }
        }
        return *glyphs_.emplace(gid, std::move(g)).first->second;
    }

  private:
    struct Pen {
        QByteArray* out;
        double cx = 0, cy = 0;
        // Whole font units: a thousandth of the size or finer, below what paper shows.
        void point(double x, double y) {
            appendNum(*out, x, 0);
            *out += ' ';
            appendNum(*out, y, 0);
            *out += ' ';
        }
    };
    static int moveTo(const FT_Vector* to, void* user) {
        auto* p = static_cast<Pen*>(user);
        p->cx = double(to->x);
        p->cy = double(to->y);
        p->point(p->cx, p->cy);
        *p->out += "m\n";
        return 0;
    }
    static int lineTo(const FT_Vector* to, void* user) {
        auto* p = static_cast<Pen*>(user);
        p->cx = double(to->x);
        p->cy = double(to->y);
        p->point(p->cx, p->cy);
        *p->out += "l\n";
        return 0;
    }
    static int cubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
        auto* p = static_cast<Pen*>(user);
        p->point(double(c1->x), double(c1->y));
        p->point(double(c2->x), double(c2->y));
        p->cx = double(to->x);
        p->cy = double(to->y);
        p->point(p->cx, p->cy);
        *p->out += "c\n";
        return 0;
    }
    // A TrueType quadratic segment as the cubic that draws the same curve.
    static int conicTo(const FT_Vector* c, const FT_Vector* to, void* user) {
        auto* p = static_cast<Pen*>(user);
        const double qx = double(c->x), qy = double(c->y), ex = double(to->x), ey = double(to->y);
        p->point(p->cx + 2.0 / 3 * (qx - p->cx), p->cy + 2.0 / 3 * (qy - p->cy));
        p->point(ex + 2.0 / 3 * (qx - ex), ey + 2.0 / 3 * (qy - ey));
        p->point(ex, ey);
        *p->out += "c\n";
        p->cx = ex;
        p->cy = ey;
        return 0;
    }

    FT_Library lib_ = nullptr;
    FT_Face face_ = nullptr;
    QString path_;
    std::vector<bool> has_;
    double upem_ = 1000;
    QByteArray psName_;
    long ascent_ = 0, descent_ = 0, capHeight_ = 0;
    std::array<long, 4> bbox_{};
    double italicAngle_ = 0;
    bool italic_ = false, bold_ = false;
    // FreeType's face is not safe for two threads at once; documents made on two workers
    // take turns at it, and only for what is not known yet.
    mutable std::mutex m_;
    mutable std::unordered_map<char32_t, unsigned> gids_;
    mutable std::unordered_map<unsigned, std::unique_ptr<Glyph>> glyphs_;
};

// Every family's four faces, opened once and shared by all threads; a file two faces
// share is opened once.
const FaceData& outlineFace(int family, int face) {
    static const auto all = [] {
        std::vector<std::array<std::shared_ptr<const FaceData>, 4>> out(kFamilies.size());
        std::vector<std::shared_ptr<const FaceData>> read;
        for (size_t fam = 0; fam < kFamilies.size(); ++fam)
            for (int f = 0; f < 4; ++f) {
                const QString path = faceFile(kFamilies[fam], f);
                auto same =
                    std::find_if(read.begin(), read.end(), [&](const auto& r) { return r->path() == path; });
                if (path.isEmpty() || same == read.end()) {
                    read.push_back(std::make_shared<const FaceData>(path));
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

void appendHex4(QByteArray& out, unsigned v) {
    static constexpr char digits[] = "0123456789ABCDEF";
    for (int shift = 12; shift >= 0; shift -= 4) out += digits[(v >> shift) & 0xF];
}

// `c` as UTF-16BE in hex, as a ToUnicode map writes it.
void appendUtf16Hex(QByteArray& out, char32_t c) {
    if (c >= 0x10000) {
        appendHex4(out, 0xD800 + ((c - 0x10000) >> 10));
        appendHex4(out, 0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
        appendHex4(out, unsigned(c));
    }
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
        // The document information takes its text as UTF-8.
        HPDF_UseUTFEncodings(doc_);
        check();
    }
    ~Surface() { HPDF_Free(doc_); }
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    // libharu reports through the handler and then returns; we throw here, outside its
    // C frames, so no exception ever unwinds through the library.
    void check() const {
        if (error_ != HPDF_OK) throw PdfError(error_, detail_);
    }

    // One glyph of an outline face as it stands on the line, and what a reader copying
    // it gets back: its letters (two for a ligature such as lam-alef) in the order they
    // stand on the page, left to right, or a direction mark with no glyph (gid 0).
    struct GlyphUse {
        unsigned gid = 0;
        double advance = 0;  // font units
        std::u32string text;
    };

    // One piece of a line in visual order, in one style from one source: Windows-1252
    // bytes for Helvetica, glyphs for an outline face, or one byte per mark.
    struct Run {
        Source source{};
        Style style;
        QByteArray bytes;
        const FaceData* face = nullptr;
        std::vector<GlyphUse> glyphs;
        double width = 0;
    };

    // The runs of `parts` (texts cleaned by cleanText, in logical order, each in its
    // style) as they stand on one line, left to right; `rtl`: the line belongs to a
    // paragraph that reads right to left.
    std::vector<Run> runs(const std::vector<std::pair<QStringView, Style>>& parts, bool rtl = false) const;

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
        pageNames_.clear();
        check();
    }

    // `baseline` measured down from the page's top edge.
    void runAt(double x, double baseline, const Run& r) {
        const Style& st = r.style;
        if (r.source.kind == Source::mark) {
            // A box where a glyph would stand, as a screen shows a character its fonts lack.
            const double w = st.size * kMarkWidth;
            for (qsizetype i = 0; i < r.bytes.size(); ++i)
                strokeRect(x + i * w + st.size * 0.08, baseline - st.size * 0.7, w - st.size * 0.16,
                           st.size * 0.7, st.size * 0.06, st.color);
            return;
        }
        if (r.source.kind == Source::outline) {
            if (r.glyphs.empty()) return;
            HPDF_Page_SetRGBFill(page_, HPDF_REAL(st.color.r), HPDF_REAL(st.color.g), HPDF_REAL(st.color.b));
            outlineRunAt(x, baseline, r);
            return;
        }
        if (r.bytes.isEmpty()) return;
        HPDF_Page_SetRGBFill(page_, HPDF_REAL(st.color.r), HPDF_REAL(st.color.g), HPDF_REAL(st.color.b));
        HPDF_Page_BeginText(page_);
        HPDF_Page_SetFontAndSize(page_, fonts_[int(st.face)], HPDF_REAL(st.size));
        HPDF_Page_TextOut(page_, HPDF_REAL(x), HPDF_REAL(pageHeight_ - baseline), r.bytes.constData());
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
        finishFonts();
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

    // An outline face as this document uses it. Its glyphs are drawn as their outlines,
    // each written once as a form and placed wherever it stands, because libharu's
    // embedded copy of a TrueType face loses the parts of composite glyphs (the dots of
    // most Arabic letters). Under them lies an unseen text layer in a font of our own
    // making that names the face (which need not travel with the file): one code for
    // each letter and width the document uses, with only those widths and a ToUnicode
    // map from every code to its letter, so that a reader searching or copying the page
    // gets the letters as typed, not the joined forms drawn.
    struct DocFont {
        HPDF_Dict type0 = nullptr, cidFont = nullptr, toUnicode = nullptr;
        std::map<std::pair<char32_t, double>, unsigned> cids;  // letter and width (1/1000 em)
        std::vector<std::pair<char32_t, double>> byCid;        // from code 1
        std::unordered_map<unsigned, HPDF_Dict> forms;         // glyph id -> its drawing
    };

    HPDF_Dict indirect(HPDF_Dict d) {
        if (!d) check();
        if (HPDF_Xref_Add(doc_->xref, d) != HPDF_OK) check();
        return d;
    }

    DocFont& docFont(const FaceData* face) {
        DocFont& f = docFonts_[face];
        if (f.type0) return f;
        HPDF_MMgr mm = doc_->mmgr;
        const char* name = face->psName().constData();
        f.type0 = indirect(HPDF_Dict_New(mm));
        HPDF_Dict_AddName(f.type0, "Type", "Font");
        HPDF_Dict_AddName(f.type0, "Subtype", "Type0");
        HPDF_Dict_AddName(f.type0, "BaseFont", name);
        HPDF_Dict_AddName(f.type0, "Encoding", "Identity-H");

        f.cidFont = indirect(HPDF_Dict_New(mm));
        HPDF_Dict_AddName(f.cidFont, "Type", "Font");
        HPDF_Dict_AddName(f.cidFont, "Subtype", "CIDFontType2");
        HPDF_Dict_AddName(f.cidFont, "BaseFont", name);
        HPDF_Dict info = HPDF_Dict_New(mm);
        if (!info) check();
        HPDF_Dict_Add(info, "Registry", HPDF_String_New(mm, "Adobe", nullptr));
        HPDF_Dict_Add(info, "Ordering", HPDF_String_New(mm, "Identity", nullptr));
        HPDF_Dict_AddNumber(info, "Supplement", 0);
        HPDF_Dict_Add(f.cidFont, "CIDSystemInfo", info);

        HPDF_Dict desc = indirect(HPDF_Dict_New(mm));
        HPDF_Dict_AddName(desc, "Type", "FontDescriptor");
        HPDF_Dict_AddName(desc, "FontName", name);
        // Symbolic (its letters are not Adobe's standard Latin set), italic when it leans.
        HPDF_Dict_AddNumber(desc, "Flags", 4 | (face->italic() ? 64 : 0));
        HPDF_Array box = HPDF_Array_New(mm);
        if (!box) check();
        for (long v : face->bbox()) HPDF_Array_AddNumber(box, HPDF_INT32(v));
        HPDF_Dict_Add(desc, "FontBBox", box);
        HPDF_Dict_AddReal(desc, "ItalicAngle", HPDF_REAL(face->italicAngle()));
        HPDF_Dict_AddNumber(desc, "Ascent", HPDF_INT32(face->ascent()));
        HPDF_Dict_AddNumber(desc, "Descent", HPDF_INT32(face->descent()));
        HPDF_Dict_AddNumber(desc, "CapHeight", HPDF_INT32(face->capHeight()));
        HPDF_Dict_AddNumber(desc, "StemV", face->bold() ? 120 : 80);
        HPDF_Dict_Add(f.cidFont, "FontDescriptor", desc);

        HPDF_Array kids = HPDF_Array_New(mm);
        if (!kids) check();
        HPDF_Array_Add(kids, f.cidFont);
        HPDF_Dict_Add(f.type0, "DescendantFonts", kids);

        f.toUnicode = HPDF_DictStream_New(mm, doc_->xref);
        if (!f.toUnicode) check();
        f.toUnicode->filter = HPDF_STREAM_FILTER_FLATE_DECODE;
        HPDF_Dict_Add(f.type0, "ToUnicode", f.toUnicode);
        check();
        return f;
    }

    unsigned cidFor(DocFont& f, char32_t c, double width) {
        const auto key = std::make_pair(c, width);
        auto it = f.cids.find(key);
        if (it != f.cids.end()) return it->second;
        f.byCid.push_back(key);
        const auto cid = unsigned(f.byCid.size());
        // Identity-H codes are two bytes; a document never comes near that many.
        if (cid > 0xFFFF) throw PdfError(HPDF_INVALID_PARAMETER, cid);
        f.cids.emplace(key, cid);
        return cid;
    }

    // The drawing of glyph `gid`, written once in this document; none for a glyph with no ink.
    HPDF_Dict formFor(DocFont& f, const FaceData* face, unsigned gid) {
        auto it = f.forms.find(gid);
        if (it != f.forms.end()) return it->second;
        const FaceData::Glyph& g = face->glyph(gid);
        HPDF_Dict form = nullptr;
        if (!g.path.isEmpty()) {
            HPDF_MMgr mm = doc_->mmgr;
            form = HPDF_DictStream_New(mm, doc_->xref);
            if (!form) check();
            form->filter = HPDF_STREAM_FILTER_FLATE_DECODE;
            HPDF_Dict_AddName(form, "Type", "XObject");
            HPDF_Dict_AddName(form, "Subtype", "Form");
            HPDF_Array box = HPDF_Array_New(mm);
            if (!box) check();
            for (long v : g.box) HPDF_Array_AddNumber(box, HPDF_INT32(v));
            HPDF_Dict_Add(form, "BBox", box);
            // Nonzero winding, as TrueType outlines are made for.
            HPDF_Stream_Write(form->stream, reinterpret_cast<const HPDF_BYTE*>(g.path.constData()),
                              HPDF_UINT(g.path.size()));
            HPDF_Stream_WriteStr(form->stream, "f\n");
            check();
        }
        f.forms.emplace(gid, form);
        return form;
    }

    // The name `obj` (a font or a form) goes by in the current page's resources.
    const QByteArray& nameOn(HPDF_Dict obj, bool form) {
        auto it = pageNames_.find(obj);
        if (it != pageNames_.end()) return it->second;
        const char* n = form ? HPDF_Page_GetXObjectName(page_, obj) : HPDF_Page_GetLocalFontName(page_, obj);
        if (!n) {
            check();
            throw PdfError(HPDF_INVALID_OBJECT, 0);
        }
        return pageNames_.emplace(obj, QByteArray(n)).first->second;
    }

    void outlineRunAt(double x, double baseline, const Run& r) {
        DocFont& f = docFont(r.face);
        const double y = pageHeight_ - baseline, size = r.style.size, upem = r.face->unitsPerEm();
        QByteArray out;
        out.reserve(96 + qsizetype(r.glyphs.size()) * 24);
        // The unseen text: each glyph's letters share its advance.
        out += "q\nBT\n3 Tr\n/";
        out += nameOn(f.type0, false);
        out += ' ';
        appendNum(out, size, 3);
        out += " Tf\n";
        appendNum(out, x, 3);
        out += ' ';
        appendNum(out, y, 3);
        out += " Td\n<";
        for (const GlyphUse& g : r.glyphs) {
            const double each = g.text.empty() ? 0 : g.advance * 1000 / upem / double(g.text.size());
            for (char32_t c : g.text) appendHex4(out, cidFor(f, c, each));
        }
        out += "> Tj\nET\n";
        // The glyphs, in font units from the run's start.
        appendNum(out, size / upem, 7);
        out += " 0 0 ";
        appendNum(out, size / upem, 7);
        out += ' ';
        appendNum(out, x, 3);
        out += ' ';
        appendNum(out, y, 3);
        out += " cm\n";
        double pending = 0;
        for (const GlyphUse& g : r.glyphs) {
            const FaceData::Glyph* glyph = g.gid ? &r.face->glyph(g.gid) : nullptr;
            if (glyph && !glyph->path.isEmpty()) {
                if (pending != 0) {
                    out += "1 0 0 1 ";
                    appendNum(out, pending, 1);
                    out += " 0 cm\n";
                    pending = 0;
                }
                // The first glyphs of a document are drawn where they stand: a receipt's
                // few Urdu letters or signs cost less in the page's one compressed stream
                // than as objects of their own. Beyond that (a statement's thousands),
                // each glyph is drawn once as a form and placed.
                if (inlineGlyphs_ > 0 && !f.forms.contains(g.gid)) {
                    --inlineGlyphs_;
                    out += glyph->path;
                    out += "f\n";
                } else {
                    out += '/';
                    out += nameOn(formFor(f, r.face, g.gid), true);
                    out += " Do\n";
                }
            }
            pending += g.advance;
        }
        out += "Q\n";
        auto* attr = static_cast<HPDF_PageAttr>(page_->attr);
        HPDF_Stream_Write(attr->stream, reinterpret_cast<const HPDF_BYTE*>(out.constData()),
                          HPDF_UINT(out.size()));
        check();
    }

    // Each font's widths and ToUnicode map, once the document's pages are done: only the
    // codes the document used.
    void finishFonts() {
        HPDF_MMgr mm = doc_->mmgr;
        for (auto& [face, f] : docFonts_) {
            HPDF_Array w = HPDF_Array_New(mm);
            if (!w) check();
            HPDF_Array_AddNumber(w, 1);
            HPDF_Array widths = HPDF_Array_New(mm);
            if (!widths) check();
            for (const auto& [c, width] : f.byCid) HPDF_Array_AddReal(widths, HPDF_REAL(width));
            HPDF_Array_Add(w, widths);
            HPDF_Dict_Add(f.cidFont, "W", w);
            HPDF_Dict_AddNumber(f.cidFont, "DW", 0);

            QByteArray cmap =
                "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
                "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
            // At most 100 entries to a block.
            for (size_t from = 0; from < f.byCid.size(); from += 100) {
                const size_t to = std::min(f.byCid.size(), from + 100);
                cmap += QByteArray::number(qulonglong(to - from)) + " beginbfchar\n";
                for (size_t i = from; i < to; ++i) {
                    cmap += '<';
                    appendHex4(cmap, unsigned(i + 1));
                    cmap += "> <";
                    appendUtf16Hex(cmap, f.byCid[i].first);
                    cmap += ">\n";
                }
                cmap += "endbfchar\n";
            }
            cmap += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
            HPDF_Stream_Write(f.toUnicode->stream, reinterpret_cast<const HPDF_BYTE*>(cmap.constData()),
                              HPDF_UINT(cmap.size()));
            check();
        }
    }

    double runWidth(const Run& r) const {
        if (r.source.kind == Source::mark) return r.bytes.size() * kMarkWidth * r.style.size;
        if (r.source.kind == Source::outline) {
            double units = 0;
            for (const GlyphUse& g : r.glyphs) units += g.advance;
            return units * r.style.size / r.face->unitsPerEm();
        }
        if (r.bytes.isEmpty()) return 0;
        const HPDF_TextWidth tw = HPDF_Font_TextWidth(fonts_[int(r.style.face)],
                                                      reinterpret_cast<const HPDF_BYTE*>(r.bytes.constData()),
                                                      HPDF_UINT(r.bytes.size()));
        check();
        return tw.width * r.style.size / 1000.0;
    }

    HPDF_Doc doc_ = nullptr;
    std::array<HPDF_Font, 4> fonts_{};
    std::map<const FaceData*, DocFont> docFonts_;
    std::unordered_map<const void*, QByteArray> pageNames_;
    int inlineGlyphs_ = 300;
    HPDF_Page page_ = nullptr;
    double pageHeight_ = 0;
    HPDF_STATUS error_ = HPDF_OK;
    HPDF_STATUS detail_ = 0;
};

std::vector<Surface::Run> Surface::runs(const std::vector<std::pair<QStringView, Style>>& parts,
                                        bool rtl) const {
    std::vector<Run> out;
    // `text`: the letters a reader gets back for the glyph of `c`, in page order.
    auto push = [&](Source src, const Style& st, char32_t c, std::u32string text) {
        const FaceData* face = src.kind == Source::outline ? &outlineFace(src.family, int(st.face)) : nullptr;
        if (out.empty() || !(out.back().source == src) || out.back().face != face ||
            !(out.back().style.size == st.size) || out.back().style.face != st.face ||
            !(out.back().style.color == st.color))
            out.push_back({src, st, {}, face, {}, 0});
        Run& r = out.back();
        if (src.kind == Source::base) {
            r.bytes.append(winAnsiByte(c));
        } else if (src.kind == Source::outline) {
            const unsigned gid = face->glyphOf(c);
            r.glyphs.push_back({gid, face->glyph(gid).advance, std::move(text)});
        } else {
            r.bytes.append('x');
        }
    };
    bool unicode = rtl;
    for (const auto& [text, st] : parts) unicode = unicode || needsUnicodePass(text);
    if (!unicode) {
        // Helvetica alone, left to right: no bidirectional pass needed.
        for (const auto& [text, st] : parts)
            for (char32_t c : text.toUcs4()) push({Source::base}, st, c, {});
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
        // The page reads left to right, an Urdu name in it right to left; a paragraph
        // that reads right to left as a whole (a note typed in Urdu) has its own base.
        FriBidiParType dir = rtl ? FRIBIDI_PAR_RTL : FRIBIDI_PAR_LTR;
        if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), n, &dir, levels.data()) == 0)
            std::fill(levels.begin(), levels.end(), FriBidiLevel(rtl ? 1 : 0));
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
            // A ligature stands in its second letter's place; the first's holds a fill.
            shaped[i] = logical[i];
            if (i > 0 && shaped[i - 1] == FRIBIDI_CHAR_FILL) shaped[i - 1] = logical[i - 1];
        }
        // The letters each glyph stands for: its own, after those a ligature took in
        // before it (their places hold FRIBIDI_CHAR_FILL), in typed order.
        std::vector<std::u32string> letters(shaped.size());
        for (size_t i = 0; i < shaped.size(); ++i) {
            if (shaped[i] == FRIBIDI_CHAR_FILL) continue;
            size_t first = i;
            while (first > 0 && shaped[first - 1] == FRIBIDI_CHAR_FILL) --first;
            for (size_t j = first; j <= i; ++j) letters[i] += char32_t(logical[j]);
        }
        std::vector<FriBidiStrIndex> map(logical.size());
        for (size_t i = 0; i < map.size(); ++i) map[i] = FriBidiStrIndex(i);
        if (fribidi_reorder_line(FRIBIDI_FLAGS_DEFAULT, types.data(), n, 0, dir, levels.data(), shaped.data(),
                                 map.data()) == 0) {
            shaped = logical;
            for (size_t i = 0; i < map.size(); ++i) map[i] = FriBidiStrIndex(i);
        }
        // Readers (poppler among them) take a line's letters from left to right and turn
        // back each stretch of right-to-left letters, with the blanks and signs after it
        // up to the next Latin letter or digit. A direction mark in the text layer after
        // the last right-to-left letter of each stretch ends it there, so an Urdu name
        // followed by a blank and a word comes back with the blank where it was typed.
        bool inRtl = false;
        bool lastWasOutline = false;
        auto closeRtl = [&] {
            if (inRtl && lastWasOutline && !out.empty() && out.back().source.kind == Source::outline)
                out.back().glyphs.push_back({0, 0, std::u32string(1, kLrm)});
            inRtl = false;
        };
        for (size_t v = 0; v < shaped.size(); ++v) {
            const char32_t c = shaped[v];
            if (c == FRIBIDI_CHAR_FILL || invisible(c)) continue;
            const auto i = size_t(map[v]);
            const bool odd = (levels[i] & 1) != 0;
            if (!odd) closeRtl();
            const Style& st = parts[partOf[i]].second;
            const Source src = sourceOf(c, st.face);
            std::u32string text = letters[i];
            // Right to left, a ligature's letters stand on the page in reverse.
            if (odd) std::reverse(text.begin(), text.end());
            push(src, st, c, std::move(text));
            if (odd) {
                inRtl = true;
                lastWasOutline = src.kind == Source::outline;
            }
        }
        closeRtl();
    }
    for (Run& r : out) r.width = runWidth(r);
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
    int para = 0;       // the paragraph it belongs to: line feeds start new ones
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
                ++para_;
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
            auto next = [&](qsizetype k) {
                return k + (word[k].isHighSurrogate() && k + 1 < word.size() ? 2 : 1);
            };
            qsizetype n = next(0);
            while (n < word.size() && s_.width(QStringView(word).left(next(n)), st) <= width_ + 1e-6)
                n = next(n);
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
        cur_.para = para_;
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
    int para_ = 0;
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

// Per paragraph of `spans` (split at line feeds), whether it reads right to left: never
// in the page's direction, else as its first letter with a direction reads, which is
// how a text field shows the same text (QString::isRightToLeft).
std::vector<bool> paragraphDirections(const std::vector<Span>& spans, Direction dir) {
    if (dir == Direction::ltr) return {};
    QString all;
    for (const Span& sp : spans) all += cleanText(sp.text);
    std::vector<bool> out;
    for (const QString& p : all.split(u'\n')) out.push_back(p.isRightToLeft());
    return out;
}

// `rtl`: per paragraph, whether it reads right to left (empty: none does).
void drawLines(Surface& s, const std::vector<Line>& lines, double x, double top, double width, Align align,
               const std::vector<bool>& rtl = {}) {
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
        const bool rtlLine = l.para >= 0 && size_t(l.para) < rtl.size() && rtl[size_t(l.para)];
        for (const Surface::Run& r : s.runs(parts, rtlLine)) {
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
    ParagraphBlock(std::vector<Span> spans, Align align, Direction dir)
        : spans_(std::move(spans)), align_(align), dir_(dir) {}
    double height(const Surface& s, double width) const override {
        return linesHeight(layoutLines(s, spans_, width));
    }
    double naturalWidth(const Surface& s) const override { return unwrappedWidth(s, spans_); }
    void draw(Surface& s, double x, double top, double width) const override {
        drawLines(s, layoutLines(s, spans_, width), x, top, width, align_, paragraphDirections(spans_, dir_));
    }

  private:
    std::vector<Span> spans_;
    Align align_;
    Direction dir_;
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
BlockPtr paragraph(std::vector<Span> spans, Align align, Direction dir) {
    return std::make_shared<ParagraphBlock>(std::move(spans), align, dir);
}
BlockPtr text(const QString& text, Style style, Align align, Direction dir) {
    return paragraph({{text, style}}, align, dir);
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

QString facePath(const QString& fileName) {
    for (const Family& fam : kFamilies)
        for (const char* f : fam.files)
            if (f && fileName == QLatin1String(f)) return findFace(fileName, fam.debianDir);
    return {};
}

int faceFilesRead() {
    return g_faceFilesRead.load();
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
