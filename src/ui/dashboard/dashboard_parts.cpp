/*
 * Builds the dashboard's widgets from figures handed in. Tap is a QAbstractButton whose child
 * widgets are made transparent to the mouse, so the whole panel takes the click while it paints
 * its own fill, hover wash and focus ring by Look. heroStat, actionButton and TypeCard fill a Tap
 * with a layout of icon and labels. WeekBars turns the day list into a Week and paints it through
 * a nested Area that holds a reference to that Week. GettingStarted draws its card behind an inner
 * frame, and FlowBox moves its added widgets itself, with one routine serving both height queries
 * and the actual placing.
 */
#include "ui/dashboard/dashboard_parts.h"

#include <QChildEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

#include "core/fmt.h"
#include "core/strings.h"
#include "core/theme.h"
#include "widgets/button.h"
#include "widgets/click.h"
#include "widgets/click_row.h"
#include "widgets/labels.h"
#include "widgets/paint_util.h"
#include "widgets/text_label.h"

namespace tankora::dashboard {
namespace {

// Colours used only here: kIndigo for the ordinary week bars, kAmber for the empty count, kTrack
// for the unfilled part of the level and progress bars, kPale for an unfinished step's circle.
constexpr QRgb kIndigo = 0xFF3B3A8F;
constexpr QRgb kAmber = 0xFFB26A00;
constexpr QRgb kTrack = 0xFFE9EAF1;
constexpr QRgb kPale = 0xFFEDEEF6;
// The card size is also what FlowBox's size hints assume: three cards a row, each 150 wide.
constexpr int kCardWidth = 150;
constexpr int kCardHeight = 146;
// Area fixes its height to this; bars are drawn upward from a baseline 22 above its bottom (16 for
// the day label, 6 of space), so that baseline sits at 94.
constexpr double kBarArea = 116;

// Single-line labels: only wrapping is turned off, every other option keeps the LabelOptions
// default.
common::LabelOptions oneLine() {
    common::LabelOptions o;
    o.wrap = false;
    return o;
}
common::LabelOptions centred() {
    common::LabelOptions o;
    o.align = Qt::AlignCenter;
    return o;
}

FitLabel* fit(const QString& text, double size, int weight, QColor color) {
    auto* l = new FitLabel(text, size, weight, color);
    return l;
}

}  // namespace

// ---- Tap ----

Tap::Tap(Look look, std::function<void()> onTap, QWidget* parent)
    : QAbstractButton(parent), look_(look), onTap_(std::move(onTap)) {
    // The labels inside keep their own text colours: as a button's children they would
    // take the button text role, dark on the navy header and on the red low-stock card.
    setBackgroundRole(QPalette::Window);
    setForegroundRole(QPalette::WindowText);
    // Only a Tap with an action gets the hand cursor, tab focus and the click hookup; without one
    // it stays a passive panel that focus passes over.
    if (onTap_) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        common::onClick(this, this, [this] { onTap_(); });
    } else {
        setFocusPolicy(Qt::NoFocus);
    }
}

// Before a factory has given the panel a layout the hint falls back to 40 x 40; after that the
// panel sizes to its contents.
QSize Tap::sizeHint() const {
    return layout() ? layout()->sizeHint() : QSize(40, 40);
}
QSize Tap::minimumSizeHint() const {
    return layout() ? layout()->minimumSize() : QSize(0, 0);
}

// Runs for each child as it is added, including widgets a layout reparents into the panel later,
// so labels placed after construction are covered too.
void Tap::childEvent(QChildEvent* e) {
    // The parts inside only show; the click is the panel's.
    if (e->added() && e->child()->isWidgetType())
        static_cast<QWidget*>(e->child())->setAttribute(Qt::WA_TransparentForMouseEvents);
    QAbstractButton::childEvent(e);
}

