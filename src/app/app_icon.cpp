#include "app/app_icon.h"

#include <QGuiApplication>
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

void setWindowIcon(QGuiApplication& app) {
    app.setWindowIcon(windowIcon());
}

}  // namespace tankora::app
