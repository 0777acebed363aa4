/*
 * Provides the small display widgets pages are built from: self-painted labels, icon, tag and
 * initials boxes, key/value rows, headers, card panels, stat tiles, balance figures, a tile grid,
 * a two-column split, the app bar, a tab bar and a spinner. Most draw themselves in paintEvent
 * from theme values. Setters store state, then call update() to repaint and updateGeometry() when
 * the size hint depends on what changed. Free painting functions (paintTag, paintInitials,
 * BalanceText::paint) draw the same look into any painter, and the widgets themselves call them.
 * WideGrid places its tiles by hand through place(), which both measures and applies.
 */
#include "widgets/display.h"

#include <QChildEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimerEvent>
#include <QVBoxLayout>

#include <cmath>

#include "core/fmt.h"
#include "core/strings.h"
#include "widgets/nav.h"
#include "widgets/paint_util.h"

namespace tankora {
namespace {

// Plain text format, so markup characters in names and amounts show as typed. The transparent
// background lets the parent's painted fill show through.
QLabel* plainLabel(const QString& text, double size, int weight, QRgb color) {
    auto* l = new QLabel(text);
    l->setTextFormat(Qt::PlainText);
    l->setFont(paint::font(size, weight));
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(theme::css(color)));
    return l;
}

// The money text of an amount without its sign (a negative zero shows as 0).
QString unsignedMoney(double amount) {
    return fmt::money(std::abs(amount) + 0.0);
}

}  // namespace

// ---- FitLabel ---------------------------------------------------------------

FitLabel::FitLabel(const QString& text, double size, int weight, QColor color, QWidget* parent)
    : QWidget(parent), text_(text), size_(size), weight_(weight), color_(color) {
    // Fixed height with a preferred width; together with the zero minimum width below, layouts may
    // squeeze it narrower than its text.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}
// The size hint is the text's advance, so a text change must also notify the layout.
void FitLabel::setText(const QString& text) {
    text_ = text;
    updateGeometry();
    update();
}
void FitLabel::setColor(const QColor& c) {
    color_ = c;
    update();
}
void FitLabel::setAlignment(Qt::Alignment a) {
    align_ = a;
    update();
}
void FitLabel::setLetterSpacing(double px) {
    spacing_ = px;
    updateGeometry();
}
void FitLabel::setElide(bool on) {
    elide_ = on;
    update();
}
QFont FitLabel::textFont() const {
    return paint::font(size_, weight_, spacing_);
}
QSize FitLabel::sizeHint() const {
    const QFontMetricsF fm(textFont());
    return {int(std::ceil(fm.horizontalAdvance(text_))), int(std::ceil(fm.height()))};
}
QSize FitLabel::minimumSizeHint() const {
    return {0, sizeHint().height()};
}
void FitLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    // Eliding cuts the text at the widget width with an ellipsis on one line; otherwise the
    // fitting is left to paint::fitted.
    if (elide_) {
        const QFont f = textFont();
        p.setFont(f);
        p.setPen(color_);
        p.drawText(rect(), int(align_) | Qt::TextSingleLine,
                   QFontMetrics(f).elidedText(text_, Qt::ElideRight, width()));
    } else {
        paint::fitted(p, rect(), text_, textFont(), color_, align_);
    }
}

BtnText::BtnText(const QString& text, const theme::TextStyle& style, QWidget* parent)
    : FitLabel(text, style.size, style.weight, QColor::fromRgba(style.color), parent) {
    setAlignment(Qt::AlignCenter);
    // Shrinks rather than pushing its button wider.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// ---- IconBox, Tag, InitialsBox --------------------------------------------------

IconBox::IconBox(icons::Icon icon, QColor color, int size, int iconSize, QColor background, QWidget* parent)
    : QWidget(parent), icon_(icon), color_(color), size_(size), iconSize_(iconSize), background_(background) {
    // Always a fixed square of `size`; the glyph inside is drawn at iconSize.
    setFixedSize(size, size);
}
void IconBox::setIcon(icons::Icon icon) {
    icon_ = icon;
    update();
}
void IconBox::setColor(const QColor& c) {
    color_ = c;
    update();
}
void IconBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // Without an explicit background the box is a 12% tint of the icon colour. The corner radius
    // is 0.28 of the size, so a 34 box gets 9.52.
    p.setBrush(background_.isValid() ? background_ : paint::alpha(color_, 0.12));
    const double r = 0.28 * size_;
    p.drawRoundedRect(QRectF(rect()), r, r);
    icons::paint(p, rect(), icon_, color_, iconSize_);
}