// A hero panel draws a translucent white fill, alpha 26 rising to 38 on hover when tappable; a
// card draws the theme card; a plain panel draws nothing of its own apart from the hover wash.
void Tap::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Quick actions (plain) round at 8; hero panels and cards use the theme's card radius.
    const double radius = look_ == Look::plain ? 8 : theme::cardRadius;
    QRectF box = QRectF(rect());
    if (look_ == Look::hero) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, hover_ && tappable() ? 38 : 26));
        p.drawRoundedRect(box, radius, radius);
    } else if (look_ == Look::card) {
        // The card is inset by 1 on three sides and 3 at the bottom, and the hover wash and focus
        // ring below reuse this smaller box.
        box = box.adjusted(1, 1, -1, -3);
        paint::card(p, box, theme::cardDecoration());
    }
    // The hero look is left out here because its own fill already brightens on hover.
    if (look_ != Look::hero && hover_ && tappable()) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgba(theme::hover));
        p.drawRoundedRect(box, radius, radius);
    }
    // The ring is navy on the hero look and white on the other looks.
    if (focus_look::showRing(this))
        focus_look::paintRing(p, box, radius,
                              look_ == Look::hero ? theme::color(theme::navy) : QColor(Qt::white));
}

// Return and Enter are handled here only for tappable panels; every other key, Space included,
// goes to QAbstractButton's own handling.
void Tap::keyPressEvent(QKeyEvent* e) {
    if (tappable() && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)) {
        // click() runs the same path as a mouse click, so the action fires once per key press.
        click();
        return;
    }
    QAbstractButton::keyPressEvent(e);
}
// Hover is tracked by hand for paintEvent; update() repaints the wash on entry and exit.
void Tap::enterEvent(QEnterEvent*) {
    hover_ = true;
    update();
}
void Tap::leaveEvent(QEvent*) {
    hover_ = false;
    update();
}
void Tap::focusInEvent(QFocusEvent* e) {
    focus_look::note(this, e);
    QAbstractButton::focusInEvent(e);
}
void Tap::focusOutEvent(QFocusEvent* e) {
    focus_look::note(this, e);
    QAbstractButton::focusOutEvent(e);
}

// The caption, value and sub labels are named so they can be looked up later; the column takes
// stretch 1, so the text gets the width beside the icon.
Tap* heroStat(icons::Icon icon, QColor accent, const QString& caption, const QString& value,
              const QString& sub, std::function<void()> onTap) {
    auto* t = new Tap(Tap::Look::hero, std::move(onTap));
    auto* lay = new QHBoxLayout(t);
    lay->setContentsMargins(14, 14, 14, 14);
    lay->setSpacing(12);
    // The icon box is 38 with a 21 glyph on the accent at 22% alpha; AlignTop keeps it at the top
    // when the three lines stand taller.
    lay->addWidget(new IconBox(icon, accent, 38, 21, paint::alpha(accent.rgba(), 0.22)), 0, Qt::AlignTop);
    auto* col = new QVBoxLayout;
    col->setSpacing(3);
    FitLabel* cap = fit(caption, 12.5, QFont::DemiBold, QColor(255, 255, 255, 190));
    cap->setObjectName(QStringLiteral("caption"));
    FitLabel* val = fit(value, 21, QFont::Black, Qt::white);
    val->setObjectName(QStringLiteral("value"));
    FitLabel* s = fit(sub, 11.5, QFont::Normal, QColor(255, 255, 255, 150));
    s->setObjectName(QStringLiteral("sub"));
    col->addWidget(cap);
    col->addWidget(val);
    col->addWidget(s);
    lay->addLayout(col, 1);
    return t;
}

