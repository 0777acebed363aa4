#include "widgets/paint_util.h"

#include <QFocusEvent>
#include <QFontMetricsF>
#include <QTextLayout>

#include <cmath>

namespace tankora::paint {

QFont font(double size, int weight, double letterSpacing) {
    QFont f = theme::font(size, QFont::Weight(weight));
    if (letterSpacing != 0) f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    return f;
}

void textColor(QWidget* w, const QColor& c) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, c);
    w->setPalette(pal);
    // Inside a button (a clickable row, a settings tile) a widget takes the button's
    // roles, and would paint in the button text colour whatever its palette says.
    w->setForegroundRole(QPalette::WindowText);
}

QColor alpha(QRgb c, double opacity) {
    return alpha(QColor::fromRgba(c), opacity);
}

QColor alpha(const QColor& c, double opacity) {
    QColor out = c;
    out.setAlphaF(std::clamp(c.alphaF() * opacity, 0.0, 1.0));
    return out;
}

double textWidth(const QString& text, const QFont& f) {
    return QFontMetricsF(f).horizontalAdvance(text);
}

void fitted(QPainter& p, const QRectF& box, const QString& text, const QFont& f, const QColor& c,
            Qt::Alignment align) {
    const double w = textWidth(text, f);
    p.save();
    p.setFont(f);
    p.setPen(c);
    if (w <= box.width() || w <= 0) {
        p.drawText(box, int(align) | Qt::TextSingleLine, text);
    } else {
        // Shrunk, the text fills the box's width exactly, so alignment no longer matters.
        const double s = box.width() / w;
        p.translate(box.topLeft());
        p.scale(s, s);
        p.drawText(QRectF(0, 0, w, box.height() / s), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   text);
    }
    p.restore();
}

namespace {

struct Laid {
    QStringList lines;
    double lineHeight = 0;
};

Laid layoutLines(const QString& text, const QFont& f, double width, int maxLines) {
    Laid out;
    const QFontMetricsF fm(f);
    out.lineHeight = fm.lineSpacing();
    QTextLayout layout(text, f);
    QTextOption opt;
    opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(opt);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        if (int(out.lines.size()) == maxLines - 1) {
            // The last allowed line takes the rest, cut with an ellipsis.
            const QString rest = text.mid(line.textStart()).simplified();
            out.lines.push_back(fm.elidedText(rest, Qt::ElideRight, width));
            break;
        }
        out.lines.push_back(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    if (out.lines.isEmpty()) out.lines.push_back(QString());
    return out;
}

}  // namespace

double linesHeight(const QString& text, const QFont& f, double width, int maxLines) {
    const Laid l = layoutLines(text, f, width, maxLines);
    return l.lines.size() * l.lineHeight;
}

void lines(QPainter& p, const QRectF& box, const QString& text, const QFont& f, const QColor& c, int maxLines,
           Qt::Alignment align) {
    const Laid l = layoutLines(text, f, box.width(), maxLines);
    const double total = l.lines.size() * l.lineHeight;
    double y = box.top();
    if (align & Qt::AlignVCenter) y = box.top() + (box.height() - total) / 2;
    if (align & Qt::AlignBottom) y = box.bottom() - total;
    p.save();
    p.setFont(f);
    p.setPen(c);
    const Qt::Alignment h = align & Qt::AlignHorizontal_Mask;
    for (const QString& s : l.lines) {
        p.drawText(QRectF(box.left(), y, box.width(), l.lineHeight),
                   int(h | Qt::AlignVCenter) | Qt::TextSingleLine, s);
        y += l.lineHeight;
    }
    p.restore();
}

void card(QPainter& p, const QRectF& box, const theme::CardDecoration& d) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // The blur approximated by a few growing, fading rings.
    const int steps = 5;
    for (int i = steps; i >= 1; --i) {
        const double grow = d.shadowBlur * i / (2.0 * steps);
        QColor s = d.shadow;
        // Stacked, the rings reach about 70 % of the shadow's alpha next to the card
        // and fade outwards: a soft edge rather than a grey frame.
        s.setAlphaF(d.shadow.alphaF() * 0.7 / steps);
        p.setBrush(s);
        p.drawRoundedRect(box.adjusted(-grow, -grow + d.shadowOffsetY, grow, grow + d.shadowOffsetY),
                          d.radius + grow, d.radius + grow);
    }
    p.setBrush(d.fill);
    p.setPen(QPen(d.border, d.borderWidth));
    const double h = d.borderWidth / 2;
    p.drawRoundedRect(box.adjusted(h, h, -h, -h), d.radius, d.radius);
    p.restore();
}

}  // namespace tankora::paint

namespace tankora::focus_look {
namespace {
const char* const kKeyboardFocus = "tankoraKeyboardFocus";
}

void note(QWidget* w, QFocusEvent* e) {
    if (!w || !e) return;
    bool keys = false;
    if (e->gotFocus()) {
        const Qt::FocusReason r = e->reason();
        keys = r == Qt::TabFocusReason || r == Qt::BacktabFocusReason || r == Qt::ShortcutFocusReason;
    }
    w->setProperty(kKeyboardFocus, keys);
    w->update();
}

bool showRing(const QWidget* w) {
    return w && w->hasFocus() && w->isEnabled() && w->property(kKeyboardFocus).toBool();
}

void paintRing(QPainter& p, const QRectF& box, double radius, const QColor& ground) {
    const bool dark = ground.alpha() > 128 && ground.lightnessF() < 0.5;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(dark ? QColor(255, 255, 255, 220) : theme::color(theme::navy), 2));
    p.drawRoundedRect(box.adjusted(1.5, 1.5, -1.5, -1.5), std::max(0.0, radius - 1), std::max(0.0, radius - 1));
    p.restore();
}

}  // namespace tankora::focus_look