// Shared by sizeHint and paintTag, so the measured and the drawn size use the same font.
QFont Tag::font() {
    return paint::font(10.5, QFont::ExtraBold, 0.2);
}

Tag::Tag(const QString& text, QColor color, QWidget* parent) : QWidget(parent), text_(text), color_(color) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}
void Tag::set(const QString& text, QColor color) {
    text_ = text;
    color_ = color;
    updateGeometry();
    update();
}
QSize Tag::sizeHint() const {
    const QFontMetricsF fm(font());
    // The +14 is the 7 px padding on each side that paintTag keeps around the text; the +4 is the
    // vertical padding.
    return {int(std::ceil(fm.horizontalAdvance(text_) + 14)), int(std::ceil(fm.height() + 4))};
}
void Tag::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintTag(p, rect(), text_, color_, Qt::AlignLeft | Qt::AlignVCenter);
}

QSizeF paintTag(QPainter& p, const QRectF& box, const QString& text, const QColor& color,
                Qt::Alignment align) {
    const QFont f = Tag::font();
    const QFontMetricsF fm(f);
    // The width is capped at the box. Example: a box 100 wide and a text advance of 120 give a
    // 100-wide pill whose text is elided to 86. The pill is centred vertically, starts at the left
    // by default, and right or horizontal-centre alignment moves it.
    const QSizeF s(std::min(box.width(), fm.horizontalAdvance(text) + 14), fm.height() + 4);
    double x = box.left();
    if (align & Qt::AlignRight) x = box.right() - s.width();
    if (align & Qt::AlignHCenter) x = box.center().x() - s.width() / 2;
    const QRectF r(x, box.center().y() - s.height() / 2, s.width(), s.height());
    // save()/restore() leave the caller's painter state as it was, since callers may paint several
    // tags in a row.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(paint::alpha(color, 0.12));
    p.drawRoundedRect(r, 6, 6);
    p.setFont(f);
    p.setPen(color);
    p.drawText(r.adjusted(7, 0, -7, 0), Qt::AlignCenter | Qt::TextSingleLine,
               fm.elidedText(text, Qt::ElideRight, r.width() - 14));
    p.restore();
    return s;
}

InitialsBox::InitialsBox(const QString& name, int size, QColor color, QWidget* parent)
    : QWidget(parent), initials_(fmt::initials(name)), size_(size), color_(color) {
    setFixedSize(size, size);
}
void InitialsBox::set(const QString& name, QColor color) {
    initials_ = fmt::initials(name);
    color_ = color;
    update();
}
void InitialsBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintInitials(p, rect(), initials_, color_);
}

void paintInitials(QPainter& p, const QRectF& box, const QString& initials, const QColor& color) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(paint::alpha(color, 0.12));
    // Radius and font scale with the box, so a 40 box gets an 11.2 radius and a 14.4 px font.
    const double r = 0.28 * box.width();
    p.drawRoundedRect(box, r, r);
    p.setFont(paint::font(0.36 * box.width(), QFont::ExtraBold));
    p.setPen(color);
    p.drawText(box, Qt::AlignCenter, initials);
    p.restore();
}

// ---- KV, SectionHeader, EmptyState ---------------------------------------------

