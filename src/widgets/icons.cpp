#include "widgets/icons.h"
#include "core/build_dirs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace tankora::icons {
namespace {

// The filled set, from Debian's fonts-material-design-icons-iconfont.
const QString kFilledFile =
    QStringLiteral("/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf");
// The outlined set (npm's material-icons, fetched by scripts/deps), in fonts/ beside the
// program.
const QString kOutlinedName = QStringLiteral("material-icons-outlined.woff");

// Where the outlined font lies: in the program's own folder, else (a test program of
// the same build, in another folder) in the font folder of the build that compiled this
// file. Empty when neither has it.
QString outlinedFile() {
    QStringList dirs;
    if (QCoreApplication::instance())
        dirs << QCoreApplication::applicationDirPath() + QStringLiteral("/fonts");
    dirs << QString::fromUtf8(build_dirs::fontDir());
    for (const QString& dir : dirs) {
        const QString path = QDir(dir).filePath(kOutlinedName);
        if (QFileInfo::exists(path)) return path;
    }
    return QString();
}

QFont fontOf(const QString& family, double pixelSize) {
    QFont f(family);
    f.setPixelSize(std::max(1, int(std::lround(pixelSize))));
    f.setStyleStrategy(QFont::NoFontMerging);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

struct Face {
    QString family;
    // Asked of the font engine that paints the glyphs (a font file of its own, read
    // again, would cost the start-up a second unpacking of the file), once per glyph.
    bool has(char16_t code) const {
        if (family.isEmpty()) return false;
        std::lock_guard lock(*mutex);
        const auto it = known->find(code);
        if (it != known->end()) return it->second;
        const bool found = QFontMetricsF(fontOf(family, 24)).inFontUcs4(code);
        known->emplace(code, found);
        return found;
    }
    std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>();
    std::shared_ptr<std::unordered_map<char16_t, bool>> known =
        std::make_shared<std::unordered_map<char16_t, bool>>();
};

quint32 be32(const uchar* p) {
    return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3];
}
void put16(QByteArray& out, int at, quint16 v) {
    out[at] = char(v >> 8);
    out[at + 1] = char(v);
}
void put32(QByteArray& out, int at, quint32 v) {
    for (int i = 0; i < 4; ++i) out[at + i] = char(v >> (24 - 8 * i));
}

}  // namespace

// A WOFF file's tables are each stored or zlib-compressed. FreeType reads WOFF too, but
// inflates the whole file each time it opens it: once to list its families and again
// for the first glyph painted, both before the first frame.
QByteArray sfntOfWoff(const QByteArray& woff) {
    const auto* d = reinterpret_cast<const uchar*>(woff.constData());
    const qsizetype size = woff.size();
    if (size < 44 || be32(d) != 0x774F4646) return {};  // "wOFF"
    const int tables = int(d[12]) << 8 | d[13];
    if (tables <= 0 || 44 + qsizetype(tables) * 20 > size) return {};
    int pow2 = 1, log2 = 0;
    while (pow2 * 2 <= tables) {
        pow2 *= 2;
        ++log2;
    }
    QByteArray out(12 + tables * 16, '\0');
    put32(out, 0, be32(d + 4));  // the flavour: TrueType or CFF
    put16(out, 4, quint16(tables));
    put16(out, 6, quint16(pow2 * 16));
    put16(out, 8, quint16(log2));
    put16(out, 10, quint16(tables * 16 - pow2 * 16));
    for (int i = 0; i < tables; ++i) {
        const uchar* e = d + 44 + i * 20;
        const quint32 offset = be32(e + 4), comp = be32(e + 8), orig = be32(e + 12);
        if (qsizetype(offset) + comp > size || comp > orig || orig > (64u << 20)) return {};
        QByteArray table;
        if (comp < orig) {
            // zlib data; qUncompress takes it after the length it is to give, big-endian.
            QByteArray z(4, '\0');
            put32(z, 0, orig);
            z.append(woff.constData() + offset, comp);
            table = qUncompress(z);
            if (table.size() != qsizetype(orig)) return {};
        } else {
            table = QByteArray(woff.constData() + offset, orig);
        }
        const int rec = 12 + i * 16;
        put32(out, rec, be32(e));            // tag
        put32(out, rec + 4, be32(e + 16));   // checksum
        put32(out, rec + 8, quint32(out.size()));
        put32(out, rec + 12, orig);
        out.append(table);
        while (out.size() % 4) out.append('\0');
    }
    return out;
}

