#include "widgets/labels.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include <cmath>

#include "core/fmt.h"
#include "core/strings.h"
#include "widgets/paint_util.h"

namespace tankora {
namespace {

// The money text of an amount without its sign (a negative zero shows as 0).
QString unsignedMoney(double amount) {
    return fmt::money(std::abs(amount) + 0.0);
}

}  // namespace

namespace detail {
QLabel* plainLabel(const QString& text, double size, int weight, QRgb color) {
    auto* l = new QLabel(text);
    l->setTextFormat(Qt::PlainText);
    l->setFont(paint::font(size, weight));
    paint::textColor(l, QColor::fromRgba(color));
    return l;
}
}  // namespace detail

using detail::plainLabel;

// ---- FitLabel ---------------------------------------------------------------

FitLabel::FitLabel(const QString& text, double size, int weight, QColor color, QWidget* parent)
    : QWidget(parent), text_(text), size_(size), weight_(weight), color_(color) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}
void FitLabel::setText(const QString& text) {
    text_ = text;
    updateGeometry();
    update();
}
void FitLabel::setColor(const QColor& c) {
    color_ = c;
    update();
}
void FitLabel::setWeight(int weight) {
    weight_ = weight;
    updateGeometry();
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
WrapLabel::WrapLabel(const QString& text, double size, int weight, QColor color, int maxLines,
                     QWidget* parent)
    : QWidget(parent), text_(text), size_(size), weight_(weight), color_(color), maxLines_(std::max(1, maxLines)) {
    QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
}
void WrapLabel::setText(const QString& text) {
    text_ = text;
    updateGeometry();
    update();
}
void WrapLabel::setAlignment(Qt::Alignment a) {
    align_ = a;
    update();
}
QFont WrapLabel::textFont() const {
    return paint::font(size_, weight_);
}
int WrapLabel::heightForWidth(int width) const {
    return int(std::ceil(paint::linesHeight(text_, textFont(), std::max(width, 1), maxLines_)));
}
QSize WrapLabel::sizeHint() const {
    const int w = int(std::ceil(paint::textWidth(text_, textFont()))) + 1;
    return {w, heightForWidth(w)};
}
QSize WrapLabel::minimumSizeHint() const {
    const int w = std::min(sizeHint().width(), QFontMetrics(textFont()).averageCharWidth() * 4);
    return {w, heightForWidth(sizeHint().width())};
}
void WrapLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    paint::lines(p, QRectF(rect()), text_, textFont(), color_, maxLines_, align_);
}

void FitLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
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

// ---- FitRuns ----------------------------------------------------------------------

FitRuns::FitRuns(std::vector<Run> runs, QWidget* parent) : QWidget(parent), runs_(std::move(runs)) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QString FitRuns::text() const {
    QStringList parts;
    for (const Run& r : runs_) parts << r.text;
    return parts.join(QLatin1Char(' '));
}

double FitRuns::naturalWidth() const {
    double w = 0;
    for (size_t i = 0; i < runs_.size(); ++i)
        w += (i ? runs_[i].gapBefore : 0) +
             paint::textWidth(runs_[i].text, paint::font(runs_[i].size, runs_[i].weight));
    return w;
}

double FitRuns::scale() const {
    const double w = naturalWidth();
    return w <= width() || w <= 0 ? 1.0 : width() / w;
}

QSize FitRuns::sizeHint() const {
    double h = 0;
    for (const Run& r : runs_) h = std::max(h, QFontMetricsF(paint::font(r.size, r.weight)).height());
    return {int(std::ceil(naturalWidth())), int(std::ceil(h))};
}

QSize FitRuns::minimumSizeHint() const {
    return {0, sizeHint().height()};
}

void FitRuns::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    const double s = scale();
    // Shrunk from the bottom left: the runs keep their common baseline at the foot.
    p.translate(0, height());
    p.scale(s, s);
    double descent = 0;
    for (const Run& r : runs_)
        descent = std::max(descent, QFontMetricsF(paint::font(r.size, r.weight)).descent());
    double x = 0;
    for (size_t i = 0; i < runs_.size(); ++i) {
        const Run& r = runs_[i];
        const QFont f = paint::font(r.size, r.weight);
        if (i) x += r.gapBefore;
        p.setFont(f);
        p.setPen(r.color);
        p.drawText(QPointF(x, -descent), r.text);
        x += paint::textWidth(r.text, f);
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
    p.setBrush(background_.isValid() ? background_ : paint::alpha(color_, 0.12));
    const double r = 0.28 * size_;
    p.drawRoundedRect(QRectF(rect()), r, r);
    icons::paint(p, rect(), icon_, color_, iconSize_);
}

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
    const QSizeF s(std::min(box.width(), fm.horizontalAdvance(text) + 14), fm.height() + 4);
    double x = box.left();
    if (align & Qt::AlignRight) x = box.right() - s.width();
    if (align & Qt::AlignHCenter) x = box.center().x() - s.width() / 2;
    const QRectF r(x, box.center().y() - s.height() / 2, s.width(), s.height());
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
    const double r = 0.28 * box.width();
    p.drawRoundedRect(box, r, r);
    p.setFont(paint::font(0.36 * box.width(), QFont::ExtraBold));
    p.setPen(color);
    p.drawText(box, Qt::AlignCenter, initials);
    p.restore();
}

// ---- KV -------------------------------------------------------------------------

KV::KV(const QString& label, const QString& value, bool strong, QColor valueColor, double size,
       QWidget* parent)
    : QWidget(parent), strong_(strong) {
    auto* lay = new QHBoxLayout(this);
    lay->setContentsMargins(0, 3, 0, 3);
    lay->setSpacing(8);
    label_ =
        plainLabel(label, size, strong ? QFont::Bold : QFont::Medium, strong ? theme::ink : theme::muted);
    value_ = plainLabel(value, size, strong ? QFont::ExtraBold : QFont::DemiBold, theme::ink);
    value_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lay->addWidget(label_, 1);
    lay->addWidget(value_);
    setValue(value, valueColor);
}
void KV::setValue(const QString& value, QColor valueColor) {
    value_->setText(value);
    paint::textColor(value_, valueColor.isValid() ? valueColor : theme::color(theme::ink));
}
QString KV::label() const {
    return label_->text();
}
QString KV::value() const {
    return value_->text();
}

// ---- Balance ------------------------------------------------------------------

BalanceMeaning balanceMeaning(double amount) {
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

}  // namespace tankora
