#include "widgets/cards.h"

#include <QChildEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <cmath>

#include "widgets/labels.h"
#include "widgets/paint_util.h"

namespace tankora {

using detail::plainLabel;

// ---- SectionHeader, EmptyState ----------------------------------------------------

SectionHeader::SectionHeader(const QString& title, QWidget* trailing, QWidget* parent) : QWidget(parent) {
    auto* lay = new QHBoxLayout(this);
    lay->setContentsMargins(14, 18, 8, 8);
    title_ = plainLabel(title, 15, QFont::ExtraBold, theme::ink);
    QFont f = title_->font();
    f.setLetterSpacing(QFont::AbsoluteSpacing, -0.1);
    title_->setFont(f);
    lay->addWidget(title_, 1);
    if (trailing) lay->addWidget(trailing);
}
void SectionHeader::setTitle(const QString& title) {
    title_->setText(title);
}
QString SectionHeader::title() const {
    return title_->text();
}

EmptyState::EmptyState(icons::Icon icon, const QString& text, QWidget* button, QWidget* parent)
    : QWidget(parent), icon_(icon) {
    setObjectName(QStringLiteral("emptyState"));
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(32, 32, 32, 32);
    lay->setSpacing(0);
    lay->addStretch();
    auto* mark = new IconBox(icon, theme::color(theme::muted, 0.45), 52, 52, Qt::transparent);
    lay->addWidget(mark, 0, Qt::AlignHCenter);
    lay->addSpacing(10);
    text_ = plainLabel(text, 13.5, QFont::Normal, theme::muted);
    text_->setAlignment(Qt::AlignHCenter);
    text_->setWordWrap(true);
    lay->addWidget(text_);
    if (button) {
        lay->addSpacing(14);
        lay->addWidget(button, 0, Qt::AlignHCenter);
    }
    lay->addStretch();
}
QString EmptyState::text() const {
    return text_->text();
}
void EmptyState::setText(const QString& text) {
    text_->setText(text);
}

// ---- Panel ----------------------------------------------------------------------

namespace {

// The pixels of a rounded rectangle of radius `r`, row by row: a pixel belongs to it
// when its centre lies half a pixel inside the rounded outline, so the pixels the curve
// only grazes keep the card's own smooth edge.
QRegion roundedRegion(const QRect& box, int r) {
    r = std::min({r, box.width() / 2, box.height() / 2});
    if (r <= 0 || box.isEmpty()) return QRegion(box);
    // Rows 0..r hold the curve: the last of them too, where the straight side starts half
    // a pixel down.
    QRegion out(box.adjusted(0, r + 1, 0, -(r + 1)));
    const double inner = r - 0.5;
    for (int y = 0; y <= r; ++y) {
        const double dy = r - (y + 0.5);
        const double q = inner * inner - dy * dy;
        const int cut = q <= 0 ? r + 1 : int(std::ceil(r - std::sqrt(q) - 0.5));
        const int w = box.width() - 2 * cut;
        if (w <= 0) continue;
        out += QRect(box.left() + cut, box.top() + y, w, 1);
        out += QRect(box.left() + cut, box.bottom() - y, w, 1);
    }
    return out;
}

}  // namespace

// The card's inside. Its mask keeps children within the rounded corners; the mask is
// aliased, so a border drawn over the children smooths the corners again. Masking this
// inner widget, not the panel, leaves the panel's shadow outside the card untouched.
class Panel::Inside : public QWidget {
  public:
    explicit Inside(Panel* panel) : QWidget(panel) { edge_ = new Edge(this); }

  protected:
    void resizeEvent(QResizeEvent* e) override {
        QWidget::resizeEvent(e);
        setMask(roundedRegion(rect(), int(std::lround(theme::cardDecoration().radius))));
        edge_->setGeometry(rect());
    }
    void childEvent(QChildEvent* e) override {
        QWidget::childEvent(e);
        // Widgets added later stack above the edge: lift it back over them.
        if (edge_ && e->child() != edge_ && (e->added() || e->polished())) edge_->raise();
    }

  private:
    class Edge : public QWidget {
      public:
        explicit Edge(QWidget* parent) : QWidget(parent) {
            setAttribute(Qt::WA_TransparentForMouseEvents);
            setFocusPolicy(Qt::NoFocus);
        }

      protected:
        void paintEvent(QPaintEvent*) override {
            const theme::CardDecoration d = theme::cardDecoration();
            if (d.borderWidth <= 0) return;
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(d.border, d.borderWidth));
            p.setBrush(Qt::NoBrush);
            const double h = d.borderWidth / 2;
            p.drawRoundedRect(QRectF(rect()).adjusted(h, h, -h, -h), d.radius, d.radius);
        }
    };
    QPointer<Edge> edge_;
};

Panel::Panel(QWidget* child, QMargins inset, QMargins margin, QColor color, QWidget* parent)
    : QWidget(parent), margin_(margin), color_(color) {
    auto* outer = new QVBoxLayout(this);
    // The shadow needs room outside the card.
    outer->setContentsMargins(margin);
    outer->setSpacing(0);
    inside_ = new Inside(this);
    outer->addWidget(inside_);
    body_ = new QVBoxLayout(inside_);
    body_->setContentsMargins(inset);
    body_->setSpacing(8);
    if (child) body_->addWidget(child);
}
void Panel::setColor(const QColor& c) {
    color_ = c;
    update();
}
void Panel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    theme::CardDecoration d = theme::cardDecoration();
    d.fill = color_;
    paint::card(p, QRectF(rect()).marginsRemoved(margin_), d);
}

// ---- StatTile -------------------------------------------------------------------

StatTile::StatTile(const QString& label, const QString& value, icons::Icon icon, QColor color,
                   std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), onTap_(std::move(onTap)) {
    auto* lay = new QHBoxLayout(this);
    lay->setContentsMargins(12 + 5, 12 + 5, 10 + 5, 12 + 5);
    lay->setSpacing(10);
    lay->addWidget(new IconBox(icon, color, 34, 19), 0, Qt::AlignTop);
    auto* col = new QVBoxLayout;
    col->setSpacing(8);
    value_ = new FitLabel(value, 22, QFont::Black, theme::color(theme::ink));
    value_->setLetterSpacing(-0.3);
    label_ = new FitLabel(label, 12, QFont::Bold, theme::color(theme::muted));
    col->addWidget(value_);
    col->addWidget(label_);
    lay->addLayout(col, 1);
    if (onTap_) setCursor(Qt::PointingHandCursor);
}
void StatTile::setValue(const QString& value) {
    value_->setText(value);
}
QString StatTile::value() const {
    return value_->text();
}
QString StatTile::label() const {
    return label_->text();
}
void StatTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    theme::CardDecoration d = theme::cardDecoration();
    const QRectF box = QRectF(rect()).adjusted(5, 5, -5, -5);
    paint::card(p, box, d);
    if (hover_ && onTap_) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgba(theme::hover));
        p.drawRoundedRect(box, d.radius, d.radius);
    }
}
void StatTile::mouseReleaseEvent(QMouseEvent* e) {
    if (onTap_ && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) onTap_();
}
void StatTile::enterEvent(QEnterEvent*) {
    hover_ = true;
    update();
}
void StatTile::leaveEvent(QEvent*) {
    hover_ = false;
    update();
}

}  // namespace tankora