// Label named "label"; it is centred under a 46 box filled with the action's colour and a white 24
// glyph.
Tap* actionButton(icons::Icon icon, const QString& label, QColor color, std::function<void()> onTap) {
    auto* t = new Tap(Tap::Look::plain, std::move(onTap));
    auto* lay = new QVBoxLayout(t);
    lay->setContentsMargins(6, 10, 6, 10);
    lay->setSpacing(8);
    lay->addWidget(new IconBox(icon, Qt::white, 46, 24, color), 0, Qt::AlignHCenter);
    FitLabel* l = fit(label, 13, QFont::Bold, theme::color(theme::ink));
    l->setObjectName(QStringLiteral("label"));
    l->setAlignment(Qt::AlignCenter);
    lay->addWidget(l);
    return t;
}

// ---- Stock card ----

TypeCard::TypeCard(const CylType& type, std::function<void()> onTap)
    : Tap(Look::card, std::move(onTap)),
      type_(type),
      level_(stockLevel(type)),
      color_(theme::color(type.isLow() ? theme::errorRed : theme::green)) {
    // The card never grows with its text: the name elides and the stock line shrinks instead. Both
    // the figure and the level bar use color_, red when the type is low and green otherwise.
    setFixedSize(kCardWidth, kCardHeight);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(13, 12, 13, 14);
    lay->setSpacing(6);
    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    top->addWidget(new IconBox(icons::propane_tank, theme::color(theme::navy), 28, 17));
    common::LabelOptions elide;
    elide.elide = true;
    elide.wrap = false;
    QLabel* name = common::label(type.name, 13.5, QFont::Bold, theme::ink, elide);
    name->setObjectName(QStringLiteral("typeName"));
    top->addWidget(name, 1);
    lay->addLayout(top);
    // The stretch pushes the stock line, level bar and price to the card's bottom.
    lay->addStretch(1);

    // The figure and its words shrink together when the card is too narrow for them
    // (long counts, longer words in Roman Urdu).
    std::vector<FitRuns::Run> runs;
    const QColor muted = theme::color(theme::muted);
    // A type sold by weight shows one figure, its gas in kg with no decimals; the others show the
    // full count, the word for full, then the empty count in amber.
    if (type.byKg()) {
        runs = {{fmt::num0(type.gasKg), 24, QFont::Black, color_}, {kgUnit(), 12, QFont::Bold, muted}};
    } else {
        runs = {{QString::number(type.fullQty), 24, QFont::Black, color_},
                {strings::t("full"), 12, QFont::Bold, muted},
                {QString::number(type.emptyQty) + QLatin1Char(' ') + strings::t("empty"), 12, QFont::Bold,
                 theme::color(kAmber), 10}};
    }
    auto* stock = new FitRuns(std::move(runs));
    stock->setObjectName(QStringLiteral("stockLine"));
    lay->addWidget(stock);

    // The level bar: a light track filled to the stock's share.
    class LevelBar : public QWidget {
      public:
        LevelBar(double level, QColor color) : level_(level), color_(color) { setFixedHeight(5); }

      protected:
        void paintEvent(QPaintEvent*) override {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(theme::color(kTrack));
            p.drawRoundedRect(QRectF(rect()), 2.5, 2.5);
            // A zero or negative level leaves only the track; otherwise the fill is width × level,
            // e.g. a 124-wide bar (150 less 26 of margins) at 0.5 fills 62.
            if (level_ <= 0) return;
            p.setBrush(color_);
            p.drawRoundedRect(QRectF(0, 0, width() * level_, height()), 2.5, 2.5);
        }

      private:
        double level_;
        QColor color_;
    };
    // The bar gets the same level_ and color_ that level() and levelColor() report.
    lay->addWidget(new LevelBar(level_, color_));
    QLabel* price = common::label(fmt::money(type.price), 13.5, QFont::ExtraBold, theme::navy, oneLine());
    price->setObjectName(QStringLiteral("typePrice"));
    lay->addWidget(price);
}

// ---- Week bars ----

