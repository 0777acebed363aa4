#include "widgets/choosers.h"

#include <QAbstractButton>
#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTextCharFormat>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/strings.h"
#include "widgets/button.h"
#include "widgets/key_button.h"
#include "widgets/dialogs.h"
#include "widgets/fields.h"
#include "widgets/labels.h"
#include "widgets/nav.h"
#include "widgets/paint_util.h"

namespace tankora {
namespace {

// One choice chip: navy with white text when selected, else white with dark text.
class Chip : public KeyButton {
  public:
    Chip(const QString& text, QWidget* parent = nullptr) : KeyButton(Enter::clicks, parent) {
        setText(text);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    void setSelectedLook(bool on) {
        selected_ = on;
        update();
    }
    bool selectedLook() const { return selected_; }
    static QFont labelFont() { return paint::font(12.5, QFont::Bold); }
    QSize sizeHint() const override {
        return {int(std::ceil(paint::textWidth(text(), labelFont()))) + 2 * 12, 32};
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(theme::color(selected_ ? theme::navy : theme::line), 1));
        p.setBrush(selected_ ? theme::color(theme::navy) : QColor(Qt::white));
        p.drawRoundedRect(r, theme::chipRadius, theme::chipRadius);
        if (hovered() && !selected_) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor::fromRgba(theme::hover));
            p.drawRoundedRect(r, theme::chipRadius, theme::chipRadius);
        }
        paint::fitted(p, QRectF(rect()).adjusted(12, 0, -12, 0), text(), labelFont(),
                      selected_ ? QColor(Qt::white) : theme::color(theme::ink), Qt::AlignCenter);
        if (focus_look::showRing(this))
            focus_look::paintRing(p, QRectF(rect()), theme::chipRadius,
                                  selected_ ? theme::color(theme::navy) : QColor(Qt::white));
    }

  private:
    bool selected_ = false;
};

// A transparent click area of the stepper (the stepper paints the parts); Enter presses
// it as Space does.
class StepPart : public KeyButton {
  public:
    explicit StepPart(QWidget* parent) : KeyButton(Enter::clicks, parent) {
        setCursor(Qt::PointingHandCursor);
    }

  protected:
    void paintEvent(QPaintEvent*) override {}
    // The stepper paints the ring of its focused value box.
    void focusInEvent(QFocusEvent* e) override {
        KeyButton::focusInEvent(e);
        if (parentWidget()) parentWidget()->update();
    }
    void focusOutEvent(QFocusEvent* e) override {
        KeyButton::focusOutEvent(e);
        if (parentWidget()) parentWidget()->update();
    }
    void changeEvent(QEvent* e) override {
        if (e->type() == QEvent::EnabledChange) {
            setCursor(isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
            if (parentWidget()) parentWidget()->update();
        }
        QAbstractButton::changeEvent(e);
    }
};

}  // namespace

// ---- ChoiceChips ------------------------------------------------------------

ChoiceChips::ChoiceChips(const QStringList& labels, int selected, QMargins inset, QWidget* parent)
    : QWidget(parent), labels_(labels), selected_(selected), inset_(inset) {
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    rebuild();
}

void ChoiceChips::setLabels(const QStringList& labels) {
    labels_ = labels;
    rebuild();
}

void ChoiceChips::rebuild() {
    for (QAbstractButton* c : chips_) c->deleteLater();
    chips_.clear();
    for (int i = 0; i < labels_.size(); ++i) {
        auto* c = new Chip(labels_[i], this);
        c->setObjectName(QStringLiteral("chip%1").arg(i));
        c->setSelectedLook(i == selected_);
        connect(c, &QAbstractButton::clicked, this, [this, i] { emit clicked(i); });
        c->show();
        chips_.push_back(c);
    }
    // Tab follows the chips in their order.
    for (size_t i = 1; i < chips_.size(); ++i) setTabOrder(chips_[i - 1], chips_[i]);
    updateGeometry();
    resizeEvent(nullptr);
}

std::vector<QRect> ChoiceChips::places(int width) const {
    constexpr int kGap = 6;
    std::vector<QRect> out;
    const int left = inset_.left();
    const int right = std::max(left + 1, width - inset_.right());
    int x = left, y = inset_.top();
    for (const QAbstractButton* c : chips_) {
        const QSize s = c->sizeHint();
        // A chip that would pass the right edge starts the next row (unless it is the
        // row's first: a chip wider than the row then takes the row's width).
        if (x > left && x + s.width() > right) {
            x = left;
            y += s.height() + kGap;
        }
        out.emplace_back(x, y, std::min(s.width(), right - x), s.height());
        x += s.width() + kGap;
    }
    return out;
}

