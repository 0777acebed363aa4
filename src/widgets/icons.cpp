#include "widgets/icons.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QPainter>
#include <QRawFont>

namespace tankora::icons {
namespace {

const QString kFontFile =
    QStringLiteral("/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf");

struct Loaded {
    QString family;
    QRawFont raw;
};

const Loaded& loaded() {
    static const Loaded l = [] {
        Loaded out;
        const int id = QFontDatabase::addApplicationFont(kFontFile);
        if (id >= 0) {
            const QStringList fams = QFontDatabase::applicationFontFamilies(id);
            if (!fams.isEmpty()) out.family = fams.first();
        } else {
            qWarning("icons: the Material icon font is missing; icons show as blanks");
        }
        out.raw = QRawFont(kFontFile, 24);
        return out;
    }();
    return l;
}

}  // namespace

QString family() {
    return loaded().family;
}

QFont font(double pixelSize) {
    QFont f(family());
    f.setPixelSize(std::max(1, int(std::lround(pixelSize))));
    f.setStyleStrategy(QFont::NoFontMerging);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

bool has(Icon icon) {
    const QRawFont& raw = loaded().raw;
    return icon != none && raw.isValid() && raw.supportsCharacter(QChar(icon));
}

void paint(QPainter& p, const QRectF& box, Icon icon, const QColor& color, double size) {
    if (icon == none) return;
    p.save();
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(font(size));
    p.setPen(color);
    const QRectF square(box.center().x() - size / 2, box.center().y() - size / 2, size, size);
    p.drawText(square, Qt::AlignCenter, QString(QChar(icon)));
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
