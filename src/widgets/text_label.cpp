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

// A label that wraps: the toolkit lays its text out again for every height asked of a
// width, and a layout asks several times a pass (a settings page's tiles ask some
// thousand times as it opens), so the last answers are kept for the text, font and
// margins they were given for.
class WrappingLabel : public QLabel {
  public:
    using QLabel::QLabel;
    int heightForWidth(int w) const override {
        const Key key{w, text(), font(), contentsMargins(), margin(), indent(), wordWrap(), alignment()};
        for (const Answer& a : answers_)
            if (a.key == key) return a.height;
        const int h = QLabel::heightForWidth(w);
        answers_[next_] = {key, h};
        next_ = (next_ + 1) % kKept;
        return h;
    }

  private:
    struct Key {
        int width = -1;
        QString text;
        QFont font;
        QMargins margins;
        int margin = 0;
        int indent = 0;
        bool wrap = false;
        Qt::Alignment align;
        bool operator==(const Key& o) const {
            return width == o.width && wrap == o.wrap && margin == o.margin && indent == o.indent &&
                   align == o.align && margins == o.margins && text == o.text && font == o.font;
        }
    };
    struct Answer {
        Key key;
        int height = 0;
    };
    static constexpr int kKept = 4;
    mutable Answer answers_[kKept];
    mutable int next_ = 0;
};

}  // namespace

QLabel* label(const QString& text, const theme::TextStyle& style, const LabelOptions& o) {
    const bool wraps = o.wrap && !o.elide;
    QLabel* l = o.elide ? new ElidedLabel(text) : wraps ? new WrappingLabel(text) : new QLabel(text);
    QFont f = theme::font(style);
    if (o.letterSpacing != 0) f.setLetterSpacing(QFont::AbsoluteSpacing, o.letterSpacing);
    l->setFont(f);
    l->setTextFormat(Qt::PlainText);
    l->setAlignment(o.align);
    l->setWordWrap(wraps);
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
