#include "app/app_icon.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include "core/theme.h"
#include "widgets/logo.h"

namespace tankora::app {

QIcon windowIcon() {
    QIcon icon;
    for (const int size : kWindowIconSizes) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(theme::color(theme::navy));
        const double radius = 0.22 * size;
        p.drawRoundedRect(QRectF(0, 0, size, size), radius, radius);
        // The cylinder fills the tile's height but for a thin margin.
        const double inset = 0.06 * size;
        paintLogo(p, QRectF(inset, inset, size - 2 * inset, size - 2 * inset), Qt::white);
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

namespace {
void put16(QByteArray& out, quint16 v) {
    out.append(char(v & 0xFF));
    out.append(char(v >> 8));
}
void put32(QByteArray& out, quint32 v) {
    put16(out, quint16(v & 0xFFFF));
    put16(out, quint16(v >> 16));
}
}  // namespace

QByteArray windowIconFile() {
    const QIcon icon = windowIcon();
    QList<QByteArray> images;
    for (const int size : kWindowIconSizes) {
        const QImage img =
            icon.pixmap(QSize(size, size), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
        QByteArray png;
        QBuffer buf(&png);
        buf.open(QIODevice::WriteOnly);
        img.save(&buf, "PNG");
        images << png;
    }
    // The icon directory (reserved, type 1 = icon, count), one 16-byte entry per image,
    // then the images themselves; all numbers little-endian.
    QByteArray out;
    put16(out, 0);
    put16(out, 1);
    put16(out, quint16(images.size()));
    quint32 offset = 6 + 16 * quint32(images.size());
    int i = 0;
    for (const int size : kWindowIconSizes) {
        out.append(char(size >= 256 ? 0 : size));  // 0 stands for 256
        out.append(char(size >= 256 ? 0 : size));
        out.append(char(0));  // no palette
        out.append(char(0));
        put16(out, 1);   // colour planes
        put16(out, 32);  // bits per pixel
        put32(out, quint32(images[i].size()));
        put32(out, offset);
        offset += quint32(images[i].size());
        ++i;
    }
    for (const QByteArray& png : images) out += png;
    return out;
}

void setWindowIcon(QGuiApplication& app) {
    app.setWindowIcon(windowIcon());
}

}  // namespace tankora::app