class WeekBars::Area : public QWidget {
  public:
    // week_ refers to the owning WeekBars' Week; the layout makes Area a child of that widget, so
    // it is destroyed with it.
    explicit Area(const Week& w) : week_(w) {
        setFixedHeight(int(kBarArea));
        setObjectName(QStringLiteral("weekArea"));
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const int n = int(week_.bars.size());
        if (n == 0) return;
        // Each day gets an equal column; at 350 wide with seven bars a column is 50 and a bar
        // min(34, 28) = 28, centred with 11 either side.
        const double colW = width() / double(n);
        const QFont dayFont = paint::font(11.5, QFont::Medium);
        const QFont dayToday = paint::font(11.5, QFont::ExtraBold);
        const QFont amountFont = paint::font(10.5, QFont::Bold);
        const double labelH = 16;
        const double barBottom = height() - labelH - 6;
        const double barW = std::min(34.0, colW * 0.56);
        for (int i = 0; i < n; ++i) {
            const WeekBar& b = week_.bars[i];
            const double x = i * colW;
            const QRectF bar(x + (colW - barW) / 2, barBottom - b.height, barW, b.height);
            QPainterPath path;
            // The corner radius is capped at half the bar's height, so a 3-high bar rounds at 1.5
            // and its curves do not cross.
            const double r = std::min(4.0, b.height / 2);
            // The outline runs up the left side, curves over both top corners and comes down
            // square at the bottom.
            path.moveTo(bar.bottomLeft());
            path.lineTo(bar.left(), bar.top() + r);
            path.quadTo(bar.topLeft(), QPointF(bar.left() + r, bar.top()));
            path.lineTo(bar.right() - r, bar.top());
            path.quadTo(bar.topRight(), QPointF(bar.right(), bar.top() + r));
            path.lineTo(bar.bottomRight());
            path.closeSubpath();
            p.fillPath(path, theme::color(b.today ? theme::accentOrange : kIndigo));
            // The amount sits in a 15-high strip 3 above the bar's top, and only when the amount
            // text is not empty.
            if (!b.amount.isEmpty())
                paint::fitted(p, QRectF(x + 2, bar.top() - 3 - 15, colW - 4, 15), b.amount, amountFont,
                              theme::color(theme::muted), Qt::AlignCenter);
            // The day label spans the whole column at the bottom; today's is extra bold in ink,
            // the others muted.
            paint::fitted(p, QRectF(x, height() - labelH, colW, labelH), b.day, b.today ? dayToday : dayFont,
                          theme::color(b.today ? theme::ink : theme::muted), Qt::AlignCenter);
        }
    }

  private:
    const Week& week_;
};

// week_ is built from the days in the initializer, before the layout, so the total label and Area
// read the computed Week.
WeekBars::WeekBars(const QList<std::pair<QDateTime, double>>& days, QWidget* parent)
    : QWidget(parent), week_(dashboard::week(days)) {
    setObjectName(QStringLiteral("weekBars"));
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(10);
    auto* head = new QHBoxLayout;
    auto* totals = new QVBoxLayout;
    totals->setSpacing(2);
    totals->addWidget(common::label(strings::t("total"), 12, QFont::DemiBold, theme::muted, oneLine()));
    QLabel* total = common::label(fmt::money(week_.total), 22, QFont::Black, theme::ink, oneLine());
    total->setObjectName(QStringLiteral("weekTotal"));
    totals->addWidget(total);
    head->addLayout(totals, 1);
    auto* legend = new QHBoxLayout;
    legend->setSpacing(6);
    auto* square = new QWidget;
    square->setFixedSize(10, 10);
    square->setAutoFillBackground(true);
    QPalette pal = square->palette();
    pal.setColor(QPalette::Window, theme::color(theme::accentOrange));
    square->setPalette(pal);
    legend->addWidget(square, 0, Qt::AlignVCenter);
    legend->addWidget(common::label(strings::t("today"), 12, QFont::DemiBold, theme::muted, oneLine()));
    head->addLayout(legend);
    head->setAlignment(legend, Qt::AlignBottom);
    lay->addLayout(head);
    lay->addWidget(new Area(week_));
    // Written as !(total > 0), so a NaN total also counts as a week without sales.
    if (!(week_.total > 0)) {
        QLabel* none =
            common::label(strings::t("no_sales_week"), 12.5, QFont::Normal, theme::muted, centred());
        none->setObjectName(QStringLiteral("noSalesWeek"));
        lay->addWidget(none);
    }
}