KV::KV(const QString& label, const QString& value, bool strong, QColor valueColor, double size,
       QWidget* parent)
    : QWidget(parent), strong_(strong) {
    // The label takes the stretch, which pushes the value to the right edge. `strong` raises both
    // weights and turns the label from muted to ink.
    auto* lay = new QHBoxLayout(this);
    lay->setContentsMargins(0, 3, 0, 3);
    lay->setSpacing(8);
    label_ =
        plainLabel(label, size, strong ? QFont::Bold : QFont::Medium, strong ? theme::ink : theme::muted);
    value_ = plainLabel(value, size, strong ? QFont::ExtraBold : QFont::DemiBold, theme::ink);
    value_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lay->addWidget(label_, 1);
    lay->addWidget(value_);
    // Applies the value colour through the same path as later updates; an invalid colour falls
    // back to ink.
    setValue(value, valueColor);
}
void KV::setValue(const QString& value, QColor valueColor) {
    value_->setText(value);
    value_->setStyleSheet(
        QStringLiteral("color: %1; background: transparent;")
            .arg(valueColor.isValid() ? valueColor.name(QColor::HexArgb) : theme::css(theme::ink)));
}
QString KV::label() const {
    return label_->text();
}
QString KV::value() const {
    return value_->text();
}

SectionHeader::SectionHeader(const QString& title, QWidget* trailing, QWidget* parent) : QWidget(parent) {
    auto* lay = new QHBoxLayout(this);
    lay->setContentsMargins(14, 18, 8, 8);
    title_ = plainLabel(title, 15, QFont::ExtraBold, theme::ink);
    QFont f = title_->font();
    // A slight negative absolute letter spacing on top of the plain label font.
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
    : QWidget(parent) {
    setObjectName(QStringLiteral("emptyState"));
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(32, 32, 32, 32);
    lay->setSpacing(0);
    // The stretches above and below centre the icon, text and optional button vertically. The icon
    // box gets a transparent background, so no tinted square is drawn behind the 45% muted glyph.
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

Button* headerAction(icons::Icon icon, const QString& label, std::function<void()> onPressed, bool danger,
                     QWidget* parent) {
    auto* b = new Button(Button::Kind::outlined, label, icon, parent);
    b->setContentsMargins(8, 0, 0, 0);
    b->setMinHeight(40);
    b->setGlyphSize(18);
    b->setBackground(Qt::white);
    if (danger) {
        b->setColor(theme::color(theme::errorRed));
        b->setBorderColor(theme::color(theme::errorRed, 0.5));
    } else {
        b->setColor(theme::color(theme::navy));
        b->setBorderColor(theme::color(theme::line));
    }
    // An empty callback leaves the button disabled and unconnected. Danger switches the text to
    // red and the border to half-alpha red.
    b->setEnabled(bool(onPressed));
    if (onPressed) QObject::connect(b, &QAbstractButton::clicked, b, [onPressed] { onPressed(); });
    return b;
}

// ---- Panel, PageBody, BottomActionBar -----------------------------------------

namespace {

// The pixels of a rounded rectangle of radius `r`, row by row: a pixel belongs to it
// when its centre lies half a pixel inside the rounded outline, so the pixels the curve
// only grazes keep the card's own smooth edge.
QRegion roundedRegion(const QRect& box, int r) {
    // The radius is capped at half the smaller side, and a zero radius or an empty box yields the
    // plain rectangle. The middle band holds every row except the r + 1 at the top and at the
    // bottom; those rows are added one at a time below.
    r = std::min({r, box.width() / 2, box.height() / 2});
    if (r <= 0 || box.isEmpty()) return QRegion(box);
    // Rows 0..r hold the curve: the last of them too, where the straight side starts half
    // a pixel down.
    QRegion out(box.adjusted(0, r + 1, 0, -(r + 1)));
    const double inner = r - 0.5;
    for (int y = 0; y <= r; ++y) {
        const double dy = r - (y + 0.5);
        const double q = inner * inner - dy * dy;
        // For row y, the circle of radius r - 0.5 centred r pixels in gives the left edge r -
        // sqrt(q); cut is the first column whose centre lies inside it. Example r = 4: rows 0..4
        // get cuts 5, 2, 1, 1, 1. Row 0 has q = 0, so it takes the full r + 1 cut.
        const int cut = q <= 0 ? r + 1 : int(std::ceil(r - std::sqrt(q) - 0.5));
        const int w = box.width() - 2 * cut;
        // Boxes too narrow for a row's cut skip that row; each kept row is mirrored to the bottom.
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
        // The mask follows every resize, using the theme's card radius rounded to whole pixels;
        // the edge overlay always covers the whole inside.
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
            // The overlay lets clicks reach the children under it and never takes focus.
            setAttribute(Qt::WA_TransparentForMouseEvents);
            setFocusPolicy(Qt::NoFocus);
        }

      protected:
        void paintEvent(QPaintEvent*) override {
            const theme::CardDecoration d = theme::cardDecoration();
            // With no border width nothing smooths the masked corners, and they stay aliased.
            if (d.borderWidth <= 0) return;
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(d.border, d.borderWidth));
            p.setBrush(Qt::NoBrush);
            // Inset by half the pen so the whole stroke falls inside the widget.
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
    // Keeps the theme's card decoration but replaces its fill with the panel's own colour.
    d.fill = color_;
    paint::card(p, QRectF(rect()).marginsRemoved(margin_), d);
}

PageBody::PageBody(QWidget* child, int maxWidth, QWidget* parent) : QWidget(parent) {
    auto* lay = new QHBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    // No alignment flags: with them the layout would shrink the child to its size hint.
    // The child takes the full height and the width up to `maxWidth`; the stretch
    // after it takes what is left, so it stays at the left.
    if (maxWidth > 0) child->setMaximumWidth(maxWidth);
    lay->addWidget(child, 1);
    if (maxWidth > 0) lay->addStretch(0);
}

BottomActionBar::BottomActionBar(QWidget* child, QWidget* parent) : QWidget(parent) {
    auto* lay = new QHBoxLayout(this);
    lay->setContentsMargins(12, 12, 12, 12);
    lay->setSpacing(0);
    // As in PageBody: the child grows up to 560 at the left, the stretch takes the rest.
    child->setMaximumWidth(560);
    lay->addWidget(child, 1);
    lay->addStretch(0);
}
void BottomActionBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), theme::color(theme::page));
    // The soft shadow above, drawn as a short fade inside the bar's top edge.
    QLinearGradient g(0, 0, 0, 6);
    g.setColorAt(0, paint::alpha(theme::navy, 0.06));
    g.setColorAt(1, Qt::transparent);
    p.fillRect(QRect(0, 0, width(), 6), g);
}

