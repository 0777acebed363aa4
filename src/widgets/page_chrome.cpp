#include "widgets/page_chrome.h"

#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QTimerEvent>

#include "widgets/click.h"
#include "widgets/key_button.h"
#include "widgets/labels.h"
#include "widgets/nav.h"
#include "widgets/paint_util.h"

namespace tankora {

using detail::plainLabel;

QScrollArea* common::scrollArea(const QColor& background) {
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->viewport()->setAutoFillBackground(false);
    // The viewport and the content widget are reached only by a sheet.
    const QString fill = background.alpha() == 0 ? QStringLiteral("transparent") : background.name(QColor::HexArgb);
    scroll->setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget, QScrollArea > QWidget > QWidget { background: %1; }")
            .arg(fill));
    return scroll;
}

// ---- headerAction ---------------------------------------------------------------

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
    b->setEnabled(bool(onPressed));
    if (onPressed) common::onClick(b, b, std::move(onPressed));
    return b;
}

// ---- PageBody, BottomActionBar ----------------------------------------------------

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

namespace {
// Navy at 6 %, cast 2 up with a blur of 10: the fade reaches 2 + 10 / 2 above the edge.
constexpr int kShadowReach = 7;

class BarShadow : public QWidget {
  public:
    explicit BarShadow(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QLinearGradient g(0, height(), 0, 0);
        g.setColorAt(0, paint::alpha(theme::navy, 0.06));
        g.setColorAt(1, Qt::transparent);
        p.fillRect(rect(), g);
    }
};
}  // namespace

BottomActionBar::BottomActionBar(QWidget* child, QWidget* parent) : QWidget(parent) {
    auto* lay = new QHBoxLayout(this);
    lay->setContentsMargins(12, 12, 12, 12);
    lay->setSpacing(0);
    // As in PageBody: the child grows up to 560 at the left, the stretch takes the rest.
    child->setMaximumWidth(560);
    lay->addWidget(child, 1);
    lay->addStretch(0);
    rehostShadow();
}
BottomActionBar::~BottomActionBar() {
    delete shadow_;
}

void BottomActionBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), theme::color(theme::page));
}

bool BottomActionBar::event(QEvent* e) {
    switch (e->type()) {
        case QEvent::ParentChange:
            rehostShadow();
            break;
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
            placeShadow();
            break;
        default:
            break;
    }
    return QWidget::event(e);
}

bool BottomActionBar::eventFilter(QObject* o, QEvent* e) {
    switch (e->type()) {
        case QEvent::ParentChange:
            rehostShadow();
            break;
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::LayoutRequest:
            placeShadow();
            break;
        default:
            break;
    }
    return QWidget::eventFilter(o, e);
}

void BottomActionBar::rehostShadow() {
    for (const QPointer<QWidget>& w : watched_)
        if (w) w->removeEventFilter(this);
    watched_.clear();
    // Every ancestor: any of them moving or resizing can move the bar inside the host.
    for (QWidget* a = parentWidget(); a; a = a->isWindow() ? nullptr : a->parentWidget()) {
        watched_.push_back(a);
        a->installEventFilter(this);
    }
    if (!parentWidget()) {
        delete shadow_;
        return;
    }
    if (!shadow_) shadow_ = new BarShadow(parentWidget());
    placeShadow();
}

void BottomActionBar::placeShadow() {
    if (!shadow_ || !parentWidget()) return;
    // The host is the first ancestor with room for the strip above the bar, as laid out now.
    QWidget* host = parentWidget();
    while (mapTo(host, QPoint(0, 0)).y() < kShadowReach && !host->isWindow() && host->parentWidget())
        host = host->parentWidget();
    if (shadow_->parentWidget() != host) shadow_->setParent(host);
    const QPoint at = mapTo(host, QPoint(0, 0));
    shadow_->setGeometry(at.x(), at.y() - kShadowReach, width(), kShadowReach);
    shadow_->setVisible(isVisibleTo(host));
    shadow_->raise();
}

// ---- AppBar ----------------------------------------------------------------------

namespace {
class BarIcon : public KeyButton {
  public:
    BarIcon(icons::Icon icon, QWidget* parent = nullptr) : KeyButton(Enter::clicks, parent), icon_(icon) {
        setFixedSize(40, 40);
        setCursor(Qt::PointingHandCursor);
        // Tab reaches it (the sync screen's back arrow); a click leaves no ring.
        setFocusPolicy(Qt::TabFocus);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (hovered()) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(255, 255, 255, 28));
            p.drawRoundedRect(QRectF(rect()), theme::buttonRadius, theme::buttonRadius);
        }
        icons::paint(p, rect(), icon_, Qt::white, theme::appBarIconSize);
        if (focus_look::showRing(this))
            focus_look::paintRing(p, QRectF(rect()), theme::buttonRadius, theme::color(theme::navy));
    }

  private:
    icons::Icon icon_;
};
}  // namespace

AppBar::AppBar(const QString& title, bool back, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("appBar"));
    setFixedHeight(theme::appBarHeight);
    auto* lay = new QHBoxLayout(this);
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
QList<QWidget*> AppBar::actions() const {
    QList<QWidget*> out;
    for (int i = 0; i < actions_->count(); ++i)
        if (QWidget* w = actions_->itemAt(i)->widget()) out << w;
    return out;
}
void AppBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), theme::color(theme::navy));
}

// ---- AppTabBar, Spinner -------------------------------------------------------------

AppTabBar::AppTabBar(const QStringList& tabs, QWidget* parent) : QTabBar(parent) {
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

Spinner::Spinner(QWidget* parent) : QWidget(parent), color_(theme::color(theme::navy)) {
    setFixedSize(26, 26);
}
void Spinner::setColor(const QColor& c) {
    color_ = c;
    update();
}
void Spinner::setDisc(bool on) {
    disc_ = on;
    setFixedSize(on ? QSize(40, 40) : QSize(26, 26));
    update();
}
void Spinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QRectF box = rect();
    if (disc_) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 40));
        p.drawEllipse(box.adjusted(1, 2, -1, 0));
        p.setBrush(Qt::white);
        p.drawEllipse(box.adjusted(1, 0, -1, -2));
        box = box.adjusted(9, 8, -9, -10);
    }
    // 2.5 at the usual 26 px, thinner on small ones.
    const qreal w = qBound(1.5, box.width() / 10.4, 2.5);
    const QRectF r = box.adjusted(w / 2, w / 2, -w / 2, -w / 2);
    QColor track = color_;
    track.setAlphaF(color_.alphaF() * 0.12);
    p.setPen(QPen(track, w));
    p.drawEllipse(r);
    QPen pen(color_, w);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.drawArc(r, -angle_ * 16, 100 * 16);
}
void Spinner::timerEvent(QTimerEvent*) {
    angle_ = (angle_ + 12) % 360;
    update();
}
void Spinner::showEvent(QShowEvent*) {
    if (!timer_) timer_ = startTimer(33);
}
void Spinner::hideEvent(QHideEvent*) {
    if (timer_) killTimer(timer_);
    timer_ = 0;
}

}  // namespace tankora