// Prefers 360 wide; the height comes from the layout.
QSize WeekBars::sizeHint() const {
    return {360, layout()->sizeHint().height()};
}

// ---- Getting started ----

GettingStarted::GettingStarted(const DashStats& stats, bool wide, std::function<void(Step)> run,
                               QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("gettingStarted"));
    auto* outer = new QVBoxLayout(this);
    // The narrow layout gets 12 at each side; the wide one none.
    outer->setContentsMargins(wide ? 0 : 12, 14, wide ? 0 : 12, 0);
    // paintEvent draws the card at frame_'s geometry, so the outer margins stay outside the card.
    frame_ = new QWidget;
    outer->addWidget(frame_);
    auto* lay = new QVBoxLayout(frame_);
    lay->setContentsMargins(16, 14, 16, 8);
    lay->setSpacing(10);

    const QList<GsStep> steps = gettingStarted(stats);
    const int done = stepsDone(steps);
    auto* head = new QHBoxLayout;
    head->setSpacing(12);
    head->addWidget(new IconBox(icons::rocket_launch, theme::color(theme::accentOrange), 40, 22));
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(
        common::label(strings::t("getting_started"), 16, QFont::ExtraBold, theme::ink, oneLine()));
    QLabel* progress =
        common::label(stepsLine(done, int(steps.size())), 12.5, QFont::Normal, theme::muted, oneLine());
    progress->setObjectName(QStringLiteral("gsProgress"));
    titles->addWidget(progress);
    head->addLayout(titles, 1);
    lay->addLayout(head);

    class Progress : public QWidget {
      public:
        explicit Progress(double share) : share_(share) { setFixedHeight(6); }

      protected:
        void paintEvent(QPaintEvent*) override {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(theme::color(kTrack));
            p.drawRoundedRect(QRectF(rect()), 3, 3);
            if (share_ <= 0) return;
            p.setBrush(theme::color(theme::accentOrange));
            p.drawRoundedRect(QRectF(0, 0, width() * share_, height()), 3, 3);
        }

      private:
        double share_;
    };
    // The bar's share is done steps over all steps, e.g. one of three fills a third.
    lay->addWidget(new Progress(double(done) / double(steps.size())));

    int number = 0;
    for (const GsStep& s : steps) {
        ++number;
        // A divider goes between rows, never above the first.
        if (number > 1) lay->addWidget(common::divider());

        auto* row = new QWidget;
        // Rows are named gsStep1, gsStep2, … and carry their done state as a property.
        row->setObjectName(QStringLiteral("gsStep") + QString::number(number));
        row->setProperty("done", s.done);
        auto* rl = new QHBoxLayout(row);
        rl->setContentsMargins(0, 6, 0, 6);
        rl->setSpacing(12);
        class Circle : public QWidget {
          public:
            Circle(bool done, int n) : done_(done), n_(n) { setFixedSize(28, 28); }

          protected:
            void paintEvent(QPaintEvent*) override {
                QPainter p(this);
                p.setRenderHint(QPainter::Antialiasing);
                p.setPen(Qt::NoPen);
                p.setBrush(done_ ? theme::color(theme::green) : theme::color(kPale));
                p.drawEllipse(QRectF(rect()));
                if (done_) {
                    icons::paint(p, QRectF(rect()), icons::check, Qt::white, 18);
                } else {
                    p.setPen(theme::color(theme::navy));
                    p.setFont(paint::font(13, QFont::ExtraBold));
                    p.drawText(rect(), Qt::AlignCenter, QString::number(n_));
                }
            }

          private:
            bool done_;
            int n_;
        };
        rl->addWidget(new Circle(s.done, number));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        QLabel* title = common::label(strings::t(s.titleKey), 14, QFont::Bold,
                                      s.done ? theme::muted : theme::ink, oneLine());
        title->setObjectName(QStringLiteral("gsTitle"));
        // A done step's title is muted and struck out.
        if (s.done) {
            QFont f = title->font();
            f.setStrikeOut(true);
            title->setFont(f);
        }
        texts->addWidget(title);
        texts->addWidget(common::label(strings::t(s.subKey), 12, QFont::Normal, theme::muted, oneLine()));
        rl->addLayout(texts, 1);
        // Only an unfinished step gets a button; done rows show just the circle and text.
        if (!s.done) {
            auto* b = new Button(Button::Kind::filled, strings::t(s.buttonKey), s.icon);
            b->setObjectName(QStringLiteral("gsButton"));
            b->setMinHeight(38);
            b->setTextSize(12.5);
            // 112 wide, or as wide as its label needs at full size: shrunk into 112 the
            // longer Roman Urdu labels are too small to read.
            b->setFixedSize(std::max(112, b->sizeHint().width()), 38);
            b->setFocusPolicy(Qt::TabFocus);
            // The step is copied out, so the lambda holds its own Step and its own copy of run
            // rather than references into the loop.
            const Step step = s.step;
            common::onClick(b, this, [run, step] { run(step); });
            rl->addWidget(b);
        }
        lay->addWidget(row);
    }
}