// ---- StatTile -------------------------------------------------------------------

StatTile::StatTile(const QString& label, const QString& value, icons::Icon icon, QColor color,
                   std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), onTap_(std::move(onTap)) {
    auto* lay = new QHBoxLayout(this);
    // Each margin adds 5 for the band paintEvent leaves between the widget edge and the card, so
    // the content keeps 12/10 px inside the card itself.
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
    // The pointer cursor, hover shading and tap all depend on a callback being set.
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
    // Fires on release only if the left button is released inside the tile, so pressing and
    // dragging out cancels the tap.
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

// ---- Balance ------------------------------------------------------------------

BalanceMeaning balanceMeaning(double amount) {
    // A tolerance of 0.009: 0.005 counts as clear and 0.01 as receive. A positive amount is shown
    // in error red, a negative one in green, and clear in muted.
    if (amount > 0.009) return BalanceMeaning::receive;
    if (amount < -0.009) return BalanceMeaning::extra;
    return BalanceMeaning::clear;
}
QColor balanceColor(BalanceMeaning m) {
    switch (m) {
        case BalanceMeaning::receive:
            return theme::color(theme::errorRed);
        case BalanceMeaning::extra:
            return theme::color(theme::green);
        case BalanceMeaning::clear:
            break;
    }
    return theme::color(theme::muted);
}
QString balanceWord(BalanceMeaning m) {
    switch (m) {
        case BalanceMeaning::receive:
            return strings::t("bal_receive");
        case BalanceMeaning::extra:
            return strings::t("bal_extra");
        case BalanceMeaning::clear:
            break;
    }
    return strings::t("bal_clear");
}

BalanceText::BalanceText(double amount, double size, bool showWord, QWidget* parent)
    : QWidget(parent), amount_(amount), size_(size), showWord_(showWord) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}
