#include "widgets/text_label.h"

#include <QPainter>

#include "widgets/paint_util.h"

namespace tankora::common {
namespace {

// One line cut with an ellipsis at the label's width; text() keeps the whole text.
class ElidedLabel : public QLabel {
  public:
    using QLabel::QLabel;
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setFont(font());
        p.setPen(palette().color(QPalette::WindowText));
        const QRect r = contentsRect();
        p.drawText(r, int(alignment()) | Qt::TextSingleLine,
                   fontMetrics().elidedText(text(), Qt::ElideRight, r.width()));
    }
};

}  // namespace

QLabel* label(const QString& text, const theme::TextStyle& style, const LabelOptions& o) {
    QLabel* l = o.elide ? new ElidedLabel(text) : new QLabel(text);
    QFont f = theme::font(style);
    if (o.letterSpacing != 0) f.setLetterSpacing(QFont::AbsoluteSpacing, o.letterSpacing);
    l->setFont(f);
    l->setTextFormat(Qt::PlainText);
    l->setAlignment(o.align);
    l->setWordWrap(o.wrap && !o.elide);
    paint::textColor(l, o.color.isValid() ? o.color : QColor::fromRgba(style.color));
    return l;
}

QLabel* label(const QString& text, double size, QFont::Weight weight, QRgb color, const LabelOptions& o) {
    return label(text, theme::TextStyle{size, weight, color}, o);
}

QLabel* iconLabel(icons::Icon icon, int size, const QColor& color) {
    auto* l = new QLabel;
    l->setPixmap(icons::pixmap(icon, size, color));
    l->setFixedSize(size, size);
    l->setAlignment(Qt::AlignCenter);
    return l;
}

}  // namespace tankora::common