int ChoiceChips::heightForWidth(int width) const {
    const std::vector<QRect> p = places(width);
    const int bottom = p.empty() ? 32 : p.back().bottom() + 1;
    return std::max(32 + inset_.top(), bottom) + inset_.bottom();
}

// The width of one row of every chip; the height of the rows the current width needs
// (a layout asks heightForWidth() for the width it is about to give).
QSize ChoiceChips::sizeHint() const {
    const std::vector<QRect> p = places(QWIDGETSIZE_MAX / 2);
    const int w = p.empty() ? 0 : p.back().right() + 1;
    return {w + inset_.right(), heightForWidth(width() > 0 ? width() : QWIDGETSIZE_MAX / 2)};
}

QSize ChoiceChips::minimumSizeHint() const {
    int widest = 0;
    for (const QAbstractButton* c : chips_) widest = std::max(widest, c->sizeHint().width());
    return {inset_.left() + widest + inset_.right(), 32 + inset_.top() + inset_.bottom()};
}

void ChoiceChips::resizeEvent(QResizeEvent*) {
    const std::vector<QRect> p = places(width());
    for (size_t i = 0; i < chips_.size(); ++i) chips_[i]->setGeometry(p[i]);
    // A new width may need another number of rows.
    if (heightForWidth(width()) != height()) updateGeometry();
}

void ChoiceChips::setSelectedIndex(int i) {
    selected_ = i;
    for (size_t k = 0; k < chips_.size(); ++k) static_cast<Chip*>(chips_[k])->setSelectedLook(int(k) == i);
}

QAbstractButton* ChoiceChips::chip(int i) const {
    return i >= 0 && i < count() ? chips_[size_t(i)] : nullptr;
}

PeriodBar::PeriodBar(Period period, std::function<void(const Period&)> onChanged, QWidget* parent)
    : ChoiceRow<Period>(
          {Period::today, Period::week, Period::month, Period::all}, period,
          [](const Period& p) { return fmt::periodLabel(p); }, std::move(onChanged), QMargins(12, 0, 12, 0),
          parent) {
    setObjectName(QStringLiteral("periodBar"));
}

// ---- DateButton -------------------------------------------------------------

DateButton::DateButton(const QDateTime& date, QWidget* parent)
    : QWidget(parent), date_(date), now_([] { return QDateTime::currentDateTime(); }) {
    setObjectName(QStringLiteral("dateButton"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumHeight(40);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void DateButton::setDate(const QDateTime& date) {
    date_ = date;
    updateGeometry();
    update();
}

QString DateButton::text() const {
    return fmt::fDay(date_);
}

void DateButton::setNow(std::function<QDateTime()> now) {
    now_ = std::move(now);
}

QDateTime DateButton::combine(const QDate& day, const QDateTime& now) {
    const QTime t = now.time();
    return QDateTime(day, QTime(t.hour(), t.minute(), t.second()), Qt::LocalTime);
}

QDate DateButton::firstDay() {
    return QDate(2015, 1, 1);
}

QDate DateButton::lastDay(const QDateTime& now) {
    return now.addSecs(31536000).date();
}

QSize DateButton::sizeHint() const {
    const double w = 14 + 18 + 8 + paint::textWidth(text(), paint::font(13.5, QFont::DemiBold)) + 14;
    return {int(std::ceil(w)), 40};
}

void DateButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(theme::color(theme::line), 1));
    p.setBrush(underMouse() ? theme::color(theme::hover) : QColor(Qt::white));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), theme::buttonRadius,
                      theme::buttonRadius);
    icons::paint(p, QRectF(14, 0, 18, height()), icons::calendar_today, theme::color(theme::navy), 18);
    p.setPen(theme::color(theme::ink));
    p.setFont(paint::font(13.5, QFont::DemiBold));
    p.drawText(QRectF(14 + 18 + 8, 0, width() - 40 - 14, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    if (focus_look::showRing(this)) focus_look::paintRing(p, rect(), theme::buttonRadius, Qt::white);
}

void DateButton::focusInEvent(QFocusEvent* e) {
    focus_look::note(this, e);
    QWidget::focusInEvent(e);
}

void DateButton::focusOutEvent(QFocusEvent* e) {
    focus_look::note(this, e);
    QWidget::focusOutEvent(e);
}

void DateButton::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) openPicker();
}

void DateButton::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Space || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        openPicker();
        return;
    }
    QWidget::keyPressEvent(e);
}