void BalanceText::setAmount(double amount) {
    amount_ = amount;
    updateGeometry();
    update();
}
QString BalanceText::figure() const {
    // Within 0.009 of zero counts as zero, so no "Rs 0.01" shows under "Clear".
    return unsignedMoney(balanceMeaning(amount_) == BalanceMeaning::clear ? 0.0 : amount_);
}
QString BalanceText::word() const {
    return showWord_ ? balanceWord(balanceMeaning(amount_)) : QString();
}
QColor BalanceText::color() const {
    return balanceColor(balanceMeaning(amount_));
}
// Width is the wider of the figure and the word, plus 1 px; height stacks the two lines.
QSize BalanceText::sizeHint() const {
    const QFontMetricsF a(paint::font(size_, QFont::ExtraBold));
    double w = a.horizontalAdvance(figure());
    double h = a.height();
    if (showWord_) {
        const QFontMetricsF b(paint::font(10.5, QFont::Bold));
        w = std::max(w, b.horizontalAdvance(word()));
        h += b.height();
    }
    return {int(std::ceil(w)) + 1, int(std::ceil(h))};
}
void BalanceText::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p, rect(), amount_, size_, showWord_);
}
// Static, so lists can draw a balance without a widget. Both lines are right-aligned and centred
// as one block: with h1 20, h2 14 and a box centre at 50, the figure starts at 33 and the word at
// 53.
void BalanceText::paint(QPainter& p, const QRectF& box, double amount, double size, bool showWord) {
    const BalanceMeaning m = balanceMeaning(amount);
    const QColor c = balanceColor(m);
    const QFont big = paint::font(size, QFont::ExtraBold);
    const QFont small = paint::font(10.5, QFont::Bold);
    const double h1 = QFontMetricsF(big).height();
    const double h2 = showWord ? QFontMetricsF(small).height() : 0;
    const double top = box.center().y() - (h1 + h2) / 2;
    p.save();
    p.setPen(c);
    p.setFont(big);
    p.drawText(QRectF(box.left(), top, box.width(), h1),
               Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine,
               unsignedMoney(m == BalanceMeaning::clear ? 0.0 : amount));
    if (showWord) {
        p.setFont(small);
        p.drawText(QRectF(box.left(), top + h1, box.width(), h2), Qt::AlignRight | Qt::AlignVCenter,
                   balanceWord(m));
    }
    p.restore();
}

// ---- WideGrid, WideSplit ------------------------------------------------------------

GridLayout wideGridLayout(double width, double minTileWidth) {
    // Columns are floor(width / minTileWidth) clamped to 1..4, sharing 10 px gaps. Example: 700
    // wide with a 220 minimum gives 3 columns of (700 - 20) / 3 = 226.67. A minimum of zero or
    // less means one column.
    int cols = minTileWidth > 0 ? int(std::floor(width / minTileWidth)) : 1;
    cols = std::clamp(cols, 1, 4);
    return {cols, (width - (cols - 1) * 10.0) / cols};
}

WideGrid::WideGrid(double minTileWidth, QMargins inset, QWidget* parent)
    : QWidget(parent), minTile_(minTileWidth), inset_(inset) {
    QSizePolicy sp(QSizePolicy::Expanding, QSizePolicy::Preferred);
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
}
// Reparents and shows the tile, then lays everything out at the current width at once instead of
// waiting for a resize.
void WideGrid::addTile(QWidget* tile) {
    tile->setParent(this);
    tiles_.push_back(tile);
    tile->show();
    place(width(), true);
    updateGeometry();
}
void WideGrid::clear() {
    // deleteLater keeps the old tiles alive until the event loop runs, but emptying the list right
    // away keeps place() from touching them.
    for (QWidget* t : tiles_) t->deleteLater();
    tiles_.clear();
    updateGeometry();
}
GridLayout WideGrid::current() const {
    return wideGridLayout(width() - inset_.left() - inset_.right(), minTile_);
}
int WideGrid::heightForWidth(int w) const {
    return place(w, false);
}
QSize WideGrid::sizeHint() const {
    // Measures at no less than the minimum tile width, so an unsized grid still reports a real
    // height.
    return {int(minTile_), place(std::max(width(), int(minTile_)), false)};
}
void WideGrid::resizeEvent(QResizeEvent*) {
    place(width(), true);
}

