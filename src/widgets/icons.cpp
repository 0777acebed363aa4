#include "widgets/icons.h"

#include <QCoreApplication>
#include <QDir>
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
#ifdef TANKORA_BUILD_FONT_DIR
    dirs << QStringLiteral(TANKORA_BUILD_FONT_DIR);
#endif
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

Face load(const QString& file) {
    Face out;
    if (file.isEmpty()) return out;
    const int id = QFontDatabase::addApplicationFont(file);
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
