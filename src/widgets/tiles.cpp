/*
 * Builds the rows of a settings panel. SettingTile puts an icon label, a title-over-subtitle
 * column and an optional trailing widget into one horizontal layout, and paints only a focus ring
 * or hover tint behind them. SwitchTile adds a SwitchButton that ignores mouse and focus, so
 * clicks reach the tile's clicked() and the switch changes only through setOn(). SegmentedChoice
 * builds one private Segment per label in a gapless row. It reports clicks as chosen(index) and
 * shows a selection only when setSelected() is called. Each Segment draws its own outline,
 * rounding only the row's outer corners.
 */
#include "widgets/tiles.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "core/theme.h"
#include "widgets/click_row.h"
#include "widgets/paint_util.h"
#include "widgets/switch_button.h"
#include "widgets/text_label.h"

namespace tankora {

SettingTile::SettingTile(icons::Icon icon, QColor color, const QString& title, const QString& subtitle,
                         QWidget* parent)
    : KeyButton(Enter::clicks, parent) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setAccessibleName(title);
    // row_ is kept because setIcon and setTrailing later swap widgets inside it by pointer.
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(14, 11, 14, 11);
    row_->setSpacing(14);
    icon_ = common::iconLabel(icon, 24, color);
    row_->addWidget(icon_, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    title_ = common::label(title, 14, QFont::Bold, theme::ink);
    title_->setObjectName(QStringLiteral("tileTitle"));
    subtitle_ = common::label(subtitle, theme::bodySmall);
    subtitle_->setObjectName(QStringLiteral("tileSubtitle"));
    // Hiding an empty subtitle removes its height and the 2px spacing, so the title stands alone
    // in the column.
    subtitle_->setVisible(!subtitle.isEmpty());
    texts->addWidget(title_);
    texts->addWidget(subtitle_);
    // Stretch 1 gives the text column all free width, which pushes the trailing widget to the
    // right end.
    row_->addLayout(texts, 1);
}

void SettingTile::setTitle(const QString& title) {
    title_->setText(title);
    // The accessible name follows the visible title, so assistive tools read the new text.
    setAccessibleName(title);
}
QString SettingTile::title() const {
    return title_->text();
}
void SettingTile::setSubtitle(const QString& subtitle) {
    subtitle_->setText(subtitle);
    subtitle_->setVisible(!subtitle.isEmpty());
}
QString SettingTile::subtitle() const {
    return subtitle_->text();
}
void SettingTile::setTitleColor(const QColor& c) {
    paint::textColor(title_, c);
}
void SettingTile::setIcon(icons::Icon icon, QColor color) {
    QLabel* next = common::iconLabel(icon, 24, color);
    // replaceWidget hands back the layout item that held the old label, and the caller owns it.
    // Deleting it frees that item, and the next line deletes the old label widget itself.
    delete row_->replaceWidget(icon_, next);
    delete icon_;
    icon_ = next;
}

// The old trailing widget is removed and deleted. A null `w` just leaves the tile with no trailing
// widget.
void SettingTile::setTrailing(QWidget* w) {
    if (trailing_) {
        row_->removeWidget(trailing_);
        delete trailing_;
    }
    trailing_ = w;
    // Adding `w` to row_ reparents it to the tile, so the tile owns it from here on.
    if (w) row_->addWidget(w, 0, Qt::AlignVCenter);
}

void SettingTile::addChevron() {
    setTrailing(common::iconLabel(icons::chevron_right, 22, theme::color(theme::muted)));
}

// Both hints come from the layout, so the tile is as large as its contents plus the 14/11px
// margins.
QSize SettingTile::sizeHint() const {
    return layout()->sizeHint();
}
QSize SettingTile::minimumSizeHint() const {
    return layout()->minimumSize();
}

void SettingTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Reached from the keyboard: the kit's one focus ring, as every other stop has (a
    // tint read as one more hover).
    if (hasFocus() && focus_look::showRing(this))
        focus_look::paintRing(p, QRectF(rect()), 8, Qt::white);
    else if (hovered() || isDown())
        p.fillRect(rect(), QColor::fromRgba(theme::hover));
}

SwitchTile::SwitchTile(icons::Icon icon, QColor color, const QString& title, const QString& subtitle,
                       QWidget* parent)
    : SettingTile(icon, color, title, subtitle, parent) {
    // The switch is created without a parent. setTrailing adds it to row_, which reparents it into
    // the tile.
    switch_ = new SwitchButton;
    // The tile takes every click and key: the switch only shows the stored value.
    switch_->setAttribute(Qt::WA_TransparentForMouseEvents);
    switch_->setFocusPolicy(Qt::NoFocus);
    setTrailing(switch_);
}

void SwitchTile::setOn(bool on) {
    // This is the only path that changes the switch, because the switch receives no clicks or
    // focus.
    switch_->setChecked(on);
}
bool SwitchTile::isOn() const {
    return switch_->isChecked();
}

QWidget* tileDivider() {
    return common::divider();
}