namespace {
// A tile's own height at `width`: its height-for-width, else its size hint within its
// minimum and maximum (a plain widget with a fixed height has no hint of its own).
int tileHeight(const QWidget* t, int width) {
    if (t->hasHeightForWidth()) return std::max(t->heightForWidth(width), t->minimumHeight());
    int h = std::max({t->sizeHint().height(), t->minimumSizeHint().height(), t->minimumHeight(), 0});
    return std::min(h, t->maximumHeight());
}
}  // namespace

// Measures and, with `apply`, positions tiles row by row. Each x is the inset plus c·(tileWidth +
// 10), each width is the floored tile width, and a row is as tall as its tallest tile. The gap
// after the last row is removed: five 80-high tiles in two columns give top + 80 + 10 + 80 + 10 +
// 80 + bottom.
int WideGrid::place(int width, bool apply) const {
    const double inner = width - inset_.left() - inset_.right();
    const GridLayout g = wideGridLayout(inner, minTile_);
    double y = inset_.top();
    size_t i = 0;
    while (i < tiles_.size()) {
        int rowH = 0;
        for (int c = 0; c < g.columns && i < tiles_.size(); ++c, ++i) {
            QWidget* t = tiles_[i];
            const int tw = int(std::floor(g.tileWidth));
            const int th = tileHeight(t, tw);
            if (apply) t->setGeometry(int(inset_.left() + c * (g.tileWidth + 10)), int(y), tw, th);
            rowH = std::max(rowH, th);
        }
        y += rowH + 10;
    }
    if (!tiles_.empty()) y -= 10;
    return int(y + inset_.bottom());
}

WideSplit::WideSplit(int rightWidth, QWidget* parent) : QWidget(parent) {
    auto* lay = new QHBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    // Each column scrolls vertically only. A resizable widget tracks the viewport width, and the
    // unfilled viewport lets the page background show.
    const auto column = [](QMargins m, QVBoxLayout*& out) {
        auto* scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto* inner = new QWidget;
        inner->setAutoFillBackground(false);
        out = new QVBoxLayout(inner);
        out->setContentsMargins(m);
        out->setSpacing(10);
        // Views stack from the top; the free height stays under them.
        out->setAlignment(Qt::AlignTop);
        scroll->setWidget(inner);
        scroll->viewport()->setAutoFillBackground(false);
        return scroll;
    };
    QScrollArea* l = column(QMargins(2, 4, 8, 24), left_);
    QScrollArea* r = column(QMargins(8, 4, 4, 24), right_);
    // The right column keeps a fixed width; the left takes all the remaining width.
    r->setFixedWidth(rightWidth);
    lay->addWidget(l, 1);
    lay->addWidget(r);
}

WideSplit::WideSplit(const QList<QWidget*>& left, const QList<QWidget*>& right, int rightWidth,
                     QWidget* parent)
    : WideSplit(rightWidth, parent) {
    for (QWidget* w : left) left_->addWidget(w);
    for (QWidget* w : right) right_->addWidget(w);
}

// ---- AppBar ----------------------------------------------------------------------

namespace {
class BarIcon : public QAbstractButton {
  public:
    BarIcon(icons::Icon icon, QWidget* parent = nullptr) : QAbstractButton(parent), icon_(icon) {
        setFixedSize(40, 40);
        setCursor(Qt::PointingHandCursor);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A faint white rounding under the pointer. The enter and leave handlers only repaint,
        // since underMouse() decides the look.
        if (underMouse()) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(255, 255, 255, 28));
            p.drawRoundedRect(QRectF(rect()), theme::buttonRadius, theme::buttonRadius);
        }
        icons::paint(p, rect(), icon_, Qt::white, theme::appBarIconSize);
    }
    void enterEvent(QEnterEvent*) override { update(); }
    void leaveEvent(QEvent*) override { update(); }

  private:
    icons::Icon icon_;
};
}  // namespace