QWidget* DateButton::openPicker() {
    Navigator* nav = Navigator::root(this);
    if (!nav) return nullptr;
    const QDateTime openedAt = now_();
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("datePicker"));
    auto* lay = new QVBoxLayout(body);
    lay->setContentsMargins(16, 16, 16, 16);
    lay->setSpacing(12);
    auto* cal = new QCalendarWidget;
    cal->setGridVisible(false);
    cal->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    cal->setLocale(fmt::usLocale());
    cal->setFirstDayOfWeek(Qt::Monday);
    cal->setMinimumDate(firstDay());
    cal->setMaximumDate(lastDay(openedAt));
    // A date outside the offered range opens on the nearest day inside it.
    const QDate start =
        std::clamp(date_.date().isValid() ? date_.date() : openedAt.date(), firstDay(), lastDay(openedAt));
    cal->setSelectedDate(start);
    cal->setMinimumSize(360, 280);
    // The calendar is Qt's composite; only a style sheet reaches its parts: the month bar
    // white with navy bold buttons tinted under the mouse, the year field framed like a
    // field, the chosen day navy.
    cal->setStyleSheet(
        QStringLiteral(
            "QToolButton { border: none; border-radius: %1px; background: transparent; padding: 4px; }"
            "QToolButton:hover { background: %2; }"
            "QToolButton:pressed { background: %3; }"
            "QLineEdit, QAbstractSpinBox { background: %4; color: %5; border: 1px solid %6;"
            " border-radius: %7px; padding: %8px %9px;"
            " selection-background-color: %10; selection-color: %4; }"
            "QLineEdit:focus, QAbstractSpinBox:focus { border: 2px solid %10; padding: %11px %12px; }"
            "QCalendarWidget QToolButton { color: %10; font-weight: 700; }"
            "QCalendarWidget QWidget#qt_calendar_navigationbar { background: %4; }"
            "QCalendarWidget QAbstractItemView { selection-background-color: %10; selection-color: %4; }")
            .arg(theme::buttonRadius)
            .arg(theme::css(theme::hover), theme::css(theme::focus), theme::css(theme::white),
                 theme::css(theme::ink), theme::css(theme::fieldBorder))
            .arg(theme::fieldRadius)
            .arg(theme::fieldPaddingV)
            .arg(theme::fieldPaddingH)
            .arg(theme::css(theme::navy))
            .arg(theme::fieldPaddingV - 1)
            .arg(theme::fieldPaddingH - 1));
    QTextCharFormat head;
    head.setForeground(theme::color(theme::muted));
    cal->setHeaderTextFormat(head);
    // The shop works weekends too: no red days. The month arrows in the app's icons.
    QTextCharFormat day;
    day.setForeground(theme::color(theme::ink));
    cal->setWeekdayTextFormat(Qt::Saturday, day);
    cal->setWeekdayTextFormat(Qt::Sunday, day);
    const std::pair<const char*, icons::Icon> arrows[] = {{"qt_calendar_prevmonth", icons::chevron_left},
                                                          {"qt_calendar_nextmonth", icons::chevron_right}};
    for (const auto& [name, glyph] : arrows) {
        if (auto* b = cal->findChild<QToolButton*>(QString::fromLatin1(name))) {
            b->setIcon(icons::icon(glyph, theme::color(theme::navy), 22));
            b->setIconSize(QSize(22, 22));
            b->setCursor(Qt::PointingHandCursor);
        }
    }
    lay->addWidget(cal);
    auto* row = new QHBoxLayout;
    row->addStretch();
    auto* cancel = new Button(Button::Kind::text, strings::t("cancel"));
    cancel->setObjectName(QStringLiteral("cancelButton"));
    auto* ok = new Button(Button::Kind::filled, strings::t("ok"));
    ok->setObjectName(QStringLiteral("okButton"));
    ok->setMinimumWidth(90);
    row->addWidget(cancel);
    row->addWidget(ok);
    lay->addLayout(row);

    // Inside the dialogs' 420..560, as every dialog is.
    QPointer<DateButton> self(this);
    nav->pushModal(
        body, common::dialogPlacement(),
        [self](const NavResult& r) {
            if (auto day = nav::as<QDate>(r); day && self) emit self->changed(combine(*day, self->now_()));
        },
        this);
    const auto choose = [body, cal] { nav::pop(body, cal->selectedDate()); };
    connect(ok, &QAbstractButton::clicked, body, choose);
    connect(cal, &QCalendarWidget::activated, body, choose);
    connect(cancel, &QAbstractButton::clicked, body, [body] { nav::pop(body); });
    cal->setFocus(Qt::OtherFocusReason);
    return body;
}

