/*
 * Paints the gas-cylinder-and-flame mark in code, and shows it in a fixed-size widget that keeps
 * the painted result in a pixmap. paintLogo draws over any rectangle using fractions of its width
 * and height, so the caller's area sets the scale and the shape. TankLogo::paintEvent repaints
 * that pixmap only when it is empty, when the cylinder colour has changed, or when the widget size
 * times the pixel ratio no longer matches; otherwise it just copies the pixmap.
 */
#include "widgets/logo.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "core/theme.h"

namespace tankora {

void paintLogo(QPainter& p, const QRectF& area, const QColor& color) {
    const double w = area.width();
    const double h = area.height();
    const double c = 0.5 * w;
    // Flame offsets scale with width, not height. With w=100, u=115, so the outer flame's right
    // control point sits at 50+0.17*115 ≈ 69.6.
    const double u = 1.15 * w;
    // The save and restore pair keeps the translation, hint, pen and brush from reaching the
    // caller's painter.
    p.save();
    p.translate(area.topLeft());
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // Turns fractions of the area into a rectangle. With w=h=100, R(0.44,0.06,0.56,0.14) gives
    // (44,6,12,8).
    const auto R = [&](double l, double t, double r, double b) {
        return QRectF(l * w, t * h, (r - l) * w, (b - t) * h);
    };

    // Cylinder: valve, collar, body and foot overlap a little, so in one colour they read as one outline.
    p.setBrush(color);
    p.drawRect(R(0.44, 0.06, 0.56, 0.14));
    p.drawRoundedRect(R(0.34, 0.13, 0.66, 0.22), 0.025 * w, 0.025 * w);
    p.drawRoundedRect(R(0.21, 0.21, 0.79, 0.91), 0.18 * w, 0.18 * w);
    p.drawRect(R(0.27, 0.89, 0.73, 0.94));

    // Outer flame: a teardrop bulging right, with a small notch curling in at the upper left.
    QPainterPath outer(QPointF(c, 0.33 * h));
    outer.cubicTo(QPointF(c + 0.17 * u, 0.491 * h), QPointF(c + 0.15 * u, 0.767 * h), QPointF(c, 0.79 * h));
    outer.cubicTo(QPointF(c - 0.15 * u, 0.767 * h), QPointF(c - 0.16 * u, 0.56 * h),
                  QPointF(c - 0.06 * u, 0.4565 * h));
    outer.cubicTo(QPointF(c - 0.05 * u, 0.5485 * h), QPointF(c - 0.01 * u, 0.5715 * h),
                  QPointF(c + 0.01 * u, 0.5485 * h));
    outer.cubicTo(QPointF(c - 0.02 * u, 0.468 * h), QPointF(c - 0.02 * u, 0.399 * h), QPointF(c, 0.33 * h));
    outer.closeSubpath();
    QLinearGradient og(QPointF(c, 0.33 * h), QPointF(c, 0.79 * h));
    og.setColorAt(0, QColor(0xFF, 0x9A, 0x4D));
    og.setColorAt(0.55, QColor(0xF2, 0x6B, 0x1D));
    og.setColorAt(1, QColor(0xE2, 0x54, 0x0E));
    p.setBrush(og);
    p.drawPath(outer);

    // Inner flame: a smaller drop in the lower half.
    QPainterPath inner(QPointF(c, 0.56 * h));
    inner.cubicTo(QPointF(c + 0.08 * u, 0.6405 * h), QPointF(c + 0.06 * u, 0.7555 * h),
                  QPointF(c, 0.76125 * h));
    inner.cubicTo(QPointF(c - 0.06 * u, 0.7555 * h), QPointF(c - 0.07 * u, 0.652 * h), QPointF(c, 0.56 * h));
    inner.closeSubpath();
    QLinearGradient ig(QPointF(c, 0.56 * h), QPointF(c, 0.76125 * h));
    ig.setColorAt(0, QColor(0xFF, 0xE0, 0x8A));
    ig.setColorAt(1, QColor(0xFF, 0xC2, 0x3D));
    p.setBrush(ig);
    p.drawPath(inner);
    p.restore();
}

TankLogo::TankLogo(double size, bool light, QWidget* parent) : QWidget(parent), size_(size), light_(light) {
    setObjectName(QStringLiteral("tankLogo"));
    // Rounds to whole pixels, so a size of 31.5 gives 32.
    const int s = int(std::lround(size));
    setFixedSize(s, s);
    setAttribute(Qt::WA_TranslucentBackground);
}

void TankLogo::setLight(bool light) {
    // Skipping an unchanged value avoids a needless repaint.
    if (light_ == light) return;
    light_ = light;
    update();
}

QColor TankLogo::color() const {
    return light_ ? QColor(Qt::white) : theme::color(theme::navy);
}

void TankLogo::paintEvent(QPaintEvent*) {
    const double dpr = devicePixelRatioF();
    const QColor col = color();
    if (cache_.isNull() || cacheColor_ != col || cache_.size() != size() * dpr) {
        // The buffer is sized in device pixels. Setting its ratio lets paintLogo work in logical
        // widget coordinates and still fill it.
        cache_ = QPixmap(size() * dpr);
        cache_.setDevicePixelRatio(dpr);
        cache_.fill(Qt::transparent);
        QPainter cp(&cache_);
        paintLogo(cp, QRectF(0, 0, width(), height()), col);
        cacheColor_ = col;
        ++renders_;
    }
    QPainter p(this);
    p.drawPixmap(0, 0, cache_);
}

}  // namespace tankora