AppBar::AppBar(const QString& title, bool back, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("appBar"));
    setFixedHeight(theme::appBarHeight);
    auto* lay = new QHBoxLayout(this);
    // A narrower left margin with a back button keeps the arrow close to the edge. The back button
    // navigates back from this bar through nav::back.
    lay->setContentsMargins(back ? 6 : 16, 0, 8, 0);
    lay->setSpacing(theme::appBarTitleSpacing);
    if (back) {
        back_ = new BarIcon(icons::arrow_back);
        back_->setObjectName(QStringLiteral("backButton"));
        connect(back_, &QAbstractButton::clicked, this, [this] { nav::back(this); });
        lay->addWidget(back_);
    }
    title_ = plainLabel(title, theme::appBarTitle.size, QFont::Bold, theme::white);
    lay->addWidget(title_, 1);
    // Actions go to the right of the title, which takes the stretch.
    actions_ = new QHBoxLayout;
    actions_->setSpacing(8);
    lay->addLayout(actions_);
}
void AppBar::setTitle(const QString& title) {
    title_->setText(title);
}
QString AppBar::title() const {
    return title_->text();
}
void AppBar::addAction(QWidget* action) {
    actions_->addWidget(action);
}
void AppBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), theme::color(theme::navy));
}

// ---- AppTabBar, Spinner -------------------------------------------------------------

AppTabBar::AppTabBar(const QStringList& tabs, QWidget* parent) : QTabBar(parent) {
    // Tabs keep their natural widths and never elide; when they overflow, scroll buttons appear.
    // The height is forced to 48 for the bar and for each tab.
    setExpanding(false);
    setUsesScrollButtons(true);
    setDrawBase(false);
    setElideMode(Qt::ElideNone);
    setCursor(Qt::PointingHandCursor);
    for (const QString& t : tabs) addTab(t);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}
QSize AppTabBar::sizeHint() const {
    return {QTabBar::sizeHint().width(), 48};
}
QSize AppTabBar::tabSizeHint(int index) const {
    return {QTabBar::tabSizeHint(index).width(), 48};
}
void AppTabBar::paintEvent(QPaintEvent* e) {
    // The divider runs under the whole strip, not only under the tabs.
    {
        QPainter p(this);
        p.fillRect(QRect(0, height() - theme::dividerThickness, width(), theme::dividerThickness),
                   theme::color(theme::line));
    }
    QTabBar::paintEvent(e);
}

Spinner::Spinner(QWidget* parent) : QWidget(parent) {
    setFixedSize(26, 26);
}
void Spinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The inset of half the 2.5 pen keeps the stroke inside the 26 px square.
    const QRectF r = QRectF(rect()).adjusted(1.25, 1.25, -1.25, -1.25);
    p.setPen(QPen(paint::alpha(theme::navy, 0.12), 2.5));
    p.drawEllipse(r);
    QPen pen(theme::color(theme::navy), 2.5);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    // Qt arc angles are in sixteenths of a degree, counterclockwise; the negated angle turns the
    // 100° arc clockwise.
    p.drawArc(r, -angle_ * 16, 100 * 16);
}
void Spinner::timerEvent(QTimerEvent*) {
    // Advancing 12° every 33 ms tick makes a turn about every 30 ticks, roughly once a second.
    angle_ = (angle_ + 12) % 360;
    update();
}
void Spinner::showEvent(QShowEvent*) {
    // Starts the timer only when none is running; hiding stops it, so a hidden spinner does no
    // work.
    if (!timer_) timer_ = startTimer(33);
}
void Spinner::hideEvent(QHideEvent*) {
    if (timer_) killTimer(timer_);
    timer_ = 0;
}

}  // namespace tankora