namespace {

Face load(const QString& file) {
    Face out;
    if (file.isEmpty()) return out;
    int id = -1;
    if (file.endsWith(QLatin1String(".woff"))) {
        QFile f(file);
        const QByteArray sfnt = f.open(QIODevice::ReadOnly) ? sfntOfWoff(f.readAll()) : QByteArray();
        if (!sfnt.isEmpty()) id = QFontDatabase::addApplicationFontFromData(sfnt);
    }
    if (id < 0) id = QFontDatabase::addApplicationFont(file);
    if (id >= 0) {
        const QStringList fams = QFontDatabase::applicationFontFamilies(id);
        if (!fams.isEmpty()) out.family = fams.first();
    }
    return out;
}

struct Loaded {
    Face outlined;
    Face filled;
};

const Loaded& loaded() {
    static const Loaded l = [] {
        Loaded out;
        out.outlined = load(outlinedFile());
        out.filled = load(kFilledFile);
        if (out.outlined.family.isEmpty())
            qWarning(
                "icons: the outlined Material icon font is missing (scripts/deps fetches it); "
                "icons show in their filled form");
        if (out.outlined.family.isEmpty() && out.filled.family.isEmpty())
            qWarning("icons: no Material icon font found; icons show as blanks");
        return out;
    }();
    return l;
}

// The outlined font has no separate "_outline" glyphs: its plain glyph is that form.
char16_t outlinedCode(Icon icon) {
    switch (icon) {
        case info_outline:
            return 0xe88e;  // info
        case lock_outline:
            return lock;
        default:
            return icon;
    }
}

// The face and code point that draw `icon`: the outlined glyph when there is one, else
// the filled font's.
struct Glyph {
    const Face* face;
    char16_t code;
};
Glyph glyph(Icon icon) {
    const Loaded& l = loaded();
    const char16_t outlined = outlinedCode(icon);
    if (l.outlined.has(outlined)) return {&l.outlined, outlined};
    return {&l.filled, icon};
}

QFont fontOf(const Face& face, double pixelSize) {
    return fontOf(face.family, pixelSize);
}

}  // namespace

QString family() {
    const Loaded& l = loaded();
    return l.outlined.family.isEmpty() ? l.filled.family : l.outlined.family;
}

QFont font(double pixelSize) {
    const Loaded& l = loaded();
    return fontOf(l.outlined.family.isEmpty() ? l.filled : l.outlined, pixelSize);
}

bool has(Icon icon) {
    if (icon == none) return false;
    const Glyph g = glyph(icon);
    return g.face->has(g.code);
}

void paint(QPainter& p, const QRectF& box, Icon icon, const QColor& color, double size) {
    if (icon == none) return;
    p.save();
    p.setRenderHint(QPainter::TextAntialiasing);
    const Glyph g = glyph(icon);
    p.setFont(fontOf(*g.face, size));
    p.setPen(color);
    const QRectF square(box.center().x() - size / 2, box.center().y() - size / 2, size, size);
    p.drawText(square, Qt::AlignCenter, QString(QChar(g.code)));
    p.restore();
}

QPixmap pixmap(Icon icon, int size, const QColor& color, double dpr) {
    if (dpr <= 0) dpr = qApp ? qApp->devicePixelRatio() : 1.0;
    QPixmap pm(QSize(size, size) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    paint(p, QRectF(0, 0, size, size), icon, color, size);
    return pm;
}

QIcon icon(Icon code, const QColor& color, int size) {
    QIcon out;
    out.addPixmap(pixmap(code, size, color), QIcon::Normal);
    QColor dim = color;
    dim.setAlphaF(color.alphaF() * 0.38);
    out.addPixmap(pixmap(code, size, dim), QIcon::Disabled);
    return out;
}

}  // namespace tankora::icons