// ---- QtyStepper ---------------------------------------------------------------

QtyStepper::QtyStepper(int value, int min, QColor color, const QString& label, QWidget* parent)
    : QWidget(parent), value_(value), min_(min), color_(color), label_(label) {
    setObjectName(QStringLiteral("qtyStepper"));
    setFixedSize(126, 40);
    minus_ = new StepPart(this);
    minus_->setObjectName(QStringLiteral("minus"));
    minus_->setGeometry(0, 0, 40, 40);
    box_ = new StepPart(this);
    box_->setObjectName(QStringLiteral("value"));
    box_->setGeometry(40, 0, 46, 40);
    plus_ = new StepPart(this);
    plus_->setObjectName(QStringLiteral("plus"));
    plus_->setGeometry(86, 0, 40, 40);
    connect(minus_, &QAbstractButton::clicked, this, [this] {
        if (value_ > min_) emit changed(value_ - 1);
    });
    connect(plus_, &QAbstractButton::clicked, this, [this] { emit changed(value_ + 1); });
    connect(box_, &QAbstractButton::clicked, this, [this] { ask(); });
    box_->installEventFilter(this);
    setValue(value);
}

bool QtyStepper::eventFilter(QObject* o, QEvent* e) {
    if (o != box_ || e->type() != QEvent::KeyPress) return QWidget::eventFilter(o, e);
    auto* k = static_cast<QKeyEvent*>(e);
    if (k->modifiers() & ~Qt::KeypadModifier) return false;
    if (k->key() == Qt::Key_Up) {
        emit changed(value_ + 1);
        return true;
    }
    if (k->key() == Qt::Key_Down) {
        if (value_ > min_) emit changed(value_ - 1);
        return true;
    }
    if (k->key() >= Qt::Key_0 && k->key() <= Qt::Key_9) {
        ask(k->text());
        return true;
    }
    return false;
}

void QtyStepper::setValue(int value) {
    value_ = value;
    minus_->setEnabled(value_ > min_);
    update();
}

void QtyStepper::ask(const QString& typed) {
    common::PromptOptions o;
    o.integer = true;
    QPointer<QtyStepper> self(this);
    QWidget* prompt = common::promptNumber(this, label_, value_, o, [self](std::optional<double> v) {
        // A number below the minimum, Cancel or a dismissal change nothing.
        if (!self || !v || *v < self->min_) return;
        emit self->changed(int(std::llround(*v)));
    });
    // The prompt's field starts all selected: the typed digit replaces the value.
    if (prompt && !typed.isEmpty())
        if (auto* field = prompt->findChild<TxtField*>(QStringLiteral("promptField")))
            field->lineEdit()->insert(typed);
}

void QtyStepper::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 8, 8);
    p.setClipPath(clip);
    const auto part = [&](QAbstractButton* b, icons::Icon icon) {
        const QRectF r = b->geometry();
        if (b->isEnabled()) {
            p.fillRect(r, paint::alpha(color_, b->isDown() ? 0.2 : 0.12));
            icons::paint(p, r, icon, color_, 20);
        } else {
            p.fillRect(r, theme::color(theme::page));
            icons::paint(p, r, icon, theme::color(theme::muted, 0.5), 20);
        }
    };
    part(minus_, icons::remove);
    part(plus_, icons::add);
    const QRectF vb = box_->geometry();
    const bool some = value_ >= 1;
    if (some) p.fillRect(vb, paint::alpha(color_, 0.05));
    p.setFont(paint::font(16, QFont::Black));
    p.setPen(some ? theme::color(theme::ink) : theme::color(theme::muted));
    p.drawText(vb, Qt::AlignCenter, QString::number(value_));
    if (focus_look::showRing(box_)) focus_look::paintRing(p, vb, 6, QColor(Qt::white));
}

StepperRow::StepperRow(const QString& label, int value, QColor color, QWidget* parent) : QWidget(parent) {
    auto* lay = new QHBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(8);
    auto* l = new FitLabel(label, 13, QFont::Bold, theme::color(theme::muted));
    l->setElide(true);
    l->setObjectName(QStringLiteral("stepperLabel"));
    l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    lay->addWidget(l, 1);
    stepper_ = new QtyStepper(value, 0, color, label);
    lay->addWidget(stepper_);
    connect(stepper_, &QtyStepper::changed, this, &StepperRow::changed);
}

void StepperRow::setValue(int v) {
    stepper_->setValue(v);
}

}  // namespace tankora