namespace {

// One segment; `first` and `last` round the outer corners of the row.
class Segment : public KeyButton {
  public:
    // The height is fixed at 40 to match the height that sizeHint reports.
    Segment(const QString& text, bool first, bool last) : first_(first), last_(last) {
        setText(text);
        setAccessibleName(text);
        // Checked is the selected segment (for assistive tools too); only setSelected
        // changes it, never a click.
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFixedHeight(40);
    }
    void setSelected(bool on) {
        // selected_ drives the painting, and the checked state mirrors it for assistive tools.
        selected_ = on;
        setChecked(on);
        update();
    }
    void setGlyph(icons::Icon icon) {
        icon_ = icon;
        // The width hint grows by iconRoom when a glyph is set, so the layout must ask for the
        // size again.
        updateGeometry();
        update();
    }
    icons::Icon glyph() const { return icon_; }
    QSize sizeHint() const override {
        // Width is measured in the bold font even when the segment is unselected, so selecting it
        // never changes its width. For example, a 60px text advance gives 60 + 28 = 88, or 114
        // with a glyph.
        const QFontMetrics bold(theme::font(13.5, QFont::Bold));
        return {bold.horizontalAdvance(text()) + 2 * 14 + iconRoom(), 40};
    }
    // Returning the full hint keeps the layout from squeezing a segment narrower than its text.
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The half-pixel insets put the 1px pen on pixel centres. Only the last segment pulls its
        // right edge in. The others run to their full width, so the next segment's left border is
        // the one line between them.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, last_ ? -0.5 : 0, -0.5);
        const double rad = theme::buttonRadius;
        QPainterPath path;
        // Winding fill unions the rounded rect with the half-width rect, squaring the corners on
        // that side. simplified() merges them into one outline, so the pen does not draw the
        // rect's inner edges.
        path.setFillRule(Qt::WindingFill);
        path.addRoundedRect(r, rad, rad);
        // Square the inner corners.
        if (!first_) path.addRect(r.adjusted(0, 0, -r.width() / 2, 0));
        if (!last_) path.addRect(r.adjusted(r.width() / 2, 0, 0, 0));
        const QPainterPath shape = path.simplified();
        p.setPen(QPen(theme::color(theme::fieldBorder), 1));
        QColor fill = selected_ ? theme::color(theme::navy, 0.12) : QColor(Qt::white);
        // The hover tint applies only to unselected segments, so the selected navy tint stays
        // visible under the mouse.
        if (hovered() && !selected_) fill = theme::color(theme::hover);
        p.setBrush(fill);
        p.drawPath(shape);
        if (focus_look::showRing(this)) focus_look::paintRing(p, QRectF(rect()), rad, Qt::white);
        const QFont f = theme::font(13.5, selected_ ? QFont::Bold : QFont::DemiBold);
        const QColor ink = theme::color(selected_ ? theme::navy : theme::ink);
        p.setFont(f);
        p.setPen(ink);
        if (icon_ == icons::none) {
            p.drawText(rect(), Qt::AlignCenter, text());
            return;
        }
        // Icon and text centred together.
        const double tw = QFontMetricsF(f).horizontalAdvance(text());
        // This centres the icon-plus-text block. For example, width 120, text 50 and iconRoom 26
        // give x = 22: the glyph spans 22–40 and the text starts at 48.
        const double x = (width() - tw - iconRoom()) / 2;
        icons::paint(p, QRectF(x, (height() - kGlyph) / 2.0, kGlyph, kGlyph), icon_, ink, kGlyph);
        p.drawText(QRectF(x + iconRoom(), 0, tw + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    }
    // An empty override stops the base class from toggling the check on a click.
    void nextCheckState() override {}

  private:
    static constexpr int kGlyph = 18;
    // The 18px glyph plus an 8px gap before the text gives 26, or 0 with no glyph.
    int iconRoom() const { return icon_ == icons::none ? 0 : kGlyph + 8; }

    bool first_, last_;
    bool selected_ = false;
    icons::Icon icon_ = icons::none;
};

}  // namespace

SegmentedChoice::SegmentedChoice(const QStringList& labels, int selected, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    // Zero spacing makes the segments touch, so their borders join into one row.
    row->setSpacing(0);
    for (int i = 0; i < labels.size(); ++i) {
        // A single label is both first and last, so all four of its corners round.
        auto* s = new Segment(labels[i], i == 0, i == labels.size() - 1);
        segments_.push_back(s);
        row->addWidget(s);
        // `i` is captured by value, so each segment reports its own index, including for the
        // already selected segment.
        connect(s, &QAbstractButton::clicked, this, [this, i] { emit chosen(i); });
    }
    setSelected(selected);
}

// A shorter list leaves the remaining segments without a glyph, and extra entries are ignored.
void SegmentedChoice::setIcons(const std::vector<icons::Icon>& glyphs) {
    for (size_t i = 0; i < segments_.size(); ++i)
        static_cast<Segment*>(segments_[i])->setGlyph(i < glyphs.size() ? glyphs[i] : icons::none);
}

icons::Icon SegmentedChoice::icon(int i) const {
    // An index outside 0..count()-1 gives icons::none instead of reading past the list.
    return i >= 0 && i < count() ? static_cast<const Segment*>(segments_[size_t(i)])->glyph() : icons::none;
}

void SegmentedChoice::setSelected(int index) {
    // An out-of-range index such as -1 is stored as given and leaves every segment unselected.
    // This function never emits chosen().
    selected_ = index;
    for (size_t i = 0; i < segments_.size(); ++i) {
        auto* s = static_cast<Segment*>(segments_[i]);
        s->setSelected(int(i) == index);
    }
}

}  // namespace tankora