// The card is painted only under frame_, with an orange border at 45% and 1.2 wide, not over the
// whole widget.
void GettingStarted::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    theme::CardDecoration d = theme::cardDecoration();
    d.border = theme::color(theme::accentOrange, 0.45);
    d.borderWidth = 1.2;
    paint::card(p, QRectF(frame_->geometry()), d);
}

// ---- Flow of cards ----

FlowBox::FlowBox(int gap, QWidget* parent) : QWidget(parent), gap_(gap) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

// show() is needed because a child added to a parent that is already shown stays hidden;
// updateGeometry makes layouts ask for the height again.
void FlowBox::add(QWidget* w) {
    w->setParent(this);
    items_ << w;
    w->show();
    updateGeometry();
}

// Lays widgets left to right and wraps when the next one would pass the width. Each uses its
// current size if it has one, else its size hint. E.g. width 480, gap 12, cards 150 × 146: x = 0,
// 162, 324; a fourth would end at 636, so it wraps to y = 158, and the height returned is 158 +
// 146 + 4 = 308.
int FlowBox::place(int width, bool apply) const {
    int x = 0, y = 0, rowH = 0;
    for (QWidget* w : items_) {
        const QSize s = w->size().isValid() && !w->size().isEmpty() ? w->size() : w->sizeHint();
        // The x > 0 test keeps a widget wider than the box alone on its row instead of wrapping
        // before it.
        if (x > 0 && x + s.width() > width) {
            x = 0;
            y += rowH + gap_;
            rowH = 0;
        }
        if (apply) w->move(x, y);
        x += s.width() + gap_;
        rowH = std::max(rowH, s.height());
    }
    // An empty box reports height 0; otherwise 4 is added below the last row.
    return items_.isEmpty() ? 0 : y + rowH + 4;
}

// Measures only; nothing moves until a resize.
int FlowBox::heightForWidth(int w) const {
    return place(w, false);
}
QSize FlowBox::sizeHint() const {
    // Prefers three cards and two gaps wide; the height is measured at the current width, never
    // less than one card wide.
    return {kCardWidth * 3 + gap_ * 2, place(std::max(width(), kCardWidth), false)};
}
QSize FlowBox::minimumSizeHint() const {
    return {kCardWidth, place(std::max(width(), kCardWidth), false)};
}
// The only place widgets are moved, so placement follows each new width.
void FlowBox::resizeEvent(QResizeEvent*) {
    place(width(), true);
}

}  // namespace tankora::dashboard
